#include "app/mainwindow.h"

#include "app/about.h"
#include "app/desktopintegration.h"
#include "game/bindsfile.h"
#include "game/gameprocess.h"
#include "game/serverargument.h"
#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/hotkeys.h"
#include "platform/desktopentry.h"
#include "platform/hotkeymessage.h"
#include "platform/log.h"
#include "platform/notifications.h"
#include "platform/windowlayer.h"
#include "resources/initresources.h"
#include "service/answer.h"
#include "service/requestkind.h"
#include "service/userprofile.h"
#include "settings/editshortcuts.h"
#include "settings/settings.h"
#include "ui_mainwindow.h"
#include "widgets/labelfit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include <utility>

// The order of the members and of their construction is given from outside
// the code, not chosen: keep it when changing what is built.
MainWindow::MainWindow(QWidget *parent, const QString &hookLibrary)
    : QMainWindow(parent)
    , ui((initResources(), new Ui::MainWindow))
    , editShortcuts(nullptr)
    , about(nullptr)
    , userProfile(nullptr)
    , settingsWidget(nullptr)
    , settingsDialog(nullptr)
    , locked(false)
    , etGame(Failure(QStringLiteral("The game program is looked for once the settings apply")))
    , server(QLatin1String(""))
{
    ui->setupUi(this);

    // The one store of every value, located by the application identity.
    store = std::make_unique<SettingsStore>();

    // About and the settings window are built when first shown.
    editShortcuts = new EditShortcuts(*store, this);
    userProfile = new UserProfile(this);

    desktop = new DesktopIntegration(this);
    locked = false;

    createConnections();
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    hotkeys = new Hotkeys(this);
    connect(hotkeys, &Hotkeys::lockPressed, this, [this] { sendRequest(RequestLock, true); });
    connect(hotkeys, &Hotkeys::unlockPressed, this, [this] { sendRequest(RequestUnlock, true); });
    connect(hotkeys, &Hotkeys::problemFound, this, &MainWindow::reportHotkeyProblem);
    connect(hotkeys, &Hotkeys::reachLimited, this, [this](const QString &text) {
        if (text.isEmpty()) {
            setStatusLine(QStringLiteral("hotkeyProblemLabel"), QString());
            return;
        }
        tellDesktopLack(QStringLiteral("HotkeysOnlyX11"), QStringLiteral("Hotkeys"), text,
                        QStringLiteral("hotkeyProblemLabel"));
    });
    connect(hotkeys, &Hotkeys::elevatedUnreachable, this, [this](const QString &text) {
        showBalloon(QStringLiteral("Hotkeys"), text, QSystemTrayIcon::Warning, 10000);
    });
    connect(hotkeys, &Hotkeys::desktopTriggersChanged, editShortcuts, &EditShortcuts::showDesktopTriggers);
    shortcuts = editShortcuts->shortcuts;
    hotkeys->start(winId(), hookLibrary.isEmpty() ? Hotkeys::installedModule() : hookLibrary, onX, shortcuts);
    platform::watchSession(winId());
    windowHandle()->installEventFilter(this);
    prepareForm();
    // After the form's sample texts are gone: they are no text of the program.
    fitLabels(this);
    registerProtocol();
    watchTray();
}

// The explicit deletes, in this order, are given from outside the code too:
// the parents would free most of these, but keep them.
MainWindow::~MainWindow()
{
    hotkeys->release();
    delete desktop;
    delete settingsWidget;
    delete settingsDialog;
    delete userProfile;
    delete editShortcuts;
    delete ui;
}

void MainWindow::parseArguments(const QStringList &arguments)
{
    const StartRequest request = startRequest(arguments);
    server = request.server;
    linkRefusal = request.linkRefusal;
}

void MainWindow::startOrConnect()
{
    if (!linkRefusal.isEmpty())
        showGameMessage(QStringLiteral("The link was not followed: %1.").arg(std::exchange(linkRefusal, QString())),
                        QSystemTrayIcon::Warning);
    if (!damagedStore.isEmpty()) {
        showStoreSetAside();
        return;
    }
    if (settingsValues().showSettings && server.isEmpty()) {
        showEditSettings();
        return;
    }
    getSettings();
    if (server.isEmpty())
        return;
    // A page that opens links in a loop must not pile up games.
    if (gameRunning()) {
        showGameMessage(
            QStringLiteral("Enemy Territory is already running; join %1 from the game or close it first").arg(server),
            QSystemTrayIcon::Information);
        return;
    }
    if (!etGame) {
        showGameMessage(etGame.problem(), QSystemTrayIcon::Warning);
        return;
    }
    launch(serverArguments(settingsValues().etArguments, server));
}

void MainWindow::launchET()
{
    launch(settingsValues().etArguments);
}

