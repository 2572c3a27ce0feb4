#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "app/ordersounds.h"
#include "game/gameprogram.h"
#include "hotkeys/keylist.h"
#include "platform/hotkeymessage.h"
#include "service/requestkind.h"

#include <QMainWindow>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class About;
class DesktopIntegration;
class GameProcess;
class Hotkeys;
class EditShortcuts;
class QDialog;
class Settings;
class SettingsStore;
class UserProfile;
struct ServiceAnswer;
class QLabel;
namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // hookLibrary: the keyboard-hook module; by default Hotkeys::installedModule().
    explicit MainWindow(QWidget *parent = nullptr, const QString &hookLibrary = QString());
    ~MainWindow() override;

    // The start's arguments, the program's name first: the server of its
    // link, else of any argument that names one.
    void parseArguments(const QStringList &arguments);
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
    void getResponse(const ServiceAnswer &answer);
    void launchET();
    void restore();
    void gameEnded();
    // The account's state in a balloon: a click on the tray icon asks for it.
    void showStatus();

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, platform::NativeEventResult *result) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createConnections();
    // Built when first shown: hidden windows only cost start-up time.
    About *aboutDialog();
    Settings *settingsWindow();
    // The configuration values.
    const SettingsStore &settingsValues() const;
    // The form before the first answer: no name, no rating, no game yet.
    void prepareForm();
    // A tray balloon; a desktop notification or the status line where the tray cannot show one.
    void showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs);
    void reportHotkeyProblem(const QString &text);
    // A line of the status bar, one per subject (its object name); empty text removes it.
    void setStatusLine(const QString &subject, const QString &text);
    // What this desktop lacks, and what to do: in the status bar, and in a
    // notification once for each kind of desktop (remembered in the store).
    void tellDesktopLack(const QString &notice, const QString &title, const QString &text, const QString &subject);
    void watchTray();
    // byHotkey: a hotkey sent the order, whose outcome is then heard.
    void sendRequest(RequestKind kind, bool byHotkey = false);
    void findGame();
    bool gameRunning() const;
    void launch(const QStringList &arguments);
    void gameFailed(const QString &why);
    void showGameMessage(const QString &text, QSystemTrayIcon::MessageIcon icon);
    void settingsNotSaved(const QString &why);
    void showStoreSetAside();
    void writeBinds();
    void registerProtocol();
    static void showImage(QLabel *label, const QString &image);

    // In the order given from outside the code, not by kind: keep it.
    Ui::MainWindow *ui;
    QVector<KeyList> shortcuts;
    EditShortcuts *editShortcuts;
    About *about;
    UserProfile *userProfile;
    Settings *settingsWidget;
    QDialog *settingsDialog;
    bool locked;
    Result<GameProgram> etGame;
    QSharedPointer<GameProcess> etProcess;
    // The tray icon, its menu, the window's trips to the tray, and where balloons go.
    DesktopIntegration *desktop = nullptr;
    QString server;
    // Why the start's link was not followed; said once, then cleared.
    QString linkRefusal;
    // The hook module and the desktop's portal; the hotkey messages go there.
    Hotkeys *hotkeys = nullptr;
    // Where a store that could not be read was moved at start; empty once said.
    QString damagedStore;
    // Every configuration value and the store it lives in; the windows copy
    // between their forms and it.
    std::unique_ptr<SettingsStore> store;
    // The settings window waits for the first start's window to be placed, to open over it.
    bool windowPlaced = false;
    bool settingsWaiting = false;
    // The configuration file the binds last went into, so that a new place is said once.
    QString bindsPlace;
    // The sound of each hotkey order's outcome.
    OrderSounds orderSounds;
};

#endif
