#ifndef SETTINGS_H
#define SETTINGS_H

#include "settings/settingsstore.h"

#include <QString>
#include <QTabWidget>
#include <QTextDocument>

class QFileDialog;

namespace Ui {
class Settings;
}

// The two-tab window that edits the program's configuration: it copies
// between its form and the store's values, which the store owns.
class Settings : public QTabWidget {
    Q_OBJECT

public:
    // Shows the store's values; the store outlives the window.
    explicit Settings(SettingsStore &store, QWidget *parent = nullptr);
    ~Settings() override;

    // True when the credentials were given and stored, false when one is
    // missing (the rest is stored); fails when a value or "Start at log-in"
    // could not be written.
    Result<bool> saveSettings();

    // The name of the log-on start entry: organisation and application name.
    static QString startupEntryName();

public slots:
    // Shows which program the fields as they stand would start.
    void showGameProgram();
    // Names, in the "CFG File" tip, the file the binds go into when the game
    // reads another than the one named (Windows' VirtualStore).
    void showBindsPlace();

signals:
    void accepting();
    void rejecting();
    // The values were taken but could not be written: they last only this run.
    void storeFailed(const QString &why);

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
    SettingsStore::Form form() const;
    QFileDialog *folderPicker();
    QFileDialog *configPicker();

    SettingsStore &store;
    Ui::Settings *ui;
    QFileDialog *folderDialog;
    QFileDialog *configDialog;

    QTextDocument argumentsDocument;
};

#endif
