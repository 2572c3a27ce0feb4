#include "settings/settings.h"

#include "game/gameprogram.h"
#include "game/virtualstore.h"
#include "platform/desktopentry.h"
#include "platform/log.h"
#include "ui_settings.h"
#include "widgets/labelfit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>

#include <utility>

Settings::Settings(SettingsStore &store, QWidget *parent)
    : QTabWidget(parent)
    , store(store)
    , ui(new Ui::Settings)
    , folderDialog(nullptr)
    , configDialog(nullptr)
{
    ui->setupUi(this);
    // The system's own words, before the labels are fitted to them.
    ui->label_9->setText(platform::autostartLabel());
    const QString commandTip = tr("A command that starts the game instead, e.g. %1").arg(commandExample());
    ui->etCommandLineEdit->setToolTip(commandTip);
    ui->etCommandLineEdit->setStatusTip(commandTip);
    fitLabels(this);
    // QPlainTextEdit accepts only a document with this kind of layout, so it has to be set before
    // loadSettings() hands the document over.
    argumentsDocument.setDocumentLayout(new QPlainTextDocumentLayout(&argumentsDocument));

    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &Settings::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &Settings::rejecting);
    connect(ui->buttonBox_2, &QDialogButtonBox::accepted, this, &Settings::accept);
    connect(ui->buttonBox_2, &QDialogButtonBox::rejected, this, &Settings::rejecting);
    // The window's own signal is the trigger, so both Cancel buttons restore the tick by one path.
    connect(this, &Settings::rejecting, this, &Settings::dropBindTick);
    connect(ui->etFolderButton, &QPushButton::clicked, this, &Settings::searchFolder);
    connect(ui->cfgFileButton, &QPushButton::clicked, this, &Settings::searchConfig);
    // clicked(bool) only: checking the box from code while loading must not reach these.
    connect(ui->bindCheckBox, &QCheckBox::clicked, ui->cfgFileButton, &QWidget::setEnabled);
    connect(ui->bindCheckBox, &QCheckBox::clicked, ui->cfgLineEdit, &QWidget::setEnabled);
    connect(ui->bindCheckBox, &QCheckBox::clicked, this, &Settings::setWantsBind);
    connect(ui->etLineEdit, &QLineEdit::textChanged, this, &Settings::showGameProgram);
    connect(ui->etCommandLineEdit, &QLineEdit::textChanged, this, &Settings::showGameProgram);
    connect(ui->cfgLineEdit, &QLineEdit::textChanged, this, &Settings::showBindsPlace);

    // Runs after the connections, so filling the fields already updates the game label and the
    // tool tip.
    loadSettings();
}

// Members are destroyed before the base class deletes the child widgets, so argumentsDocument
// would go before the editor that shows it.
Settings::~Settings()
{
    delete folderDialog;
    delete configDialog;
    // The editor shows our document; it must not outlive it showing it.
    ui->etArguments->setDocument(nullptr);
    delete ui;
}

QString Settings::startupEntryName()
{
    // Loading and saving both take the name from here. If either part changed, an entry written
    // under the old name would no longer be found.
    return QCoreApplication::organizationName() + QCoreApplication::applicationName();
}

void Settings::loadSettings()
{
    ui->passwordLineEdit->setText(store.password);
    ui->userIdLineEdit->setText(store.userId);
    ui->playerIdLineEdit->setText(store.playerId);

    if (store.wantsBind) {
        ui->cfgLineEdit->setText(store.storedConfigFile());
        ui->cfgLineEdit->setEnabled(true);
        ui->cfgFileButton->setEnabled(true);
        ui->bindCheckBox->setChecked(true);
    }

    ui->etLineEdit->setText(store.etFolder);

    if (store.argumentsStored()) {
        argumentsDocument.setPlainText(store.etArguments.join(QLatin1Char(' ')));
        ui->etArguments->setDocument(&argumentsDocument);
    }

    ui->etCommandLineEdit->setText(store.etCommand);
    showGameProgram();

    ui->showCheckBox->setChecked(store.showSettings);
    ui->hotkeySoundsCheckBox->setChecked(store.hotkeySounds);

    ui->startupCheckBox->setChecked(platform::autostartEntryExists(startupEntryName()));
}

SettingsStore::Form Settings::form() const
{
    SettingsStore::Form form;
    form.etFolder = ui->etLineEdit->text();
    // The tick takes effect on saving, with the other values of the window.
    form.wantsBind = ui->bindCheckBox->isChecked();
    form.cfgFile = ui->cfgLineEdit->text();
    form.etArguments = ui->etArguments->toPlainText();
    form.etCommand = ui->etCommandLineEdit->text();
    form.showSettings = ui->showCheckBox->isChecked();
    form.hotkeySounds = ui->hotkeySoundsCheckBox->isChecked();
    form.userId = ui->userIdLineEdit->text();
    form.playerId = ui->playerIdLineEdit->text();
    form.password = ui->passwordLineEdit->text();
    return form;
}