void MainWindow::findGame()
{
    etGame = findGameProgram(settingsValues().etFolder, settingsValues().etCommand);
    ui->launchETButton->setEnabled(etGame.ok());
    ui->launchETButton->setToolTip(etGame ? QLatin1String("Game program: ") + etGame.value().name : etGame.problem());
}

bool MainWindow::gameRunning() const
{
    return GameProcess::anyRunning(this);
}

void MainWindow::launch(const QStringList &arguments)
{
    // Looked for again: the folder may have changed since the settings applied.
    findGame();
    if (!etGame) {
        showGameMessage(etGame.problem(), QSystemTrayIcon::Warning);
        return;
    }
    QDir::setCurrent(etGame.value().workingFolder);
    // A game still running from an earlier launch is left to run; the window
    // follows the new one.
    if (etProcess)
        disconnect(etProcess.data(), nullptr, this, nullptr);
    etProcess = QSharedPointer<GameProcess>(new GameProcess(this), &GameProcess::release);
    connect(etProcess.data(), &GameProcess::ended, this, &MainWindow::gameEnded);
    connect(etProcess.data(), &GameProcess::startFailed, this, &MainWindow::gameFailed);

    desktop->leaveForGame();
    // A fresh hook for each game: one Windows dropped meanwhile says nothing.
    hotkeys->gameStarted();
    const Result<> logged = etProcess->startGame(etGame.value(), arguments);
    // The game runs; only its output goes nowhere.
    if (!logged && etProcess->running())
        showGameMessage(QStringLiteral("The game's output is not kept: %1").arg(logged.problem()),
                        QSystemTrayIcon::Warning);
}

void MainWindow::gameEnded()
{
    restore();
}

void MainWindow::showGameMessage(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
    showBalloon(QStringLiteral("Launch ET"), text, icon, 10000);
}

void MainWindow::settingsNotSaved(const QString &why)
{
    qCWarning(lcTraylet, "settings not saved: %s", qUtf8Printable(why));
    // Closing the settings window must not pass for a save that never happened.
    showBalloon(QStringLiteral("Settings"),
                QStringLiteral("Your settings could not be saved. They apply until the program ends."),
                QSystemTrayIcon::Warning, 10000);
}

void MainWindow::showStoreSetAside()
{
    const QString aside = QFileInfo(std::exchange(damagedStore, QString())).fileName();
    showEditSettings();
    showBalloon(QStringLiteral("Settings"),
                QStringLiteral("Your settings could not be read and were set aside as %1. "
                               "Please enter them again.")
                    .arg(aside),
                QSystemTrayIcon::Warning, 10000);
}

void MainWindow::gameFailed(const QString &why)
{
    // A game that never started will not end to bring the window back.
    restore();
    showGameMessage(why, QSystemTrayIcon::Critical);
}

void MainWindow::writeBinds()
{
    const SettingsStore &values = settingsValues();
    // The game's executable tells whether Windows hands it a copy of its configuration.
    const Result<GameProgram> game = findGameProgram(values.etFolder, values.etCommand);
    const QString configFile = QDir::toNativeSeparators(QFileInfo(values.cfgFile).absoluteFilePath());
    const Result<QString> written = writeBindsFiles(values.cfgFile, game ? game.value().program : QString());
    if (!written) {
        showBalloon(QStringLiteral("Binds"),
                    QStringLiteral("The console binds were not written: %1").arg(written.problem()),
                    QSystemTrayIcon::Warning, 10000);
        return;
    }
    // Said once for each new place: the binds are written again at every apply.
    if (written.value() != configFile && written.value() != bindsPlace)
        showBalloon(
            QStringLiteral("Binds"),
            QStringLiteral("The console binds were written to %1, the copy of the configuration the game reads.")
                .arg(written.value()),
            QSystemTrayIcon::Information, 10000);
    bindsPlace = written.value();
}

void MainWindow::registerProtocol()
{
    // Said in the log: links keep opening whatever handled them before.
    if (const Result<> registered =
            platform::registerLinkScheme(QCoreApplication::applicationFilePath(), QStringLiteral(":/images/sv.png"));
        !registered)
        qCWarning(lcTraylet, "sorvant links not registered: %s", qUtf8Printable(registered.problem()));
}

void MainWindow::newInstance(const QString &arguments)
{
    parseArguments(handOffArguments(arguments));
    // A start without a link is the launcher clicked again: the window comes
    // forward, as a running program's does on every desktop.
    if (server.isEmpty() && linkRefusal.isEmpty())
        desktop->bringBack();
    startOrConnect();
}

