#include "platform/desktopentry.h"

#include <QDir>
#include <QSettings>

#include <windows.h>

// The Windows forms: the log-on start is a value under the user's Run key,
// the link handler the "sorvant" URL protocol. Both through QSettings'
// registry format, as the program always wrote them.
namespace platform {

namespace {

const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// Task Manager's switch for each Run value: a binary value whose first byte
// has its lowest bit set while the entry is disabled.
const wchar_t ApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

QByteArray approval(const QString &name)
{
    QByteArray data(64, '\0');
    DWORD size = DWORD(data.size());
    if (RegGetValueW(HKEY_CURRENT_USER, ApprovedKey, reinterpret_cast<LPCWSTR>(name.utf16()), RRF_RT_REG_BINARY,
                     nullptr, data.data(), &size)
        != ERROR_SUCCESS)
        return {};
    data.truncate(int(size));
    return data;
}

bool disabledInTaskManager(const QString &name)
{
    const QByteArray data = approval(name);
    return !data.isEmpty() && (data.at(0) & 1);
}

// Turned on as Task Manager does: the first byte even, the rest (the time
// it was switched off) cleared. A value that is not there needs nothing.
Result<> enableInTaskManager(const QString &name)
{
    if (!disabledInTaskManager(name))
        return {};
    QByteArray data = approval(name);
    data.fill('\0');
    data[0] = '\x02';
    if (RegSetKeyValueW(HKEY_CURRENT_USER, ApprovedKey, reinterpret_cast<LPCWSTR>(name.utf16()), REG_BINARY,
                        data.constData(), DWORD(data.size()))
        != ERROR_SUCCESS)
        return Failure(QStringLiteral("Task Manager's switch for %1 could not be turned on").arg(name));
    return {};
}

Failure refused(const QString &key)
{
    return Failure(QStringLiteral("the registry refused a write under %1").arg(key));
}

// Written in full and read back: a write the registry refused fails.
Result<> writeProtocol(const QString &root, const QString &programPath)
{
    const QString program = QDir::toNativeSeparators(programPath);
    QSettings classes(root, QSettings::NativeFormat);
    classes.setValue(QStringLiteral("sorvant/Default"), QStringLiteral("URL: sorvant protocol"));
    classes.setValue(QStringLiteral("sorvant/URL Protocol"), QString());
    classes.setValue(QStringLiteral("sorvant/DefaultIcon/Default"), program);
    // The link is one argument whatever blanks it or the path hold.
    classes.setValue(QStringLiteral("sorvant/shell/open/command/Default"),
                     QString(QLatin1Char('"') + program + QLatin1String("\" \"-%1\"")));
    classes.sync();
    if (classes.status() != QSettings::NoError)
        return refused(root + QLatin1String("\\sorvant"));
    return {};
}

} // namespace

QString autostartLabel()
{
    return QStringLiteral("Startup with Windows :");
}

bool autostartEntryExists(const QString &name)
{
    return QSettings(RunKey, QSettings::NativeFormat).contains(name) && !disabledInTaskManager(name);
}

Result<> writeAutostartEntry(const QString &name, const QString &programPath)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    run.setValue(name, QString(QLatin1Char('"') + QDir::toNativeSeparators(programPath) + QLatin1Char('"')));
    run.sync();
    if (run.status() != QSettings::NoError)
        return refused(RunKey);
    return enableInTaskManager(name);
}

Result<> removeAutostartEntry(const QString &name)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    run.remove(name);
    run.sync();
    if (run.status() != QSettings::NoError)
        return refused(RunKey);
    return {};
}

// Windows matches windows to the program by its file, not by this name.
QString desktopFileName(const QString &)
{
    return QStringLiteral(TRAYLET_APP_ID);
}

// The machine's half only an administrator may write (it fails silently for
// anyone else); the user's own half is what Windows prefers and what every
// user can write.
Result<> registerLinkScheme(const QString &programPath, const QString &)
{
    // Expected to fail for a player who is no administrator.
    (void)writeProtocol(QStringLiteral("HKEY_CLASSES_ROOT"), programPath);
    return writeProtocol(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"), programPath);
}

} // namespace platform
