#ifndef RIGHTSSTART_H
#define RIGHTSSTART_H

#include <QString>
#include <QStringList>

// A game that Windows starts only with administrator rights (a manifest that
// asks for them, or "Run this program as an administrator" ticked) makes
// CreateProcess fail with ERROR_ELEVATION_REQUIRED. It is started again
// through the shell, which asks the player for consent; its output cannot be
// taken then.
struct RightsStart {
    // The started game's process handle, closed by the one who asked; null
    // when it was not started.
    void *process = nullptr;
    // The system's error when it was not started.
    unsigned long error = 0;
};

// Windows' ERROR_ELEVATION_REQUIRED (mingw's headers lack it).
constexpr unsigned long ElevationRequired = 740;

// How a start refused for want of rights is known and made again. Tests stand
// in for both: Wine has no elevation.
struct RightsStarter {
    // The start error that means "ask for rights".
    unsigned long refusal = 0;
    RightsStart (*start)(const QString &program, const QStringList &arguments, const QString &folder) = nullptr;
};

// The system's own: ERROR_ELEVATION_REQUIRED and ShellExecuteExW.
RightsStarter systemRightsStarter();

// Whether starting program from folder fails with refusal: CreateProcess is
// asked again, for a suspended process that is ended at once if it starts.
bool startRefused(const QString &program, const QString &folder, unsigned long refusal);

// The player said no to the consent prompt (ERROR_CANCELLED).
bool rightsDeclined(unsigned long error);

// The system's words for error.
QString systemErrorText(unsigned long error);

// A command line that CommandLineToArgvW splits into arguments again.
QString windowsCommandLine(const QStringList &arguments);

#endif
