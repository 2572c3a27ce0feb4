#include "settings/settingsstore.h"

#include "platform/files.h"
#include "platform/log.h"
#include "settings/passwordprotection.h"
#include "settings/storedvariant.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

const QString UseridKey = QStringLiteral("Userid");
const QString PasswordKey = QStringLiteral("Password");
const QString PlayeridKey = QStringLiteral("Playerid");
const QString ShowSettingsKey = QStringLiteral("ShowSettings");
const QString EtFolderKey = QStringLiteral("ETFolder");
const QString CfgFileKey = QStringLiteral("CFGFile");
const QString EtArgumentsKey = QStringLiteral("ETArguments");
const QString EtCommandKey = QStringLiteral("ETCommand");
const QString HotkeySoundsKey = QStringLiteral("HotkeySounds");

// Blanks, tabs and line breaks all part arguments; a line break inside one
// would reach the game and hide a +connect from the link rule.
QStringList splitArguments(const QString &text, const QString &separators)
{
    return text.split(QRegularExpression(QLatin1Char('[') + separators + QLatin1String("]+")), Qt::SkipEmptyParts);
}

const QString Blanks = QStringLiteral(" \\t\\n\\r\\v\\f");
const QString LineBreaks = QStringLiteral("\\t\\n\\r\\v\\f");

// A stored text holding a NUL byte is damaged: no name, path or command has
// one. It reads as empty, the same on every Qt (Qt 5 cut a byte array's text
// at its first NUL, Qt 6 keeps them all, so a damaged path was never empty).
QString storedText(const QVariant &value)
{
    if (value.userType() == QMetaType::QByteArray && value.toByteArray().contains('\0'))
        return QString();
    const QString text = value.toString();
    return text.contains(QChar(0)) ? QString() : text;
}

// Off only as the store writes off: a bool false, or its text ("false" in
// QSettings' file and in the registry). Any other value is no choice the
// player made, and the default stands.
bool storedSwitch(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (value.userType() == QMetaType::QString)
        return value.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    return true;
}

// The strings of a probed value: one, or each of a comma list (QSettings
// decodes "@Variant(" at the start of every item of a list too).
QStringList textsOf(const QVariant &value)
{
    // A list with an item starting "@" comes as a QVariantList of its texts.
    if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList)
        return value.toStringList();
    return QStringList {value.toString()};
}

// Whether the bytes of one "@Variant(...)" value may be decoded and hold what
// they claim.
bool variantBytesWhole(const QByteArray &bytes)
{
    if (!storedVariantSafe(bytes))
        return false;
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    QVariant decoded;
    stream >> decoded;
    // Of a type unknown here is no damage: it reads as nothing on both.
    return stream.status() != QDataStream::ReadPastEnd;
}

// Whether every "@Variant" value of the store (a whole value or an item of
// a list) holds the bytes it claims (one that runs out is cut off) and may
// be decoded at all (storedVariantSafe: no deep nesting, no outsized count,
// only kinds the program could have stored). Qt 5 throws on a list claiming
// 2^28 items, Qt 6 reads it as an empty list and says nothing, and nesting
// 50,000 lists deep overflows Qt's stack: so each is walked and decoded
// here, from a copy where the values are plain text that QSettings still
// unescapes.
bool variantsWhole(const QString &folder, QByteArray text)
{
    if (!text.contains("@Variant("))
        return true;
    // A marker the store does not hold already.
    QByteArray plain = "@Text(";
    while (text.contains(plain))
        plain.insert(1, 'X');
    text.replace("@Variant(", plain);
    const platform::UnnamedCopy copy(folder, text);
    if (!copy.isValid())
        return true;
    QSettings probe(copy.path(), QSettings::IniFormat);
    const QString marker = QString::fromLatin1(plain);
    for (const QString &key : probe.allKeys()) {
        for (const QString &value : textsOf(probe.value(key))) {
            if (!value.startsWith(marker) || !value.endsWith(QLatin1Char(')')))
                continue;
            QByteArray bytes = value.mid(marker.size()).toLatin1();
            bytes.chop(1);
            if (!variantBytesWhole(bytes))
                return false;
        }
    }
    return true;
}

