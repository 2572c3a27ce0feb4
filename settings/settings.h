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

// The two-tab window that edits the program's configuration. It is the
// store too, so that other parts of the program read the value members on it
// once it is built; the window only copies between its form and them.
class Settings : public QTabWidget, public SettingsStore {
    Q_OBJECT

public:
    // Reads the store.
    explicit Settings(QWidget *parent = nullptr);
    // Takes over values read before, and their store.
    explicit Settings(SettingsStore &&values, QWidget *parent = nullptr);
    ~Settings() override;

    bool saveSettings();

    // The name of the log-on start entry: organisation and application name.
    static QString startupEntryName();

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
    SettingsStore::Form form() const;
    QFileDialog *folderPicker();
    QFileDialog *configPicker();

    Ui::Settings *ui;
    QFileDialog *folderDialog;
    QFileDialog *configDialog;

    QTextDocument argumentsDocument;
};

#endif
