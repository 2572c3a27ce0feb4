#include "app/mainwindow.h"

#include "app/about.h"
#include "game/bindsfile.h"
#include "game/gameprocess.h"
#include "game/serverargument.h"
#include "hotkeys/editshortcuts.h"
#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/hotkeys.h"
#include "platform/desktopentry.h"
#include "platform/hotkeymessage.h"
#include "platform/notifications.h"
#include "platform/windowlayer.h"
#include "resources/initresources.h"
#include "service/answer.h"
#include "service/requestkind.h"
#include "service/userprofile.h"
#include "settings/settings.h"
#include "ui_mainwindow.h"
#include "widgets/labelfit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>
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
    , pendingRequest(0)
    , locked(false)
    , trayIcon(nullptr)
    , trayMenu(nullptr)
    , trayEditShortcutsAction(nullptr)
    , trayEditSettingsAction(nullptr)
    , toggleWindowAction(nullptr)
    , trayExitAction(nullptr)
    , server(QLatin1String(""))
{
    ui->setupUi(this);

    // The one store of every value, located by the application identity.
    store = std::make_unique<SettingsStore>();

    // About and the settings window are built when first shown.
    editShortcuts = new EditShortcuts(*store, this);
    userProfile = new UserProfile(this);

    trayIcon = new QSystemTrayIcon(this);
    statusNotifierTray = platform::statusNotifierHostPresent();
    trayMenu = new QMenu(this);
    trayEditShortcutsAction = new QAction(this);
    trayEditSettingsAction = new QAction(this);
    toggleWindowAction = new QAction(this);
    trayExitAction = new QAction(this);
    locked = false;

    createConnections();
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    hotkeys = new Hotkeys(this);
    connect(hotkeys, &Hotkeys::lockPressed, this, [this] { sendRequest(RequestLock); });
    connect(hotkeys, &Hotkeys::unlockPressed, this, [this] { sendRequest(RequestUnlock); });
    connect(hotkeys, &Hotkeys::problemFound, this, &MainWindow::reportHotkeyProblem);
    connect(hotkeys, &Hotkeys::desktopTriggersChanged, editShortcuts, &EditShortcuts::showDesktopTriggers);
    shortcuts = editShortcuts->shortcuts;
    hotkeys->start(winId(), hookLibrary.isEmpty() ? Hotkeys::installedModule() : hookLibrary, onX, shortcuts);
    createTrayIcon();
    // After the form's sample texts are gone: they are no text of the program.
    fitLabels(this);
    registerProtocol();
}

// The explicit deletes, in this order, are given from outside the code too:
// the parents would free most of these, but keep them.
MainWindow::~MainWindow()
{
    hotkeys->release();
    delete trayExitAction;
    delete toggleWindowAction;
    delete trayEditSettingsAction;
    delete trayEditShortcutsAction;
    delete trayMenu;
    delete trayIcon;
    delete settingsWidget;
    delete settingsDialog;
    delete userProfile;
    delete editShortcuts;
    delete ui;
}

void MainWindow::parseArguments(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i)
        applyServerArgument(QString::fromLatin1(argv[i]), &server);
}

