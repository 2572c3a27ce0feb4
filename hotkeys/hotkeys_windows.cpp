#include "hotkeys/hotkeys.h"

#include "platform/hotkeymessage.h"

#include <QCoreApplication>
#include <QDir>

// Windows has one back end: Strikey.dll's low-level keyboard hook, posting
// messages 1690-1692 to the window's handle.

QString Hotkeys::installedModule()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Strikey.dll"));
}

QString Hotkeys::moduleBackEnd()
{
    return QStringLiteral("the keyboard hook Strikey.dll");
}

void Hotkeys::renewHook()
{
    if (!installHook || !releaseHook)
        return;
    releaseHook();
    if (const Result<> installed = platform::installModuleHook(installHook, hookWindow); !installed)
        reportProblem(moduleBackEnd(), installed.problem());
    pushToModule();
}

void Hotkeys::start(quintptr window, const QString &module, bool, const QVector<KeyList> &lists)
{
    m_lists = lists;
    bindModule(window, module);
}

void Hotkeys::rebindPortal() { }
