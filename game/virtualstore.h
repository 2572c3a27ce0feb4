#ifndef VIRTUALSTORE_H
#define VIRTUALSTORE_H

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Windows' file virtualisation: a 32-bit program without a
// requestedExecutionLevel in its manifest that runs without administrator
// rights writes under Program Files and Windows into the user's VirtualStore
// instead, and reads that copy first. Binds the game should read go there.

// What the game's executable says of itself.
struct GameImage {
    bool x86 = false; // PE32 for i386
    bool requestsExecutionLevel = false; // its manifest names a requestedExecutionLevel
};

// Everything the decision rests on, each found by the caller.
struct VirtualisationFacts {
    QString path; // the file, absolute
    QStringList protectedFolders; // %ProgramFiles%, %ProgramFiles(x86)%, %SystemRoot%
    GameImage game;
    QStringList compatLayers; // the game's AppCompatFlags\Layers values: HKCU, then HKLM's views
};

// Whether path is folder or lies inside it: whole components, any case,
// either kind of slash.
bool liesUnder(const QString &path, const QString &folder);

// Whether path lies under one of the folders.
bool liesUnderAny(const QString &path, const QStringList &folders);

// Whether a compatibility layers value holds the word RUNASADMIN ("~ RUNASADMIN").
bool runsAsAdministrator(const QString &layers);

// Whether the game's accesses to facts.path go to its VirtualStore twin.
bool isVirtualised(const VirtualisationFacts &facts);

// The VirtualStore twin of an absolute path on a drive:
// <localAppData>\VirtualStore\<path without the drive>. Empty for a path
// without a drive letter.
QString virtualStoreTwin(const QString &path, const QString &localAppData);

// Whether an application manifest asks for an execution level. An unreadable
// manifest asks for none.
bool manifestRequestsExecutionLevel(const QByteArray &manifest);

// What an executable's first bytes say: not a PE image, a PE32 image for
// i386, or another image.
enum class ImageMachine { NotAnImage, X86, Other };
ImageMachine imageMachine(const QByteArray &head);

// How many of a file's first bytes imageMachine needs at most.
constexpr int ImageHeadBytes = 4096;

// The words added to a write Windows refused with "access denied" under a
// protected folder: what a player can do instead.
QString refusedWriteAdvice();

// This machine's folders where only an administrator writes; none but on Windows.
QStringList protectedFolders();

// The file the game program reads for configFile: its VirtualStore twin when
// Windows virtualises that game's access to it, else configFile itself.
// Absolute, with the system's separators. Without a game program, or one
// whose image cannot be read, the file itself.
QString fileGameReads(const QString &configFile, const QString &gameProgram);

// Windows only. The executable's machine from its headers, and whether its
// RT_MANIFEST resource asks for an execution level. Fails for a file that is
// not a PE image.
Result<GameImage> readGameImage(const QString &program);

// Windows only. The program's values under AppCompatFlags\Layers in HKCU
// and in both views of HKLM, those that exist.
QStringList readCompatLayers(const QString &program);

#endif
