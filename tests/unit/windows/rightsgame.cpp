// A stand-in game for starts with rights: writes its working folder and
// arguments beside itself ("launch.txt", one per line, UTF-8), then ends with
// the code its first argument names, or once a file "quit" appears beside it.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

static void writeUtf8(HANDLE file, const std::wstring &text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), length, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t module[MAX_PATH];
    if (GetModuleFileNameW(nullptr, module, MAX_PATH) == 0)
        return 2;
    std::wstring folder(module);
    folder.erase(folder.rfind(L'\\'));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);

    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring text = std::wstring(current) + L"\n";
    for (int i = 1; i < count; ++i)
        text += std::wstring(arguments[i]) + L"\n";
    const std::wstring partial = folder + L"\\launch.tmp";
    HANDLE file =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    writeUtf8(file, text);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), (folder + L"\\launch.txt").c_str(), MOVEFILE_REPLACE_EXISTING);

    if (count > 1 && std::wcsncmp(arguments[1], L"exit=", 5) == 0)
        return _wtoi(arguments[1] + 5);
    const std::wstring quit = folder + L"\\quit";
    while (GetFileAttributesW(quit.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    return 0;
}