bool storeReadable(const QString &path, const QByteArray &content)
{
    // A damaged value can throw (an "@Variant" list claiming 2^28 items is
    // std::bad_alloc): read every key once here, where nothing else holds it.
    try {
        const QString folder = QFileInfo(path).absolutePath();
        // First: Qt's own reading of a damaged count can take seconds.
        if (!variantsWhole(folder, content))
            return false;
        // Read from what was checked, not from the name again.
        const platform::UnnamedCopy copy(folder, content);
        if (!copy.isValid())
            return true;
        QSettings probe(copy.path(), QSettings::IniFormat);
        for (const QString &key : probe.allKeys()) {
            // Written values never read back as text in these forms ("@" is
            // stored doubled): this is one cut off before its ")".
            const QVariant value = probe.value(key);
            if (value.userType() == QMetaType::QString
                && (value.toString().startsWith(QLatin1String("@Variant("))
                    || value.toString().startsWith(QLatin1String("@ByteArray("))))
                return false;
        }
        return probe.status() == QSettings::NoError;
    } catch (const std::exception &) {
        return false;
    }
}

// Copies an earlier version's check left beside the store when it was ended
// during the check: they may hold the password in the clear.
void removeLeftCopies(const QString &path)
{
    const QFileInfo store(path);
    const QDir folder = store.absoluteDir();
    const QStringList left =
        folder.entryList({store.fileName() + QLatin1String(".probe-*"), QStringLiteral(".probe-*")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : left)
        QFile::remove(folder.filePath(name));
}

// The registry's texts as QSettings reads them: "@Variant(" and ")" around
// the bytes, one character a byte.
bool registryTextsWhole(const QStringList &texts)
{
    try {
        for (const QString &text : texts) {
            if (!text.startsWith(QLatin1String("@Variant(")))
                continue;
            // Cut off before its ")": on a file store this is damage too.
            if (!text.endsWith(QLatin1Char(')')))
                return false;
            if (!variantBytesWhole(text.mid(9).chopped(1).toLatin1()))
                return false;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void SettingsStore::setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QLatin1String(Organization));
    QCoreApplication::setOrganizationDomain(QStringLiteral("sorvant.example"));
    QCoreApplication::setApplicationName(QLatin1String(Application));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRAYLET_VERSION));
}

QString SettingsStore::defaultPath()
{
    return platform::userStorePath();
}

SettingsStore::SettingsStore(const QString &path)
    : path(path)
    , settings(std::make_unique<QSettings>(path, QSettings::NativeFormat))
{
    // The store holds the account: its folder and file are the user's alone.
    // Best effort at every start: a write later says what stands in the way.
    (void)platform::makePrivateFolder(QFileInfo(settings->fileName()).absolutePath());
    if (QFileInfo::exists(settings->fileName()))
        (void)platform::makePrivateFile(settings->fileName());
    PasswordProtection::makeKeyPrivate();
    load();
}

