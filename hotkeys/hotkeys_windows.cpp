#include "hotkeys/hotkeys.h"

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

void Hotkeys::callInstallHook(QFunctionPointer install, quintptr window)
{
    // InstallHook(HWND): the handle whole, never cut to 32 bits.
    reinterpret_cast<void (*)(void *)>(install)(reinterpret_cast<void *>(window));
}

void Hotkeys::start(quintptr window, const QString &module, bool, const QVector<KeyList> &lists)
{
    m_lists = lists;
    bindModule(window, module);
}

void Hotkeys::rebindPortal() { }
