#ifndef WINEFIXTURE_H
#define WINEFIXTURE_H

#include "desktop.h"

#include <QString>
#include <QStringList>

// What the tests' Windows game (wingame.c) recorded of its last start in
// its folder: the working folder, the command line, each argument.
QStringList recordedLaunch(const QString &gameFolder);

// The Windows build (tools/build-windows.sh) under the real Wine, on the
// tests' desktop: one fresh 64-bit prefix per test program, a Windows ET.exe
// (the tests' game) in a game folder, and the registry and files read back
// as the player's Windows holds them.
class WineFixture : public DesktopFixture {
protected:
    // Why the Windows program cannot be tried here; empty when it can.
    QString unavailable();
    // A sandbox with a fresh prefix, the game folder and the service; the
    // store preset with the game folder (and with extra, REGEDIT4 lines).
    bool makePrefix(const QString &extraStore = QString());
    // Ends whatever still runs in this prefix, and only there.
    void endPrefix();

    // Runs a Wine tool (wine, wineboot, wineserver) to its end; its exit code, -1 on a time-out.
    int runWine(const QString &tool, const QStringList &arguments, int timeout = 120000, QByteArray *output = nullptr);
    // A registry key as `reg export` writes it; empty when it is not there.
    QString exportedKey(const QString &key);
    bool importRegistry(const QString &lines);
    QString windowsPath(const QString &path) const { return "Z:" + QString(path).replace('/', '\\'); }
    // The prefix's folder for a Windows user folder below C:\users\<user>\.
    QString userFolder(const QString &below) const;

    QStringList recorded() const { return recordedLaunch(gameFolder); }
    void forgetLaunch();
    // Asks the tests' game to end.
    bool endGame();
    // A viewable window of any Wine program, by title.
    WindowId viewableWindow(const QString &title);
    // A viewable tray icon of Wine's: the tray is Wine's explorer's, not the program's.
    WindowId wineTrayIcon();
    // A link handed to the running program starts the game; Ctrl+F7 and Ctrl+F8
    // pressed while it has the focus lock and unlock the account; the game ends.
    void hotkeysFromTheGame(const QString &program);

    QString windowsBuild;
    QString gameFolder;
};

#endif
