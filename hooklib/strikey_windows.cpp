// Strikey.dll: a low-level keyboard hook on a thread of its own. The hook
// procedure only keeps the key table and posts the window a message, and
// always passes the key on: the game still gets every key, and Windows drops
// a low-level hook whose procedure is slow.
#include "hooklib/keystate.h"
#include "hooklib/strikey.h"

#include <windows.h>

namespace {

struct Hook {
    HWND window = nullptr;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    // Set by the thread once its hook is in (or has failed) and its queue can take WM_QUIT.
    HANDLE ready = nullptr;
    bool installed = false;
    // Why SetWindowsHookEx failed, for InstallHook's caller.
    DWORD error = ERROR_SUCCESS;
    SRWLOCK keysLock = SRWLOCK_INIT;
    KeyState keys;
};

Hook *hook = nullptr;
SRWLOCK hookLock = SRWLOCK_INIT;

LRESULT CALLBACK keyboardProc(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION) {
        const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const bool released = message == WM_KEYUP || message == WM_SYSKEYUP;
        // Only this module's thread calls this procedure, and only while the hook lives.
        Hook *h = hook;
        if (h && (pressed || released)) {
            const auto *key = reinterpret_cast<const KBDLLHOOKSTRUCT *>(data);
            const int code = vk::withoutSide(int(key->vkCode));
            AcquireSRWLockExclusive(&h->keysLock);
            unsigned fired = h->keys.change(code, pressed);
            // A key released where this hook saw nothing stays down in the
            // table: the system's own state has the last word.
            if (fired)
                fired = h->keys.confirm(fired, code, [](int other) { return (GetAsyncKeyState(other) & 0x8000) != 0; });
            ReleaseSRWLockExclusive(&h->keysLock);
            for (int action = 0; action < hotkey::ActionCount; ++action) {
                if (fired & (1u << action))
                    PostMessageW(h->window, UINT(hotkey::messageOf(hotkey::Action(action))), 0, 0);
            }
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

DWORD WINAPI run(void *data)
{
    auto *h = static_cast<Hook *>(data);
    // Windows drops a hook that keeps it waiting past LowLevelHooksTimeout:
    // this thread does nothing but table work and PostMessage, and comes first.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    MSG msg;
    // Gives this thread its queue before anyone may post it WM_QUIT.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&keyboardProc), &self);
    HHOOK installed = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardProc, self, 0);
    h->installed = installed != nullptr;
    if (!installed)
        h->error = GetLastError();
    SetEvent(h->ready);
    if (!installed)
        return 1;
    // A low-level hook is called through this thread's message loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(installed);
    return 0;
}

void setList(hotkey::Action action, int count, const int *codes)
{
    AcquireSRWLockShared(&hookLock);
    if (Hook *h = hook) {
        AcquireSRWLockExclusive(&h->keysLock);
        h->keys.setList(action, count, codes);
        ReleaseSRWLockExclusive(&h->keysLock);
    }
    ReleaseSRWLockShared(&hookLock);
}

void destroy(Hook *h)
{
    if (h->thread)
        CloseHandle(h->thread);
    if (h->ready)
        CloseHandle(h->ready);
    delete h;
}

} // namespace

extern "C" {

// The calling thread's last error says how it went: ERROR_SUCCESS with the
// hook set (or one set already), else why not.
void InstallHook(StrikeyWindow window)
{
    AcquireSRWLockExclusive(&hookLock);
    if (hook) {
        ReleaseSRWLockExclusive(&hookLock);
        SetLastError(ERROR_SUCCESS);
        return;
    }
    if (!window || !IsWindow(static_cast<HWND>(window))) {
        ReleaseSRWLockExclusive(&hookLock);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    auto *h = new Hook;
    h->window = static_cast<HWND>(window);
    h->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Published before the thread starts: its hook procedure reads it.
    hook = h;
    if (h->ready)
        h->thread = CreateThread(nullptr, 0, run, h, 0, &h->threadId);
    DWORD error = h->thread ? ERROR_SUCCESS : GetLastError();
    if (h->thread)
        WaitForSingleObject(h->ready, INFINITE);
    if (!h->thread || !h->installed) {
        if (h->thread) {
            WaitForSingleObject(h->thread, INFINITE);
            error = h->error;
        }
        // A failure always says so, whatever Windows left behind.
        if (error == ERROR_SUCCESS)
            error = ERROR_GEN_FAILURE;
        hook = nullptr;
        destroy(h);
    }
    ReleaseSRWLockExclusive(&hookLock);
    SetLastError(error);
}

void SetHotKeysMin(int count, const int *codes)
{
    setList(hotkey::Minimize, count, codes);
}

void SetHotKeysPL(int count, const int *codes)
{
    setList(hotkey::Lock, count, codes);
}

void SetHotKeysPLU(int count, const int *codes)
{
    setList(hotkey::Unlock, count, codes);
}

void ReleaseHook(void)
{
    AcquireSRWLockExclusive(&hookLock);
    Hook *h = hook;
    if (h) {
        // The thread unhooks before it ends; its procedure runs on that thread
        // only, so once it has ended nothing reads the state freed here.
        PostThreadMessageW(h->threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(h->thread, INFINITE);
        hook = nullptr;
        destroy(h);
    }
    ReleaseSRWLockExclusive(&hookLock);
}

} // extern "C"
