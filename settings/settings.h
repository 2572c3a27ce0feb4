#ifndef SETTINGS_H
#define SETTINGS_H

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTextDocument>

#include <memory>

class QFileDialog;

namespace Ui {
class Settings;
}

// The program's configuration and the two-tab window that edits it. Other
// parts of the program read the value members directly.
class Settings : public QTabWidget {
    Q_OBJECT

public:
    explicit Settings(QWidget *parent = nullptr);
    ~Settings() override;

    bool saveSettings();

    // The name of the log-on start entry: organisation and application name.
    static QString startupEntryName();

    // Moves a store that cannot be read (a value whose reading throws, a file
    // the store reports as damaged) aside to "<store>.damaged-<time>", so the
    // program starts with defaults. Returns the new name, or "" when the store
    // was fine or absent. Call before anything else opens the store.
    static QString setAsideDamagedStore();

public slots:
    // Shows which program the fields as they stand would start.
    void showGameProgram();

signals:
    void accepting();
    void rejecting();
    // The values were taken but could not be written: they last only this run.
    void storeFailed();

private slots:
    void accept();
    void searchFolder();
    void searchConfig();
    void folderChosen();
    void configChosen();
    void setWantsBind(bool want);
    // Cancel: the tick shows the bind option in effect again.
    void dropBindTick();

private:
    void loadSettings();
    QFileDialog *folderPicker();
    QFileDialog *configPicker();
    void syncStore();

    Ui::Settings *ui;
    QFileDialog *folderDialog;
    QFileDialog *configDialog;

public:
    bool wantsBind;
    bool showSettings;
    QString playerId;
    QString userId;
    QString password;

private:
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>();
    bool storeBehind = false;

public:
    QString etFolder;
    QString cfgFile;
    QStringList etArguments;
    // The player's own command that starts the game; empty when none.
    QString etCommand;

private:
    QTextDocument argumentsDocument;
};

#endif
