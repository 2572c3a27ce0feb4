#include "platform/process.h"

#include "platform/windows/userfolder.h"

#include <QDir>
#include <QVarLengthArray>

#include <windows.h>

#include <memory>

namespace platform {

void hardenLibrarySearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Also for LoadLibrary calls that name no search flags of their own.
    SetDllDirectoryW(L"");
}

std::optional<QString> rawCommandLine()
{
    return QString::fromWCharArray(GetCommandLineW());
}

QString programPath(const char *)
{
    // The module's own path: argv[0] is whatever the starter wrote there.
    QVarLengthArray<wchar_t, MAX_PATH + 1> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return QString();
        if (length < DWORD(buffer.size()))
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(length)));
        buffer.resize(buffer.size() * 2);
    }
}

// The descriptor of a QLocalSocket on Windows is its pipe handle: the process
// at the other end must be another one of this user's, on this computer and
// in this session. The pipe's access list lets the same account in from
// anywhere, and a process id may be forged by no one but ourselves.
bool peerIsSameUser(qintptr socketDescriptor)
{
    const HANDLE pipe = reinterpret_cast<HANDLE>(socketDescriptor);
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return false;
    const bool serverEnd = flags & PIPE_SERVER_END;
    ULONG peer = 0;
    const BOOL known = serverEnd ? GetNamedPipeClientProcessId(pipe, &peer) : GetNamedPipeServerProcessId(pipe, &peer);
    if (!known || peer == 0 || peer == GetCurrentProcessId())
        return false;
    if (serverEnd) {
        // Only a remote client has a computer name; a local one fails the call.
        // Looked up, not imported: Wine has no such function, and no remote pipes.
        using ComputerName = BOOL(WINAPI *)(HANDLE, LPWSTR, ULONG);
        static const auto computerName = reinterpret_cast<ComputerName>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNamedPipeClientComputerNameW")));
        wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
        if (computerName && computerName(pipe, computer, sizeof computer))
            return false;
        ULONG session = 0, ownSession = 0;
        if (GetNamedPipeClientSessionId(pipe, &session) && ProcessIdToSessionId(GetCurrentProcessId(), &ownSession)
            && session != ownSession)
            return false;
    }
    return windows::processIsSameUser(peer);
}

void allowPeerToTheFront(qintptr socketDescriptor)
{
    ULONG peer = 0;
    if (GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socketDescriptor), &peer) && peer != 0)
        AllowSetForegroundWindow(peer);
}

// Nothing to mark: a handle is inherited only when it was made inheritable,
// and ChildProcess hands the game its standard handles alone.
void closeDescriptorsOnExec() { }

namespace {

// The attribute list that limits what CreateProcess hands the child.
struct InheritedHandles {
    STARTUPINFOEXW info = {};
    QVarLengthArray<HANDLE, 3> handles;
    QByteArray attributes;

    bool prepare(const STARTUPINFOW &start)
    {
        release();
        info.StartupInfo = start;
        info.StartupInfo.cb = sizeof info;
        handles.clear();
        for (HANDLE handle : {start.hStdInput, start.hStdOutput, start.hStdError}) {
            if (handle && handle != INVALID_HANDLE_VALUE && !handles.contains(handle))
                handles.append(handle);
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(int(size));
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return false;
        info.lpAttributeList = list;
        return handles.isEmpty()
            || UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         SIZE_T(handles.size()) * sizeof(HANDLE), nullptr, nullptr);
    }

    void release()
    {
        if (info.lpAttributeList)
            DeleteProcThreadAttributeList(info.lpAttributeList);
        info.lpAttributeList = nullptr;
    }

    ~InheritedHandles() { release(); }
};

} // namespace

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{
    // Sockets are inheritable on Windows by default (libcurl's too): the game
    // gets its standard handles and nothing else of this program's.
    auto inherited = std::make_shared<InheritedHandles>();
    setCreateProcessArgumentsModifier([inherited](CreateProcessArguments *arguments) {
        if (!arguments->inheritHandles || !inherited->prepare(*arguments->startupInfo))
            return;
        arguments->startupInfo = &inherited->info.StartupInfo;
        arguments->flags |= EXTENDED_STARTUPINFO_PRESENT;
    });
}

QString hostArchitecture()
{
    return QStringLiteral("x86_64");
}

} // namespace platform
