#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "game/gameprogram.h"
#include "hotkeys/keylist.h"
#include "platform/hotkeymessage.h"
#include "service/requestkind.h"
#include <QElapsedTimer>

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class About;
class GameProcess;
class Hotkeys;
class EditShortcuts;
class QDialog;
class Settings;
class SettingsStore;
class UserProfile;
class QLabel;
class QAction;
class QMenu;
namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // hookLibrary: the keyboard-hook module; by default Hotkeys::installedModule().
    explicit MainWindow(QWidget *parent = nullptr, const QString &hookLibrary = QString());
    ~MainWindow() override;

    void parseArguments(int argc, char **argv);
    // The store could not be read and was moved aside to this name: said at start.
    void storeSetAside(const QString &aside);
    void startOrConnect();

public slots:
    void newInstance(const QString &arguments);

private slots:
    void showAbout();
    void showEditShortcuts();
    void showEditSettings();
    void getShortcuts();
    void getSettings();
    void getResponse();
    void launchET();
    void restore();
    void gameEnded();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void toggleWindow();

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, platform::NativeEventResult *result) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createConnections();
    // Built when first shown: hidden windows only cost start-up time.
    About *aboutDialog();
    Settings *settingsWindow();
    // The configuration values.
    const SettingsStore &settingsValues() const;
    void createTrayIcon();
    void sendToTray();
    void setInTray(bool hidden);
    // A tray balloon; a desktop notification or the status line where the tray cannot show one.
    void showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs,
                     bool orStatusLine = true);
    void reportHotkeyProblem(const QString &text);
    void bringBack();
    void sendRequest(RequestKind kind);
    void findGame();
    bool gameRunning() const;
    void launch(const QStringList &arguments);
    void gameFailed(QProcess::ProcessError error);
    void showGameMessage(const QString &text, QSystemTrayIcon::MessageIcon icon);
    void settingsNotSaved();
    void showStoreSetAside();
    void writeBinds();
    void registerProtocol();
    void setTrayImage(const QString &image);
    static void showImage(QLabel *label, const QString &image);

    // In the order given from outside the code, not by kind: keep it.
    Ui::MainWindow *ui;
    QVector<KeyList> shortcuts;
    EditShortcuts *editShortcuts;
    About *about;
    UserProfile *userProfile;
    Settings *settingsWidget;
    QDialog *settingsDialog;
    int pendingRequest;
    bool locked;
    QString rating;
    QString playerName;
    GameProgram etGame;
    QSharedPointer<GameProcess> etProcess;
    QSystemTrayIcon *trayIcon;
    QHash<QString, QIcon> trayImages;
    QMenu *trayMenu;
    QAction *trayEditShortcutsAction;
    QAction *trayEditSettingsAction;
    QAction *toggleWindowAction;
    QAction *trayExitAction;
    QString server;
    QElapsedTimer clickGesture;
    // Whether the window sits in the tray (hidden), and whether that tray is a
    // StatusNotifier item, which has no double click and no balloons of its own.
    bool inTray = false;
    bool statusNotifierTray = false;
    // The hook module and the desktop's portal; the hotkey messages go there.
    Hotkeys *hotkeys = nullptr;
    // Where a store that could not be read was moved at start; empty once said.
    QString damagedStore;
    // Every configuration value and the store it lives in; the windows copy
    // between their forms and it.
    std::unique_ptr<SettingsStore> store;
};

#endif