void MainWindow::startOrConnect()
{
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
    if (!etGame.found()) {
        showGameMessage(etGame.error, QSystemTrayIcon::Warning);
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
    ui->launchETButton->setEnabled(etGame.found());
    ui->launchETButton->setToolTip(etGame.found() ? QLatin1String("Game program: ") + etGame.name : etGame.error);
}

bool MainWindow::gameRunning() const
{
    const QList<GameProcess *> games = findChildren<GameProcess *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(games.cbegin(), games.cend(),
                       [](const GameProcess *game) { return game->state() != QProcess::NotRunning; });
}

namespace {

// A running game's object stays until the game ends, so that a link can see
// that it runs; deleting it earlier would not end the game either.
void releaseGame(GameProcess *game)
{
    // Kept until its log is whole too: a failed start's balloon reads it then.
    const auto release = [game] {
        if (game->logComplete())
            game->deleteLater();
        else
            QObject::connect(game, &GameProcess::logCompleted, game, &QObject::deleteLater);
    };
    if (game->state() == QProcess::NotRunning)
        release();
    else
        QObject::connect(game, &QProcess::finished, game, release);
}

} // namespace

void MainWindow::launch(const QStringList &arguments)
{
    // Looked for again: the folder may have changed since the settings applied.
    findGame();
    if (!etGame.found()) {
        showGameMessage(etGame.error, QSystemTrayIcon::Warning);
        return;
    }
    QDir::setCurrent(etGame.workingFolder);
    // A game still running from an earlier launch is left to run; the window
    // follows the new one.
    if (etProcess)
        disconnect(etProcess.data(), nullptr, this, nullptr);
    etProcess = QSharedPointer<GameProcess>(new GameProcess(this), &releaseGame);
    connect(etProcess.data(), &QProcess::finished, this, &MainWindow::gameEnded);
    connect(etProcess.data(), &QProcess::errorOccurred, this, &MainWindow::gameFailed);

    if (platform::trayAvailable()) {
        platform::hideWindow(this);
        setInTray(true);
    } else {
        platform::minimizeWindow(this);
    }
    etProcess->startGame(etGame, arguments, GameProcess::defaultLogFolder());
    // The game runs; only its output goes nowhere.
    if (!etProcess->logProblem().isEmpty() && etProcess->state() != QProcess::NotRunning)
        showGameMessage(QStringLiteral("The game's output is not kept: %1").arg(etProcess->logProblem()),
                        QSystemTrayIcon::Warning);
}

void MainWindow::gameEnded()
{
    // Wine reports a missing or broken program by ending at once, non-zero.
    const bool failed = etProcess && etProcess->endedAtOnce();
    // Taken before restore() lets go of the game: the failing game's own log,
    // once its relay has written what the game wrote; a leftover writer (a
    // wineserver that lingers) is waited for 2 s at most.
    const QPointer<GameProcess> game = etProcess.data();
    const int code = failed ? etProcess->exitCode() : 0;
    const QString log = failed ? etProcess->logFile() : QString();
    restore();
    if (!failed)
        return;
    auto shown = std::make_shared<bool>(false);
    const auto show = [this, code, log, shown] {
        if (std::exchange(*shown, true))
            return;
        showGameMessage(failedStartMessage(code, lastOutputLine(log)), QSystemTrayIcon::Critical);
    };
    if (!game || game->logComplete()) {
        show();
        return;
    }
    connect(game.data(), &GameProcess::logCompleted, this, show);
    QTimer::singleShot(2000, this, show);
}

void MainWindow::showGameMessage(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
    showBalloon(QStringLiteral("Launch ET"), text, icon, 10000);
}

void MainWindow::settingsNotSaved()
{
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

void MainWindow::gameFailed(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    // No game will end to bring the window back: bring it back now and say why.
    const QString reason = etProcess ? etProcess->errorString() : QString();
    restore();
    showGameMessage(QStringLiteral("Enemy Territory could not be started: %1").arg(reason), QSystemTrayIcon::Critical);
}

void MainWindow::writeBinds()
{
    const Result<> written = writeBindsFiles(settingsValues().cfgFile);
    if (!written)
        showBalloon(QStringLiteral("Binds"),
                    QStringLiteral("The console binds were not written: %1").arg(written.problem()),
                    QSystemTrayIcon::Warning, 10000);
}

void MainWindow::registerProtocol()
{
    platform::registerLinkScheme(QCoreApplication::applicationFilePath());
}

void MainWindow::newInstance(const QString &arguments)
{
    server = handOffServer(arguments);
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
    connect(trayEditShortcutsAction, &QAction::triggered, this, &MainWindow::showEditShortcuts);
    connect(trayEditSettingsAction, &QAction::triggered, this, &MainWindow::showEditSettings);
    connect(toggleWindowAction, &QAction::triggered, this, &MainWindow::toggleWindow);
    connect(trayExitAction, &QAction::triggered, this, &QWidget::close);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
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

void MainWindow::createTrayIcon()
{
    ui->launchETButton->setEnabled(false);
    ui->nameLabel->setText(QString());
    ui->ratingLineEdit->setText(QString());
    // What the service sends is shown as it is, never as markup.
    ui->nameLabel->setTextFormat(Qt::PlainText);

    setTrayImage(QStringLiteral(":/images/sv.png"));
    trayIcon->setVisible(true);

    trayEditShortcutsAction->setText(tr("Edit Shortcuts"));
    trayEditSettingsAction->setText(tr("Edit Settings"));
    toggleWindowAction->setText(tr("Toggle Window"));
    trayExitAction->setText(tr("Exit"));
    toggleWindowAction->setEnabled(false);
    setInTray(false);

    trayMenu->addAction(toggleWindowAction);
    trayMenu->addSeparator();
    trayMenu->addAction(trayEditShortcutsAction);
    trayMenu->addAction(trayEditSettingsAction);
    trayMenu->addSeparator();
    trayMenu->addAction(trayExitAction);
    trayIcon->setContextMenu(trayMenu);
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
    auto *label = statusBar()->findChild<QLabel *>(QStringLiteral("hotkeyProblemLabel"));
    if (!label) {
        label = new QLabel(statusBar());
        label->setObjectName(QStringLiteral("hotkeyProblemLabel"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(label, 1);
    }
    label->setText(text);
    QTimer::singleShot(0, this, [this, text] {
        showBalloon(QStringLiteral("Hotkeys"), text, QSystemTrayIcon::Warning, 10000, false);
    });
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
    const long number = platform::clientMessageNumber(eventType, message, hotkey::MessageAtom);
    if (hotkey::isMessage(number) && hotkeys->take(int(number), HotkeySource::Module))
        return true;
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::showEditSettings()
{
    // The game folder's contents may have changed since the window was last open.
    settingsWindow()->showGameProgram();
    settingsDialog->show();
    settingsDialog->raise();
    settingsDialog->activateWindow();
}

void MainWindow::sendRequest(RequestKind kind)
{
    QStringList fields = userProfile->credentialFields();
    if (*actionField(kind))
        fields << QLatin1String(actionField(kind));
    userProfile->sendRequest(fields, kind);
    pendingRequest = kind;
}

void MainWindow::getSettings()
{
    const SettingsStore &values = settingsValues();
    userProfile->setCredentials(values.password, values.userId, values.playerId);
    setTrayImage(QStringLiteral(":/images/sv2.png"));
    sendRequest(RequestProfile);

    findGame();
    if (values.wantsBind)
        writeBinds();
}

void MainWindow::setTrayImage(const QString &image)
{
    // One icon per image for the program's life: each new QIcon would leave
    // one more scaled copy in the pixmap cache at every change of state.
    auto icon = trayImages.find(image);
    if (icon == trayImages.end())
        icon = trayImages.insert(image, QIcon(image));
    trayIcon->setIcon(*icon);
}

void MainWindow::showImage(QLabel *label, const QString &image)
{
    const QPixmap pixmap(image);
    label->setPixmap(pixmap.scaledToHeight(label->height(), Qt::FastTransformation)
                         .scaledToWidth(label->width(), Qt::FastTransformation));
}

void MainWindow::getResponse()
{
    const AnswerEffect effect =
        readAnswer(userProfile->responseKind, userProfile->response, userProfile->responseTransfer, locked);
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
    if (effect.name) {
        playerName = *effect.name;
        ui->nameLabel->setText(playerName);
    }
    if (effect.rating) {
        rating = *effect.rating;
        ui->ratingLineEdit->setText(rating);
    }
    if (!effect.trayIcon.isEmpty())
        setTrayImage(effect.trayIcon);
    if (!effect.balloonTitle.isEmpty())
        showBalloon(effect.balloonTitle, effect.balloonText, QSystemTrayIcon::Critical, 10000);
    if (effect.nextRequest != RequestNone)
        sendRequest(effect.nextRequest);
    else if (effect.chainEnded)
        pendingRequest = RequestNone;
}

void MainWindow::sendToTray()
{
    platform::minimizeWindow(this);
    // Without a tray host nothing could bring a hidden window back: it stays
    // minimised in the task bar instead.
    if (!platform::trayAvailable())
        return;
    platform::hideWindow(this);
    setInTray(true);
}

void MainWindow::bringBack()
{
    platform::showWindow(this);
    platform::restoreWindow(this);
    raise();
    activateWindow();
    setInTray(false);
}

void MainWindow::restore()
{
    bringBack();
    // Only a game that has ended lets go of its handle: dropping a running
    // game's process object would end the game.
    if (etProcess && etProcess->state() == QProcess::NotRunning) {
        disconnect(etProcess.data(), nullptr, this, nullptr);
        etProcess.clear();
    }
}

void MainWindow::setInTray(bool hidden)
{
    inTray = hidden;
    // A StatusNotifier tray has no double click: there the menu entry also
    // sends the window to the tray.
    toggleWindowAction->setEnabled(inTray || statusNotifierTray);
}

void MainWindow::toggleWindow()
{
    if (inTray)
        restore();
    else
        sendToTray();
}

void MainWindow::showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs,
                             bool orStatusLine)
{
    // An XEmbed tray shows Qt's own balloon. A StatusNotifier tray only hands
    // it to the notification service and never says when none took it.
    if (platform::trayAvailable() && !statusNotifierTray) {
        trayIcon->showMessage(title, text, icon, msecs);
        return;
    }
    platform::sendNotification(title, text, icon, msecs, this, [this, title, text, orStatusLine] {
        // Nothing else can show it: the window's status line does.
        if (orStatusLine)
            statusBar()->showMessage(title + QStringLiteral(": ") + text);
    });
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
        return;
    // A double click arrives as Trigger, Trigger, DoubleClick: once its first
    // press has brought the window back, the rest of the gesture is spent.
    if (clickGesture.isValid() && clickGesture.elapsed() < QApplication::doubleClickInterval())
        return;
    clickGesture.invalidate();

    if (inTray) {
        bringBack();
        clickGesture.start();
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        sendToTray();
    } else {
        showBalloon(QStringLiteral("Status"),
                    locked ? QStringLiteral("Your account is Locked.") : QStringLiteral("Your account is UnLocked."),
                    QSystemTrayIcon::NoIcon, 10000);
        raise();
        activateWindow();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        sendToTray();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // "Exit" and the close box always end the program, also from the tray.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}
