#ifndef DESKTOPINTEGRATION_H
#define DESKTOPINTEGRATION_H

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMainWindow;
class QMenu;

// The program's place on the desktop: the tray icon, its menu and the click
// gesture; sending the window to the tray and bringing it back; and where a
// balloon goes (the tray's own, the notification service, or the window's
// status line). The window says what each menu entry and click means.
class DesktopIntegration : public QObject {
    Q_OBJECT

public:
    // The icon is shown at once, with the program's resting image.
    explicit DesktopIntegration(QMainWindow *window);
    ~DesktopIntegration() override;

    void setTrayImage(const QString &image);

    // A tray balloon; a desktop notification or the status line where the
    // tray cannot show one (not the status line when orStatusLine is false).
    void showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs,
                     bool orStatusLine = true);
    // The same once the event loop turns: said at start, as soon as the tray can show it.
    void showBalloonSoon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs,
                         bool orStatusLine = true);

    // Minimised, then hidden in the tray when a tray host is there to bring it back.
    void sendToTray();
    // For a game: hidden in the tray, or only minimised where no tray could bring it back.
    void leaveForGame();
    void bringBack();
    bool inTray() const { return hidden; }

signals:
    void editShortcutsChosen();
    void editSettingsChosen();
    void exitChosen();
    // "Toggle Window" while the window sits in the tray.
    void restoreChosen();
    // A single click on the icon while the window is shown.
    void statusChosen();

private slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void toggleWindow();

private:
    void setInTray(bool inTray);

    QMainWindow *window;
    QSystemTrayIcon *trayIcon;
    QMenu *trayMenu;
    QAction *trayEditShortcutsAction;
    QAction *trayEditSettingsAction;
    QAction *toggleWindowAction;
    QAction *trayExitAction;
    // One icon per image for the program's life: each new QIcon would leave
    // one more scaled copy in the pixmap cache at every change of state.
    QHash<QString, QIcon> trayImages;
    QElapsedTimer clickGesture;
    // Whether the window sits in the tray (hidden), and whether that tray is a
    // StatusNotifier item, which has no double click and no balloons of its own.
    bool hidden = false;
    bool statusNotifierTray = false;
};

#endif
