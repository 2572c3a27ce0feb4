#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QSystemTrayIcon>

class About;
class QDialog;
class Settings;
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
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void parseArguments(int argc, char **argv);
    void startOrConnect();

public slots:
    void newInstance(const QString &arguments);

private slots:
    void showAbout();
    void showEditSettings();
    void getSettings();
    void getResponse();
    void launchET();
    void restore();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createConnections();
    void createTrayIcon();
    void sendToTray();
    void bringBack();
    void sendRequest(int kind);
    void launch(const QStringList &arguments);
    void gameFailed(QProcess::ProcessError error);
    void writeBinds();
    void registerProtocol();
    static void showImage(QLabel *label, const QString &image);

    Ui::MainWindow *ui;
    About *about;
    UserProfile *userProfile;
    Settings *settingsWidget;
    QDialog *settingsDialog;
    int pendingRequest;
    bool locked;
    QString rating;
    QString playerName;
    QString etPath;
    QSharedPointer<QProcess> etProcess;
    QSystemTrayIcon *trayIcon;
    QMenu *trayMenu;
    QAction *trayEditShortcutsAction;
    QAction *trayEditSettingsAction;
    QAction *toggleWindowAction;
    QAction *trayExitAction;
    QString server;
    QElapsedTimer clickGesture;
};

#endif
