#include "settings/settings.h"

#include "app/gameprogram.h"
#include "app/labelfit.h"
#include "platform/desktopentry.h"
#include "platform/files.h"
#include "settings/passwordprotection.h"
#include "ui_settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>
#include <QRegularExpression>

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

QString derivedConfigFile(const QString &folder)
{
    return folder + QLatin1String("/etmain/autoexec.cfg");
}

// Blanks, tabs and line breaks all part arguments; a line break inside one
// would reach the game and hide a +connect from the link rule.
QStringList splitArguments(const QString &text, const QString &separators)
{
    return text.split(QRegularExpression(QLatin1Char('[') + separators + QLatin1String("]+")), Qt::SkipEmptyParts);
}

const QString Blanks = QStringLiteral(" \\t\\n\\r\\v\\f");
const QString LineBreaks = QStringLiteral("\\t\\n\\r\\v\\f");

} // namespace

Settings::Settings(QWidget *parent)
    : QTabWidget(parent)
    , ui(new Ui::Settings)
    , folderDialog(nullptr)
    , configDialog(nullptr)
    , wantsBind(false)
    , showSettings(true)
{
    ui->setupUi(this);
    fitLabels(this);
    argumentsDocument.setDocumentLayout(new QPlainTextDocumentLayout(&argumentsDocument));

    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &Settings::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &Settings::rejecting);
    connect(ui->buttonBox_2, &QDialogButtonBox::accepted, this, &Settings::accept);
    connect(ui->buttonBox_2, &QDialogButtonBox::rejected, this, &Settings::rejecting);
    connect(this, &Settings::rejecting, this, &Settings::dropBindTick);
    connect(ui->etFolderButton, &QPushButton::clicked, this, &Settings::searchFolder);
    connect(ui->cfgFileButton, &QPushButton::clicked, this, &Settings::searchConfig);
    // clicked(bool) only: checking the box from code while loading must not reach these.
    connect(ui->bindCheckBox, &QCheckBox::clicked, ui->cfgFileButton, &QWidget::setEnabled);
    connect(ui->bindCheckBox, &QCheckBox::clicked, ui->cfgLineEdit, &QWidget::setEnabled);
    connect(ui->bindCheckBox, &QCheckBox::clicked, this, &Settings::setWantsBind);
    connect(ui->etLineEdit, &QLineEdit::textChanged, this, &Settings::showGameProgram);
    connect(ui->etCommandLineEdit, &QLineEdit::textChanged, this, &Settings::showGameProgram);

    // The store holds the account: its folder and file are the user's alone.
    platform::makePrivateFolder(QFileInfo(settings->fileName()).absolutePath());
    if (QFileInfo::exists(settings->fileName()))
        platform::makePrivateFile(settings->fileName());
    PasswordProtection::makeKeyPrivate();

    wantsBind = false;
    loadSettings();
}

Settings::~Settings()
{
    delete folderDialog;
    delete configDialog;
    // The editor shows our document; it must not outlive it showing it.
    ui->etArguments->setDocument(nullptr);
    delete ui;
}