// Windows keeps the store in the registry: its values are checked within
// the same bounds, and a damaged key goes aside to a sibling key.
Result<QString> SettingsStore::setAsideDamagedKey(const QString &path)
{
    const Result<std::optional<QStringList>> texts =
        platform::readRegistryStore(path, MaxStoreBytes, MaxValueBytes, MaxKeyDepth);
    if (texts && (!texts.value() || registryTextsWhole(*texts.value())))
        return QString();
    const QString aside =
        path + QLatin1String(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (const Result<> moved = platform::moveRegistryStore(path, aside); !moved)
        return Failure(QStringLiteral("the damaged settings %1 could not be set aside: %2").arg(path, moved.problem()));
    return aside;
}

Result<QString> SettingsStore::setAsideDamagedStore(const QString &path)
{
    if (platform::isRegistryStore(path))
        return setAsideDamagedKey(path);
    removeLeftCopies(path);
    // Looked at before anything opens it: a FIFO, a device, a folder or a
    // link under the store's name, or a store over MaxStoreBytes, is no store
    // of the program's. It goes aside as a damaged one does.
    const Result<std::optional<QByteArray>> read = platform::readRegularFile(path, MaxStoreBytes);
    if (read && !read.value())
        return QString();
    if (read && storeReadable(path, *read.value()))
        return QString();
    // A regular file of the right size that could not be read (its mode) is
    // left alone: QSettings fails on it the same way, without damage.
    if (!read && platform::isRegularOrAbsent(path, MaxStoreBytes))
        return QString();
    const QString aside =
        path + QLatin1String(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return Failure(QStringLiteral("the damaged settings store %1 could not be set aside: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return aside;
}

QString SettingsStore::derivedConfigFile(const QString &folder)
{
    return folder + QLatin1String("/etmain/autoexec.cfg");
}

void SettingsStore::load()
{
    if (settings->contains(PasswordKey) && settings->contains(UseridKey) && settings->contains(PlayeridKey)) {
        const QVariant stored = settings->value(PasswordKey);
        const Result<QString> opened = PasswordProtection::unprotect(stored);
        if (!opened)
            qCWarning(lcTraylet, "%s", qUtf8Printable(opened.problem()));
        password = opened ? opened.value() : QString();
        // A password found in the clear is sealed at once rather than left readable.
        if (opened && !PasswordProtection::isProtected(stored)) {
            const Result<QByteArray> sealed = PasswordProtection::protect(password);
            if (sealed) {
                settings->setValue(PasswordKey, sealed.value());
                // A failed write is said at the next save, which writes everything again.
                (void)syncStore();
            }
        }
        userId = storedText(settings->value(UseridKey));
        playerId = storedText(settings->value(PlayeridKey));
    }

    if (settings->contains(CfgFileKey)) {
        cfgFile = storedText(settings->value(CfgFileKey));
        configFileStored = cfgFile;
        wantsBind = true;
    }

    if (settings->contains(EtFolderKey)) {
        etFolder = storedText(settings->value(EtFolderKey));
        if (cfgFile.isEmpty())
            cfgFile = derivedConfigFile(etFolder);
    }

    if (settings->contains(EtArgumentsKey)) {
        argumentsKeyStored = true;
        for (const QString &argument : settings->value(EtArgumentsKey).toStringList()) {
            // No argument of a program can hold a NUL: it would end the string there.
            if (!argument.contains(QChar(0)))
                etArguments << splitArguments(argument, LineBreaks);
        }
    }

    if (settings->contains(EtCommandKey))
        etCommand = storedText(settings->value(EtCommandKey));

    showSettings = settings->contains(ShowSettingsKey) ? settings->value(ShowSettingsKey).toBool() : true;
    hotkeySounds = settings->contains(HotkeySoundsKey) ? storedSwitch(settings->value(HotkeySoundsKey)) : true;

    for (int action = 0; action < hotkey::ActionCount; ++action) {
        const QString key = QLatin1String(ActionLabels[action]);
        shortcuts << (settings->contains(key) ? fromStoredForm(settings->value(key)) : defaultKeyList(action));
    }
}

namespace {

Failure notWritten(const QString &path)
{
    return Failure(QStringLiteral("the settings store %1 could not be written").arg(path));
}

// The values are written either way: a mode that could not be tightened is
// no failed save, but worth a line.
void warnIfLoose(const QString &path)
{
    // A registry key has no mode: the user's hive keeps it the user's.
    if (platform::isRegistryStore(path))
        return;
    if (const Result<> tightened = platform::makePrivateFile(path); !tightened)
        qCWarning(lcTraylet, "%s", qUtf8Printable(tightened.problem()));
}

} // namespace

Result<> SettingsStore::saveShortcuts(const QVector<KeyList> &lists)
{
    shortcuts = lists;
    // A QSettings reads its file as it is made: never a FIFO or a device.
    if (!platform::isRegularOrAbsent(path, MaxStoreBytes))
        return Failure(QStringLiteral("the settings store %1 is not a regular file of at most %2 KiB")
                           .arg(path)
                           .arg(MaxStoreBytes / 1024));
    // A QSettings keeps its first error for good: a fresh one tells whether
    // this write succeeds, whatever an earlier one of the values did.
    QSettings store(path, QSettings::NativeFormat);
    const Result<> prepared = platform::preparePrivateFile(path);
    for (int action = 0; action < hotkey::ActionCount && action < lists.size(); ++action)
        store.setValue(QLatin1String(ActionLabels[action]), storedForm(lists.at(action)));
    store.sync();
    if (store.status() != QSettings::NoError)
        return prepared ? notWritten(path) : Failure(prepared.problem());
    warnIfLoose(path);
    return {};
}

QString SettingsStore::noticeDesktop(const QString &notice) const
{
    return settings->value(QStringLiteral("Notices/") + notice).toString();
}

Result<> SettingsStore::setNoticeDesktop(const QString &notice, const QString &desktop)
{
    if (!platform::isRegularOrAbsent(path, MaxStoreBytes))
        return Failure(QStringLiteral("the settings store %1 is not a regular file of at most %2 KiB")
                           .arg(path)
                           .arg(MaxStoreBytes / 1024));
    settings->setValue(QStringLiteral("Notices/") + notice, desktop);
    return syncStore();
}

Result<bool> SettingsStore::save(const Form &form)
{
    // After a write that failed, everything is written again, not just what changed.
    const bool rewrite = storeBehind;
    // A QSettings keeps its first error for good: only a fresh one can tell
    // whether this write succeeds.
    if (rewrite && platform::isRegularOrAbsent(path, MaxStoreBytes))
        settings = std::make_unique<QSettings>(path, QSettings::NativeFormat);

    if (!form.etFolder.isEmpty() && (form.etFolder != etFolder || rewrite)) {
        etFolder = form.etFolder;
        settings->setValue(EtFolderKey, etFolder);
    }

    wantsBind = form.wantsBind;
    if (wantsBind) {
        if (!form.cfgFile.isEmpty()) {
            cfgFile = form.cfgFile;
            settings->setValue(CfgFileKey, cfgFile);
        }
    } else {
        settings->remove(CfgFileKey);
    }

    etArguments = splitArguments(form.etArguments, Blanks);
    settings->setValue(EtArgumentsKey, etArguments);

    // Absent unless the player gave a command: the game folder decides then.
    etCommand = form.etCommand;
    if (etCommand.isEmpty())
        settings->remove(EtCommandKey);
    else
        settings->setValue(EtCommandKey, etCommand);

    // Stored only: showSettings keeps what this run started with.
    settings->setValue(ShowSettingsKey, form.showSettings);
    hotkeySounds = form.hotkeySounds;
    settings->setValue(HotkeySoundsKey, hotkeySounds);

    if (!hasCredentials(form)) {
        if (const Result<> synced = syncStore(); !synced)
            return Failure(synced.problem());
        return false;
    }
    Result<QByteArray> sealed = QByteArray();
    const bool storedInClear = !PasswordProtection::isProtected(settings->value(PasswordKey));
    if (form.password != password || rewrite || storedInClear) {
        password = form.password;
        sealed = PasswordProtection::protect(password);
        // Never fall back to the clear text: without a key nothing is stored.
        if (sealed)
            settings->setValue(PasswordKey, sealed.value());
    }
    if (form.playerId != playerId || rewrite) {
        playerId = form.playerId;
        settings->setValue(PlayeridKey, playerId);
    }
    if (form.userId != userId || rewrite) {
        userId = form.userId;
        settings->setValue(UseridKey, userId);
    }
    const Result<> synced = syncStore();
    if (!synced)
        return Failure(synced.problem());
    if (!sealed) {
        storeBehind = true;
        return Failure(sealed.problem());
    }
    return true;
}

bool SettingsStore::hasCredentials(const Form &form)
{
    return !form.password.isEmpty() && !form.playerId.isEmpty() && !form.userId.isEmpty();
}

Result<> SettingsStore::syncStore()
{
    const Result<> prepared = platform::preparePrivateFile(settings->fileName());
    settings->sync();
    storeBehind = settings->status() != QSettings::NoError;
    if (storeBehind)
        return prepared ? notWritten(settings->fileName()) : Failure(prepared.problem());
    warnIfLoose(settings->fileName());
    return {};
}
