/* A stand-in Windows game: records how it was started beside itself, in
 * UTF-8, then shows a window titled "Enemy Territory" that takes the focus,
 * as the game does, until a file named "quit" appears beside it. */
#include <windows.h>
#include <shellapi.h>

/* Leaves a record of its start in launch.txt, then keeps a window open until a file named quit
   turns up in the executable's folder. The record is finished before the window is created, so
   whoever sees the window can read it. The path in this variable must be filled in before the
   timer starts, because the window procedure checks it on each tick. */
static wchar_t quit[MAX_PATH + 32];

/* DestroyWindow sends WM_DESTROY back to this procedure, which posts the quit message that ends
   the loop in main. */
static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && GetFileAttributesW(quit) != INVALID_FILE_ATTRIBUTES)
        DestroyWindow(window);
    else if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

static void writeUtf8(HANDLE file, const wchar_t *text)
{
    char buffer[4 * MAX_PATH * 8];
    /* Length -1 converts the terminating NUL as well, so "ab" gives 3 and 2 bytes are written. An
       empty text gives 1 and a failed conversion 0; both write nothing. */
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    DWORD written = 0;
    if (length > 1)
        WriteFile(file, buffer, (DWORD)(length - 1), &written, NULL);
}

int main(void)
{
    wchar_t folder[MAX_PATH], path[MAX_PATH + 32], cwd[MAX_PATH];
    const DWORD size = GetModuleFileNameW(NULL, folder, MAX_PATH);
    /* A result of MAX_PATH means the path was cut short, and the folder taken from it would be
       wrong. */
    if (size == 0 || size >= MAX_PATH)
        return 2;
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (!slash)
        return 2;
    *slash = 0;
    GetCurrentDirectoryW(MAX_PATH, cwd);

    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    /* Written under another name and renamed when complete, so a reader polling for launch.txt
       does not catch half a record. */
    wsprintfW(path, L"%s\\launch.tmp", folder);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    /* Line 1: the working folder; line 2: the raw command line; then each argument in brackets. */
    writeUtf8(file, cwd);
    writeUtf8(file, L"\n");
    writeUtf8(file, GetCommandLineW());
    writeUtf8(file, L"\n");
    for (int i = 0; arguments && i < count; ++i) {
        writeUtf8(file, L"[");
        writeUtf8(file, arguments[i]);
        writeUtf8(file, L"]\n");
    }
    /* The file is open without sharing, so it must be closed before it can be renamed. MoveFileW
       does not replace an existing launch.txt: the old one has to be gone before the start. */
    CloseHandle(file);
    wchar_t done[MAX_PATH + 32];
    wsprintfW(done, L"%s\\launch.txt", folder);
    MoveFileW(path, done);

    wsprintfW(quit, L"%s\\quit", folder);
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"EnemyTerritoryStandIn";
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(windowClass.lpszClassName, L"Enemy Territory", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                640, 480, NULL, NULL, windowClass.hInstance, NULL);
    if (!window)
        return 2;
    SetForegroundWindow(window);
    SetTimer(window, 1, 50, NULL);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