Result<bool> Settings::saveSettings()
{
    const QString entry = startupEntryName();
    // Asked again at saving, since the entry may have changed while the window was open. Only a
    // difference leads to an action: an existing entry with the box ticked is not rewritten, and a
    // missing one with the box clear is not removed.
    const bool entryExists = platform::autostartEntryExists(entry);
    Result<> startup;
    if (entryExists && !ui->startupCheckBox->isChecked())
        startup = platform::removeAutostartEntry(entry);
    else if (!entryExists && ui->startupCheckBox->isChecked())
        startup = platform::writeAutostartEntry(entry, QCoreApplication::applicationFilePath());

    // The store is saved even when the log-in entry could not be changed; startup holds that
    // problem until the outcome of the save is known.
    const Result<bool> saved = store.save(form());
    if (!startup) {
        const QString why = QStringLiteral("\"Start at log-in\" was not changed: %1").arg(startup.problem());
        // Only a fully successful save gives way to the log-in problem. In the other cases the
        // save's own result is returned and the log-in problem goes to the log.
        if (saved && saved.value())
            return Failure(why);
        // The window stays open for a credential, or a failed save is said already.
        qCWarning(lcTraylet, "%s", qUtf8Printable(why));
    }
    return saved;
}

void Settings::accept()
{
    // Whether the window may close depends on the credentials alone: with them present accepting()
    // is emitted even if the save failed, and storeFailed() follows it.
    const bool credentials = SettingsStore::hasCredentials(form());
    const Result<bool> saved = saveSettings();
    // A credential is missing: the window stays for it, and what was given is stored.
    if (credentials)
        emit accepting();
    if (!saved)
        emit storeFailed(saved.problem());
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
    // Built on first use like the folder picker, and kept, so it reopens as it was left.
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
    // The dialog may be open already behind another window; show() alone would not bring it
    // forward.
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
    // Setting the text also runs showGameProgram(), so the label follows the chosen folder at
    // once.
    ui->etLineEdit->setText(chosen.first());
    folderDialog->hide();
    // A config file already known is kept. A derived one goes straight into the store, where
    // setWantsBind() finds it when the box is ticked afterwards.
    if (store.cfgFile.isEmpty())
        store.cfgFile = SettingsStore::derivedConfigFile(chosen.first());
}

void Settings::configChosen()
{
    const QStringList chosen = configDialog->selectedFiles();
    if (chosen.size() != 1)
        return;
    // Only the field changes here; the path reaches the store through form() on saving.
    ui->cfgLineEdit->setText(chosen.first());
    configDialog->hide();
}

void Settings::setWantsBind(bool want)
{
    // Clearing the tick empties the field, and setting it again brings back the store's path, not
    // one typed in between. The wish itself is stored on saving.
    ui->cfgLineEdit->setText(want ? store.cfgFile : QString());
}

void Settings::dropBindTick()
{
    // With the tick as stored there is nothing to undo, and the path field is left as it is.
    if (ui->bindCheckBox->isChecked() == store.wantsBind)
        return;
    // setChecked() emits no clicked(), so the steps that a user's click would trigger are repeated
    // below.
    ui->bindCheckBox->setChecked(store.wantsBind);
    ui->cfgLineEdit->setEnabled(store.wantsBind);
    ui->cfgFileButton->setEnabled(store.wantsBind);
    ui->cfgLineEdit->setText(store.wantsBind ? store.cfgFile : QString());
}

void Settings::showGameProgram()
{
    // An empty folder field keeps the earlier folder when saved.
    const QString folder = ui->etLineEdit->text().isEmpty() ? store.etFolder : ui->etLineEdit->text();
    const QString command = ui->etCommandLineEdit->text();
    const Result<GameProgram> game = findGameProgram(folder, command);
    // A command that cannot be read is a typing slip: say so where it is typed.
    const Result<> readable = readableCommand(command);
    // The first that applies is shown: the name of the program found, then what makes the command
    // unreadable, then "none". An unfinished quote in the command, for instance, can be named here
    // instead of a bare "none".
    const QString shown = game ? game.value().name : !readable ? readable.problem() : tr("none");
    ui->gameProgramLabel->setText(tr("Game program: %1").arg(shown));
    ui->gameProgramLabel->setToolTip(game.problem());
    // The binds' place depends on the program found, so it is worked out again after each change
    // of folder or command.
    showBindsPlace();
}

void Settings::showBindsPlace()
{
    const QString folder = ui->etLineEdit->text().isEmpty() ? store.etFolder : ui->etLineEdit->text();
    // Searched again instead of passed in, because an edit of the config field calls this method
    // on its own.
    const Result<GameProgram> game = findGameProgram(folder, ui->etCommandLineEdit->text());
    const QString configFile = ui->cfgLineEdit->text();
    // With no game found the program passed is empty. The answer is compared with the field's path
    // made absolute and given native separators, so that on Windows C:/et/a.cfg and C:\et\a.cfg
    // count as the same file. An empty field never counts as being elsewhere.
    const QString reads = fileGameReads(configFile, game ? game.value().program : QString());
    // Windows may hand the game a copy of the file: the binds go where the game reads.
    const bool elsewhere =
        !configFile.isEmpty() && reads != QDir::toNativeSeparators(QFileInfo(configFile).absoluteFilePath());
    ui->cfgLineEdit->setToolTip(elsewhere ? tr("The binds go into %1, the copy of this file the game reads.").arg(reads)
                                          : QString());
}
