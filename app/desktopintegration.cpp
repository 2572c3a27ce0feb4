#include "app/desktopintegration.h"

#include "platform/notifications.h"
#include "platform/windowlayer.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

DesktopIntegration::DesktopIntegration(QMainWindow *window)
    : QObject(window)
    , window(window)
    , trayIcon(new QSystemTrayIcon(this))
    , trayMenu(new QMenu(window))
    , trayEditShortcutsAction(new QAction(this))
    , trayEditSettingsAction(new QAction(this))
    , toggleWindowAction(new QAction(this))
    , trayExitAction(new QAction(this))
{
    // Asked when the first tray icon is made, as Qt decides it then.
    statusNotifierTray = platform::statusNotifierHostPresent();

    trayEditShortcutsAction->setText(tr("Edit Shortcuts"));
    trayEditSettingsAction->setText(tr("Edit Settings"));
    toggleWindowAction->setText(tr("Toggle Window"));
    trayExitAction->setText(tr("Exit"));
    setInTray(false);

    trayMenu->addAction(toggleWindowAction);
    trayMenu->addSeparator();
    trayMenu->addAction(trayEditShortcutsAction);
    trayMenu->addAction(trayEditSettingsAction);
    trayMenu->addSeparator();
    trayMenu->addAction(trayExitAction);
    trayIcon->setContextMenu(trayMenu);

    connect(trayEditShortcutsAction, &QAction::triggered, this, &DesktopIntegration::editShortcutsChosen);
    connect(trayEditSettingsAction, &QAction::triggered, this, &DesktopIntegration::editSettingsChosen);
    connect(toggleWindowAction, &QAction::triggered, this, &DesktopIntegration::toggleWindow);
    connect(trayExitAction, &QAction::triggered, this, &DesktopIntegration::exitChosen);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &DesktopIntegration::iconActivated);

    setTrayImage(QStringLiteral(":/images/sv.png"));
    trayIcon->setVisible(true);
}

DesktopIntegration::~DesktopIntegration()
{
    // The menu is the window's child (a menu needs a widget parent): it goes with the icon.
    delete trayMenu;
}

void DesktopIntegration::setTrayImage(const QString &image)
{
    auto icon = trayImages.find(image);
    if (icon == trayImages.end())
        icon = trayImages.insert(image, QIcon(image));
    trayIcon->setIcon(*icon);
}

void DesktopIntegration::showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                     int msecs, bool orStatusLine)
{
    // An XEmbed tray shows Qt's own balloon. A StatusNotifier tray only hands
    // it to the notification service and never says when none took it.
    if (platform::trayAvailable() && !statusNotifierTray) {
        trayIcon->showMessage(title, text, icon, msecs);
        return;
    }
    QMainWindow *const shown = window;
    platform::sendNotification(title, text, icon, msecs, this, [shown, title, text, orStatusLine] {
        // Nothing else can show it: the window's status line does.
        if (orStatusLine)
            shown->statusBar()->showMessage(title + QStringLiteral(": ") + text);
    });
}

void DesktopIntegration::showBalloonSoon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                         int msecs, bool orStatusLine)
{
    QTimer::singleShot(0, this, [=] { showBalloon(title, text, icon, msecs, orStatusLine); });
}

void DesktopIntegration::sendToTray()
{
    platform::minimizeWindow(window);
    // Without a tray host nothing could bring a hidden window back: it stays
    // minimised in the task bar instead.
    if (!platform::trayAvailable())
        return;
    platform::hideWindow(window);
    setInTray(true);
}

void DesktopIntegration::leaveForGame()
{
    if (platform::trayAvailable()) {
        platform::hideWindow(window);
        setInTray(true);
    } else {
        platform::minimizeWindow(window);
    }
}

void DesktopIntegration::bringBack()
{
    platform::showWindow(window);
    platform::restoreWindow(window);
    window->raise();
    window->activateWindow();
    setInTray(false);
}

void DesktopIntegration::setInTray(bool inTray)
{
    hidden = inTray;
    // A StatusNotifier tray has no double click: there the menu entry also
    // sends the window to the tray.
    toggleWindowAction->setEnabled(hidden || statusNotifierTray);
}

void DesktopIntegration::toggleWindow()
{
    if (hidden)
        emit restoreChosen();
    else
        sendToTray();
}

void DesktopIntegration::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
        return;
    // A double click arrives as Trigger, Trigger, DoubleClick: once its first
    // press has brought the window back, the rest of the gesture is spent.
    if (clickGesture.isValid() && clickGesture.elapsed() < QApplication::doubleClickInterval())
        return;
    clickGesture.invalidate();

    if (hidden) {
        bringBack();
        clickGesture.start();
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        sendToTray();
    } else {
        emit statusChosen();
        window->raise();
        window->activateWindow();
    }
}