void MainWindow::createConnections()
{
    connect(editShortcuts, &EditShortcuts::storeFailed, this, &MainWindow::settingsNotSaved);
    connect(ui->about_Action, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui->editShortcuts_Action, &QAction::triggered, this, &MainWindow::showEditShortcuts);
    connect(ui->exit_Action, &QAction::triggered, this, &QWidget::close);
    connect(ui->editSettings_Action, &QAction::triggered, this, &MainWindow::showEditSettings);
    connect(ui->launchETButton, &QToolButton::clicked, this, &MainWindow::launchET);
    connect(editShortcuts, &QDialog::accepted, this, &MainWindow::getShortcuts);
    connect(userProfile, &UserProfile::receivedResponse, this, &MainWindow::getResponse);
    connect(desktop, &DesktopIntegration::editShortcutsChosen, this, &MainWindow::showEditShortcuts);
    connect(desktop, &DesktopIntegration::editSettingsChosen, this, &MainWindow::showEditSettings);
    connect(desktop, &DesktopIntegration::restoreChosen, this, &MainWindow::restore);
    connect(desktop, &DesktopIntegration::exitChosen, this, &QWidget::close);
    connect(desktop, &DesktopIntegration::statusChosen, this, &MainWindow::showStatus);
}

About *MainWindow::aboutDialog()
{
    if (!about) {
        about = new About(this);
        connect(about, &QDialog::accepted, about, &QWidget::hide);
        connect(about, &QDialog::rejected, about, &QWidget::hide);
    }
    return about;
}

Settings *MainWindow::settingsWindow()
{
    if (!settingsWidget) {
        settingsDialog = new QDialog(this);
        settingsWidget = new Settings(*store, settingsDialog);
        connect(settingsWidget, &Settings::accepting, this, &MainWindow::getSettings);
        connect(settingsWidget, &Settings::accepting, settingsDialog, &QDialog::accept);
        connect(settingsWidget, &Settings::rejecting, settingsDialog, &QDialog::reject);
        connect(settingsWidget, &Settings::storeFailed, this, &MainWindow::settingsNotSaved);
    }
    return settingsWidget;
}

const SettingsStore &MainWindow::settingsValues() const
{
    return *store;
}

void MainWindow::storeSetAside(const QString &aside)
{
    damagedStore = aside;
}

void MainWindow::prepareForm()
{
    ui->launchETButton->setEnabled(false);
    ui->nameLabel->setText(QString());
    ui->ratingLineEdit->setText(QString());
    // No image before the first answer: a tick for a check that never ran reads as success.
    ui->statusLabel->clear();
    ui->lockLabel->clear();
    // What the service sends is shown as it is, never as markup.
    ui->nameLabel->setTextFormat(Qt::PlainText);
}

