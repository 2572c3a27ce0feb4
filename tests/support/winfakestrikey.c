/* A stand-in for Strikey.dll with the same five exports, for the program's
 * side of the hook on Windows: InstallHook writes the title of the window it
 * was handed to "window.txt" beside the module; each SetHotKeys call appends
 * its list to "lists.txt"; a file "post-<message>" appearing beside the module
 * makes it post that message to the window (and goes); ReleaseHook writes
 * "released.txt". */
#include <windows.h>

static HWND target;
static HANDLE thread;
static volatile LONG stopping;
static wchar_t folder[MAX_PATH];

static void path(wchar_t *out, const wchar_t *name)
{
    wsprintfW(out, L"%s\\%s", folder, name);
}

static void writeLine(const wchar_t *name, const char *text, BOOL append)
{
    wchar_t file[MAX_PATH + 32];
    path(file, name);
    HANDLE handle = CreateFileW(file, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(handle, text, lstrlenA(text), &written, NULL);
    CloseHandle(handle);
}

static DWORD WINAPI watch(LPVOID unused)
{
    (void)unused;
    while (!InterlockedCompareExchange(&stopping, 0, 0)) {
        for (UINT message = 1690; message <= 1692; ++message) {
            wchar_t name[32], file[MAX_PATH + 32];
            wsprintfW(name, L"post-%u", message);
            path(file, name);
            if (DeleteFileW(file))
                PostMessageW(target, message, 0, 0);
        }
        Sleep(50);
    }
    return 0;
}

static void lists(const char *name, int count, const int *codes)
{
    char line[512];
    int length = wsprintfA(line, "%s", name);
    for (int i = 0; i < count && length < 480; ++i)
        length += wsprintfA(line + length, " %d", codes[i]);
    lstrcatA(line, "\n");
    writeLine(L"lists.txt", line, TRUE);
}

__declspec(dllexport) void InstallHook(HWND window)
{
    HMODULE self = NULL;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCWSTR)(void *)InstallHook, &self);
    GetModuleFileNameW(self, folder, MAX_PATH);
    wchar_t *slash = folder + lstrlenW(folder);
    while (slash > folder && *slash != L'\\')
        --slash;
    *slash = 0;
    target = window;
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    char text[1024];
    WideCharToMultiByte(CP_UTF8, 0, title, -1, text, sizeof text, NULL, NULL);
    writeLine(L"window.txt", text, FALSE);
    thread = CreateThread(NULL, 0, watch, NULL, 0, NULL);
}

__declspec(dllexport) void SetHotKeysMin(int count, const int *codes)
{
    lists("Minimize", count, codes);
}

__declspec(dllexport) void SetHotKeysPL(int count, const int *codes)
{
    lists("Lock", count, codes);
}

__declspec(dllexport) void SetHotKeysPLU(int count, const int *codes)
{
    lists("Unlock", count, codes);
}

__declspec(dllexport) void ReleaseHook(void)
{
    InterlockedExchange(&stopping, 1);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = NULL;
    }
    writeLine(L"released.txt", "released\n", FALSE);
}
