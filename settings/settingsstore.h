#ifndef SETTINGS_SETTINGSSTORE_H
#define SETTINGS_SETTINGSSTORE_H

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

// The program's configuration values and the store they live in: read when
// built, written by save(). Other parts of the program read the value members
// directly; the settings window copies between its form and them.
class SettingsStore {
public:
    // What the settings form holds when it is confirmed.
    struct Form {
        QString etFolder;
        bool wantsBind = false;
        QString cfgFile;
        // The arguments as typed: blanks and line breaks part them.
        QString etArguments;
        QString etCommand;
        bool showSettings = true;
        QString userId;
        QString playerId;
        QString password;
    };

    SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;
    // Hands the values and the open store on, as read: to the settings
    // window, built long after the values were needed.
    SettingsStore(SettingsStore &&) = default;

    // Takes the form's values and writes them. False when a credential is
    // missing: the rest is stored then, the credentials are not.
    bool save(const Form &form);
    // The last write failed: the values last only this run until a save succeeds.
    bool writeFailed() const { return storeBehind; }

    // The config file as the store names it, never one derived from the folder.
    QString storedConfigFile() const { return configFileStored; }
    bool argumentsStored() const { return argumentsKeyStored; }

    // Moves a store that cannot be read (a value whose reading throws, a file
    // the store reports as damaged) aside to "<store>.damaged-<time>", so the
    // program starts with defaults. Returns the new name, or "" when the store
    // was fine or absent. Call before anything else opens the store.
    static QString setAsideDamagedStore();
    // The config file in a game folder, when the store names none.
    static QString derivedConfigFile(const QString &folder);

    bool wantsBind = false;
    bool showSettings = true;
    QString playerId;
    QString userId;
    QString password;
    QString etFolder;
    QString cfgFile;
    QStringList etArguments;
    // The player's own command that starts the game; empty when none.
    QString etCommand;

private:
    void load();
    void syncStore();

    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>();
    bool storeBehind = false;
    QString configFileStored;
    bool argumentsKeyStored = false;
};

#endif
