/*
 * Gathers from Windows the facts that decide which copy of a configuration file the game reads.
 * fileGameReads leads: it makes the path absolute, compares it with the shell's protected folders,
 * and only then opens the game's image and the registry. The decision itself and the twin's path
 * come from isVirtualised and virtualStoreTwin. Whatever cannot be found out leaves the
 * configuration file's own path as the answer.
 */
#include "game/virtualstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <shlobj.h>

namespace {

LPCWSTR native(const QString &path)
{
    // Points into path's buffer: valid only while that string lives unchanged.
    return reinterpret_cast<LPCWSTR>(path.utf16());
}

QString absoluteNative(const QString &path)
{
    // A relative path is resolved against the current folder.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// From the shell, not from the environment, which a parent may have changed.
QString knownFolder(REFKNOWNFOLDERID id)
{
    // DONT_VERIFY gives the path even if the folder does not exist. The buffer belongs to the
    // caller and is freed whether or not the call succeeded; CoTaskMemFree accepts null.
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    const QString folder = SUCCEEDED(found) ? QString::fromWCharArray(path) : QString();
    CoTaskMemFree(path);
    return folder;
}

} // namespace

QStringList protectedFolders()
{
    QStringList folders;
    for (const KNOWNFOLDERID &id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows}) {
        const QString folder = knownFolder(id);
        if (!folder.isEmpty())
            folders << folder;
    }
    return folders;
}

Result<GameImage> readGameImage(const QString &program)
{
    const QString path = absoluteNative(program);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    // Only the headers are read here; the resources come from the mapping below.
    const ImageMachine machine = imageMachine(file.read(ImageHeadBytes));
    file.close();
    if (machine == ImageMachine::NotAnImage)
        return Failure(QStringLiteral("%1 is not a Windows program").arg(path));

    GameImage image;
    image.x86 = machine == ImageMachine::X86;
    // Mapped for its resources only: nothing of the game runs, and a 32-bit
    // image maps into this 64-bit process.
    const HMODULE module =
        LoadLibraryExW(native(path), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return Failure(QStringLiteral("the resources of %1 cannot be read (error %2)").arg(path).arg(GetLastError()));
    // The manifest Windows reads when it starts a program: RT_MANIFEST number 1.
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    // A program without a manifest is no failure: data stays null and requestsExecutionLevel stays
    // false.
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void *data = loaded ? LockResource(loaded) : nullptr;
    // data points into the mapped module, so the manifest must be parsed before FreeLibrary unmaps
    // it.
    if (data)
        image.requestsExecutionLevel = manifestRequestsExecutionLevel(
            QByteArray(static_cast<const char *>(data), int(SizeofResource(module, found))));
    FreeLibrary(module);
    return image;
}

QStringList readCompatLayers(const QString &program)
{
    // The value's name is the program's full path, as Explorer's "Compatibility" tab writes it.
    const QString name = absoluteNative(program);
    const wchar_t key[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    // HKLM keeps separate 64-bit and 32-bit views of Software, so each is asked for by its flag;
    // HKCU needs none.
    const struct {
        HKEY root;
        REGSAM view;
    } places[] = {{HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};

    QStringList layers;
    for (const auto &place : places) {
        HKEY opened = nullptr;
        // A missing key is normal and only skips this place.
        if (RegOpenKeyExW(place.root, key, 0, KEY_QUERY_VALUE | place.view, &opened) != ERROR_SUCCESS)
            continue;
        DWORD size = 0;
        // The first call asks only for the size in bytes, the second fills a buffer of that size.
        // Values that are not plain strings, and those above 64 KiB, are left out.
        if (RegGetValueW(opened, nullptr, native(name), RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS
            && size > 0 && size <= 64 * 1024) {
            QString value(int(size / sizeof(wchar_t)), QChar());
            if (RegGetValueW(opened, nullptr, native(name), RRF_RT_REG_SZ, nullptr, value.data(), &size)
                == ERROR_SUCCESS) {
                // size now holds the bytes really written, and a wchar_t takes two: "RUNASADMIN"
                // needs 22 bytes, so 11 characters, and the loop below removes the null to leave
                // 10.
                value.truncate(int(size / sizeof(wchar_t)));
                // The count holds the closing null.
                while (value.endsWith(QChar()))
                    value.chop(1);
                layers << value;
            }
        }
        // Reached for every key that was opened, whether or not it held the value.
        RegCloseKey(opened);
    }
    return layers;
}

QString fileGameReads(const QString &configFile, const QString &gameProgram)
{
    if (configFile.isEmpty())
        return {};
    VirtualisationFacts facts;
    facts.path = absoluteNative(configFile);
    facts.protectedFolders = protectedFolders();
    // The game's image and flags are read only for a file where they matter.
    if (gameProgram.isEmpty() || !liesUnderAny(facts.path, facts.protectedFolders))
        return facts.path;
    // An image that cannot be read gives no ground for a redirect, so the problem is not reported.
    const Result<GameImage> image = readGameImage(gameProgram);
    if (!image)
        return facts.path;
    facts.game = image.value();
    facts.compatLayers = readCompatLayers(gameProgram);
    if (!isVirtualised(facts))
        return facts.path;
    // The twin is returned without a check that it exists, so a caller must be ready for a missing
    // file. It is empty when the local data folder is unknown.
    const QString twin = virtualStoreTwin(facts.path, knownFolder(FOLDERID_LocalAppData));
    return twin.isEmpty() ? facts.path : twin;
}