void MainWindow::showAbout()
{
    About *dialog = aboutDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::showEditShortcuts()
{
    editShortcuts->show();
    editShortcuts->raise();
    editShortcuts->activateWindow();
}

void MainWindow::reportHotkeyProblem(const QString &text)
{
    // Kept in the window, where the player looks before a match; said once
    // more at start, as soon as the tray can show it.
    setStatusLine(QStringLiteral("hotkeyProblemLabel"), text);
    desktop->showBalloonSoon(QStringLiteral("Hotkeys"), text, QSystemTrayIcon::Warning, 10000, false);
}

void MainWindow::setStatusLine(const QString &subject, const QString &text)
{
    auto *label = statusBar()->findChild<QLabel *>(subject);
    if (text.isEmpty()) {
        delete label;
        return;
    }
    if (!label) {
        label = new QLabel(statusBar());
        label->setObjectName(subject);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(label, 1);
    }
    label->setText(text);
}

void MainWindow::tellDesktopLack(const QString &notice, const QString &title, const QString &text,
                                 const QString &subject)
{
    setStatusLine(subject, text);
    const QString kind = platform::desktopKind();
    if (store->noticeDesktop(notice) == kind)
        return;
    desktop->showBalloonSoon(title, text, QSystemTrayIcon::Information, 10000, false);
    if (const Result<> kept = store->setNoticeDesktop(notice, kind); !kept)
        qCWarning(lcTraylet, "the notice is told again at the next start: %s", qUtf8Printable(kept.problem()));
}

void MainWindow::watchTray()
{
    if (platform::trayAvailable())
        return;
    tellDesktopLack(QStringLiteral("NoTray"), QStringLiteral("No tray"),
                    QStringLiteral("This desktop has no tray, so Sorvant Traylet stays a window. Minimise it to keep "
                                   "it and its hotkeys running; closing it ends them. On GNOME, the AppIndicator "
                                   "extension gives it a place in the top bar."),
                    QStringLiteral("trayLabel"));
    // A tray that turns up later is used at once, and needs no word.
    platform::watchForTrayHost(this, [this] { setStatusLine(QStringLiteral("trayLabel"), QString()); });
}

void MainWindow::getShortcuts()
{
    shortcuts = editShortcuts->shortcuts;
    hotkeys->setLists(shortcuts);
    editShortcuts->hide();
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, platform::NativeEventResult *result)
{
    platform::watchPlace(this, eventType, message);
    if (platform::keyStateLost(eventType, message))
        hotkeys->renewHook();
    const long number = platform::clientMessageNumber(eventType, message, hotkey::MessageAtom);
    if (hotkey::isMessage(number) && hotkeys->take(int(number), HotkeySource::Module))
        return true;
    const long registered = platform::registeredHotkeyNumber(eventType, message);
    if (hotkey::isMessage(registered) && hotkeys->take(int(registered), HotkeySource::Registered))
        return true;
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::showEditSettings()
{
    // A dialog is centred over its parent when first shown: on the first
    // start the window manager may not have placed this window yet.
    if (isVisible() && !windowPlaced) {
        // Not for ever: a desktop that never shows the window still gets the settings.
        if (!std::exchange(settingsWaiting, true))
            QTimer::singleShot(2000, this, [this] {
                windowPlaced = true;
                if (std::exchange(settingsWaiting, false))
                    showEditSettings();
            });
        return;
    }
    // The game folder's contents may have changed since the window was last open.
    settingsWindow()->showGameProgram();
    settingsDialog->show();
    settingsDialog->raise();
    settingsDialog->activateWindow();
}

void MainWindow::sendRequest(RequestKind kind, bool byHotkey)
{
    QStringList fields = userProfile->credentialFields();
    if (*actionField(kind))
        fields << QLatin1String(actionField(kind));
    userProfile->sendRequest(fields, kind);
    orderSounds.orderSent(kind, byHotkey);
}

void MainWindow::getSettings()
{
    const SettingsStore &values = settingsValues();
    userProfile->setCredentials(values.password, values.userId, values.playerId);
    desktop->setTrayImage(QStringLiteral(":/images/sv2.png"));
    sendRequest(RequestProfile);

    findGame();
    if (values.wantsBind)
        writeBinds();
}

void MainWindow::showImage(QLabel *label, const QString &image)
{
    const QPixmap pixmap(image);
    label->setPixmap(pixmap.scaledToHeight(label->height(), Qt::FastTransformation)
                         .scaledToWidth(label->width(), Qt::FastTransformation));
}

void MainWindow::getResponse(const ServiceAnswer &answer)
{
    const AnswerEffect effect = readAnswer(answer.kind, answer.body, answer.transfer, locked);
    if (!effect.statusImage.isEmpty())
        showImage(ui->statusLabel, effect.statusImage);
    // Answers are the service's words: shown as plain text, never as markup.
    if (effect.statusText)
        ui->statusTextBrowser->setPlainText(*effect.statusText);
    if (!effect.lockImage.isEmpty())
        showImage(ui->lockLabel, effect.lockImage);
    if (effect.lockText)
        ui->lockTextBrowser->setPlainText(*effect.lockText);
    locked = effect.locked;
    if (effect.name)
        ui->nameLabel->setText(*effect.name);
    if (effect.rating)
        ui->ratingLineEdit->setText(*effect.rating);
    if (!effect.trayIcon.isEmpty())
        desktop->setTrayImage(effect.trayIcon);
    // The reason on a second line: the panel that shows it may be in the tray.
    if (!effect.balloonTitle.isEmpty())
        showBalloon(effect.balloonTitle,
                    effect.balloonReason.isEmpty() ? effect.balloonText
                                                   : effect.balloonText + QLatin1Char('\n') + effect.balloonReason,
                    QSystemTrayIcon::Critical, 10000);
    if (effect.nextRequest != RequestNone)
        sendRequest(effect.nextRequest);
    // Last: the window shows the answer whatever the sound system does.
    orderSounds.answered(answer.kind, effect.order, settingsValues().hotkeySounds);
}

void MainWindow::restore()
{
    desktop->bringBack();
    // Only a game that has ended lets go of its handle: dropping a running
    // game's process object would end the game.
    if (etProcess && !etProcess->running()) {
        // Its failed start may still be said, once its log is whole.
        disconnect(etProcess.data(), &GameProcess::ended, this, nullptr);
        etProcess.clear();
    }
}

void MainWindow::showStatus()
{
    desktop->showBalloon(QStringLiteral("Status"),
                         locked ? QStringLiteral("Your account is Locked.")
                                : QStringLiteral("Your account is UnLocked."),
                         QSystemTrayIcon::NoIcon, 10000);
}

void MainWindow::showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs)
{
    desktop->showBalloon(title, text, icon, msecs);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        desktop->sendToTray();
    QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed() && !windowPlaced) {
        windowPlaced = true;
        windowHandle()->removeEventFilter(this);
        if (std::exchange(settingsWaiting, false))
            QTimer::singleShot(0, this, &MainWindow::showEditSettings);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // "Exit" and the close box always end the program, also from the tray.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}