namespace {

bool storeReadable(const QString &path)
{
    // A damaged value can throw (an "@Variant" list claiming 2^28 items is
    // std::bad_alloc): read every key once here, where nothing else holds it.
    try {
        QSettings probe(path, QSettings::IniFormat);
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

} // namespace

QString Settings::setAsideDamagedStore()
{
    const QString path = QSettings().fileName();
    if (!QFileInfo::exists(path) || storeReadable(path))
        return {};
    const QString aside =
        path + QLatin1String(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (!QFile::rename(path, aside))
        return {};
    return aside;
}

QString Settings::startupEntryName()
{
    return QCoreApplication::organizationName() + QCoreApplication::applicationName();
}

void Settings::loadSettings()
{
    if (settings->contains(PasswordKey) && settings->contains(UseridKey) && settings->contains(PlayeridKey)) {
        const QVariant stored = settings->value(PasswordKey);
        bool opened = false;
        password = PasswordProtection::unprotect(stored, &opened);
        // A password found in the clear is sealed at once rather than left readable.
        if (opened && !PasswordProtection::isProtected(stored)) {
            const QByteArray sealed = PasswordProtection::protect(password);
            if (!sealed.isEmpty()) {
                settings->setValue(PasswordKey, sealed);
                syncStore();
            }
        }
        userId = settings->value(UseridKey).toString();
        playerId = settings->value(PlayeridKey).toString();
        ui->passwordLineEdit->setText(password);
        ui->userIdLineEdit->setText(userId);
        ui->playerIdLineEdit->setText(playerId);
    }

    if (settings->contains(CfgFileKey)) {
        cfgFile = settings->value(CfgFileKey).toString();
        ui->cfgLineEdit->setText(cfgFile);
        ui->cfgLineEdit->setEnabled(true);
        ui->cfgFileButton->setEnabled(true);
        ui->bindCheckBox->setChecked(true);
        wantsBind = true;
    }

    if (settings->contains(EtFolderKey)) {
        etFolder = settings->value(EtFolderKey).toString();
        ui->etLineEdit->setText(etFolder);
        if (cfgFile.isEmpty())
            cfgFile = derivedConfigFile(etFolder);
    }

    if (settings->contains(EtArgumentsKey)) {
        for (const QString &argument : settings->value(EtArgumentsKey).toStringList())
            etArguments << splitArguments(argument, LineBreaks);
        argumentsDocument.setPlainText(etArguments.join(QLatin1Char(' ')));
        ui->etArguments->setDocument(&argumentsDocument);
    }

    if (settings->contains(EtCommandKey)) {
        etCommand = settings->value(EtCommandKey).toString();
        ui->etCommandLineEdit->setText(etCommand);
    }
    showGameProgram();

    showSettings = settings->contains(ShowSettingsKey) ? settings->value(ShowSettingsKey).toBool() : true;
    ui->showCheckBox->setChecked(showSettings);

    ui->startupCheckBox->setChecked(platform::autostartEntryExists(startupEntryName()));
}

bool Settings::saveSettings()
{
    // After a write that failed, everything is written again, not just what changed.
    const bool rewrite = storeBehind;
    // A QSettings keeps its first error for good: only a fresh one can tell
    // whether this write succeeds.
    if (rewrite)
        settings = std::make_unique<QSettings>();

    const QString folder = ui->etLineEdit->text();
    if (!folder.isEmpty() && (folder != etFolder || rewrite)) {
        etFolder = folder;
        settings->setValue(EtFolderKey, etFolder);
    }

    // The tick takes effect here, with the other values of the window.
    wantsBind = ui->bindCheckBox->isChecked();
    if (wantsBind) {
        if (!ui->cfgLineEdit->text().isEmpty()) {
            cfgFile = ui->cfgLineEdit->text();
            settings->setValue(CfgFileKey, cfgFile);
        }
    } else {
        settings->remove(CfgFileKey);
    }

    etArguments.clear();
    const QString arguments = ui->etArguments->toPlainText();
    etArguments = splitArguments(arguments, Blanks);
    settings->setValue(EtArgumentsKey, etArguments);

    // Absent unless the player gave a command: the game folder decides then.
    etCommand = ui->etCommandLineEdit->text();
    if (etCommand.isEmpty())
        settings->remove(EtCommandKey);
    else
        settings->setValue(EtCommandKey, etCommand);

    settings->setValue(ShowSettingsKey, ui->showCheckBox->isChecked());

    const QString entry = startupEntryName();
    const bool entryExists = platform::autostartEntryExists(entry);
    if (entryExists && !ui->startupCheckBox->isChecked())
        platform::removeAutostartEntry(entry);
    else if (!entryExists && ui->startupCheckBox->isChecked())
        platform::writeAutostartEntry(entry, QCoreApplication::applicationFilePath());

    if (ui->passwordLineEdit->text().isEmpty() || ui->playerIdLineEdit->text().isEmpty()
        || ui->userIdLineEdit->text().isEmpty()) {
        syncStore();
        return false;
    }
    bool sealFailed = false;
    const bool storedInClear = !PasswordProtection::isProtected(settings->value(PasswordKey));
    if (ui->passwordLineEdit->text() != password || rewrite || storedInClear) {
        password = ui->passwordLineEdit->text();
        const QByteArray sealed = PasswordProtection::protect(password);
        // Never fall back to the clear text: without a key nothing is stored.
        if (sealed.isEmpty())
            sealFailed = true;
        else
            settings->setValue(PasswordKey, sealed);
    }
    if (ui->playerIdLineEdit->text() != playerId || rewrite) {
        playerId = ui->playerIdLineEdit->text();
        settings->setValue(PlayeridKey, playerId);
    }
    if (ui->userIdLineEdit->text() != userId || rewrite) {
        userId = ui->userIdLineEdit->text();
        settings->setValue(UseridKey, userId);
    }
    syncStore();
    storeBehind = storeBehind || sealFailed;
    return true;
}

void Settings::syncStore()
{
    platform::preparePrivateFile(settings->fileName());
    settings->sync();
    storeBehind = settings->status() != QSettings::NoError;
    if (!storeBehind)
        platform::makePrivateFile(settings->fileName());
}

void Settings::accept()
{
    if (!saveSettings())
        return;
    emit accepting();
    if (storeBehind)
        emit storeFailed();
}

QFileDialog *Settings::folderPicker()
{
    // Built on first use: a file dialog costs a good tenth of a second to build.
    if (!folderDialog) {
        folderDialog = new QFileDialog(this);
        folderDialog->setFileMode(QFileDialog::Directory);
        connect(folderDialog, &QDialog::accepted, this, &Settings::folderChosen);
    }
    return folderDialog;
}

QFileDialog *Settings::configPicker()
{
    if (!configDialog) {
        configDialog = new QFileDialog(this);
        configDialog->setFileMode(QFileDialog::ExistingFile);
        configDialog->setNameFilter(tr("Config (*.cfg)"));
        connect(configDialog, &QDialog::accepted, this, &Settings::configChosen);
    }
    return configDialog;
}

void Settings::searchFolder()
{
    QFileDialog *picker = folderPicker();
    picker->show();
    picker->raise();
    picker->activateWindow();
}

void Settings::searchConfig()
{
    QFileDialog *picker = configPicker();
    picker->show();
    picker->raise();
    picker->activateWindow();
}

void Settings::folderChosen()
{
    const QStringList chosen = folderDialog->selectedFiles();
    if (chosen.size() != 1)
        return;
    ui->etLineEdit->setText(chosen.first());
    folderDialog->hide();
    if (cfgFile.isEmpty())
        cfgFile = derivedConfigFile(chosen.first());
}

void Settings::configChosen()
{
    const QStringList chosen = configDialog->selectedFiles();
    if (chosen.size() != 1)
        return;
    ui->cfgLineEdit->setText(chosen.first());
    configDialog->hide();
}

void Settings::setWantsBind(bool want)
{
    ui->cfgLineEdit->setText(want ? cfgFile : QString());
}

void Settings::dropBindTick()
{
    if (ui->bindCheckBox->isChecked() == wantsBind)
        return;
    ui->bindCheckBox->setChecked(wantsBind);
    ui->cfgLineEdit->setEnabled(wantsBind);
    ui->cfgFileButton->setEnabled(wantsBind);
    ui->cfgLineEdit->setText(wantsBind ? cfgFile : QString());
}

void Settings::showGameProgram()
{
    // An empty folder field keeps the earlier folder when saved.
    const QString folder = ui->etLineEdit->text().isEmpty() ? etFolder : ui->etLineEdit->text();
    const GameProgram game = findGameProgram(folder, ui->etCommandLineEdit->text());
    ui->gameProgramLabel->setText(tr("Game program: %1").arg(game.found() ? game.name : tr("none")));
    ui->gameProgramLabel->setToolTip(game.error);
}

#if defined(__SANITIZE_ADDRESS__)
// A damaged store is found by its reading failing to allocate (std::bad_alloc).
// AddressSanitizer aborts on a failed allocation unless told to fail it as
// the C library does; the sanitized build must behave as the real one here.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
