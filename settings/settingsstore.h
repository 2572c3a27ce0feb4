#ifndef SETTINGS_SETTINGSSTORE_H
#define SETTINGS_SETTINGSSTORE_H

#include "hotkeys/keylist.h"
#include "platform/result.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// The program's configuration values and the store they live in: read when
// built, written by save() and saveShortcuts(). Other parts of the program
// read the value members directly; the settings window and the shortcut
// editor copy between their forms and them.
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
        bool hotkeySounds = true;
        QString userId;
        QString playerId;
        QString password;
    };

    // The organisation and application names that locate the store.
    static constexpr char Organization[] = "Sorvant";
    static constexpr char Application[] = "Traylet";
    // Names the application as the store expects (and the version).
    static void setApplicationIdentity();
    // The store's file for the application identity set.
    static QString defaultPath();

    // Reads the store at path (the platform's native format).
    explicit SettingsStore(const QString &path = defaultPath());
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Takes the form's values and writes them. True when the credentials were
    // stored too, false when one is missing: the rest is stored then. Fails
    // when the store could not be written (or the password not sealed): the
    // values last only this run until a save succeeds.
    Result<bool> save(const Form &form);
    // Whether the form holds all three credentials, as save() asks.
    static bool hasCredentials(const Form &form);
    // Takes the three key lists (Minimize, Lock, Unlock) and writes them.
    // Fails when the write failed: the lists last only this run then.
    Result<> saveShortcuts(const QVector<KeyList> &lists);

    // The desktop (platform::desktopKind()) where a notice of what the
    // desktop lacks was last told, "" for never: each is told once per kind
    // of desktop. Fails when the store could not be written.
    QString noticeDesktop(const QString &notice) const;
    Result<> setNoticeDesktop(const QString &notice, const QString &desktop);
    // The config file as the store names it, never one derived from the folder.
    QString storedConfigFile() const { return configFileStored; }
    bool argumentsStored() const { return argumentsKeyStored; }

    // Moves a store that cannot be read (a value whose reading throws or
    // nests too deep, a file the store reports as damaged, one over
    // MaxStoreBytes, a FIFO, device, folder or link under its name) aside to
    // "<store>.damaged-<time>", so the program starts with defaults. Returns
    // the new name, or "" when the store was fine or absent; fails when a
    // damaged store could not be moved. Call before
    // anything else opens the store. The check's copy of the store never has
    // a name: nothing of it is left whatever ends the program.
    // On Windows the store is the registry key; a damaged one goes aside to
    // the sibling key "Traylet.damaged-<time>".
    static Result<QString> setAsideDamagedStore(const QString &path = defaultPath());
    // The most of a store that is read: a store of the program's is a few KiB.
    static constexpr qint64 MaxStoreBytes = 4 * 1024 * 1024;
    // Windows' registry store, read value by value: no value of the
    // program's holds more than a path or a command line can (32,767
    // characters), and its keys nest one deep (Notices).
    static constexpr qint64 MaxValueBytes = 64 * 1024;
    static constexpr int MaxKeyDepth = 4;
    // The config file in a game folder, when the store names none.
    static QString derivedConfigFile(const QString &folder);

    bool wantsBind = false;
    bool showSettings = true;
    // A sound for each hotkey order's outcome. On unless the store says
    // false: a store without the key, or with a value of another kind, plays.
    bool hotkeySounds = true;
    QString playerId;
    QString userId;
    QString password;
    QString etFolder;
    QString cfgFile;
    QStringList etArguments;
    // The player's own command that starts the game; empty when none.
    QString etCommand;
    // Minimize, Lock, Unlock: as stored, or the defaults.
    QVector<KeyList> shortcuts;

private:
    static Result<QString> setAsideDamagedKey(const QString &path);
    void load();
    Result<> syncStore();

    QString path;
    std::unique_ptr<QSettings> settings;
    // The last write failed: everything is written again at the next save.
    bool storeBehind = false;
    QString configFileStored;
    bool argumentsKeyStored = false;
};

#endif
