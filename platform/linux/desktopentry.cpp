#include "platform/desktopentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/files.h"
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString desktopExecArgument(const QString &argument)
{
    // Quoted only when it must be: the generic xdg-open reads an Exec line with
    // plain shell word splitting and cannot take quotes at all. A control
    // character must be: a bare value takes no escapes, and a reader drops a
    // carriage return before the line end.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%");
    const bool plain = !argument.isEmpty() && std::none_of(argument.cbegin(), argument.cend(), [](QChar c) {
        return reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (plain)
        return argument;

    QString quoted;
    quoted.reserve(argument.size() + 8);
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The string-value escapes come on top of the quoting (a literal backslash
    // ends up as four), and a field code must not be made up by accident.
    QString value = QStringLiteral("\"");
    for (const QChar c : qAsConst(quoted)) {
        switch (c.unicode()) {
        case '\\':
            value += QLatin1String("\\\\");
            break;
        case '\n':
            value += QLatin1String("\\n");
            break;
        case '\t':
            value += QLatin1String("\\t");
            break;
        case '\r':
            value += QLatin1String("\\r");
            break;
        case '%':
            value += QLatin1String("%%");
            break;
        default:
            value += c;
        }
    }
    return value + QLatin1Char('"');
}

namespace {

const char LinkHandlerId[] = "sorvant-traylet.desktop";
// The most of mimeapps.list and of an entry that is read: a list of
// associations is a few KiB; more is not a list of the player's.
constexpr qint64 MaxListBytes = 1024 * 1024;

// The program's own entries: read bounded to tell whether they changed, and
// written through a new file renamed over the name, so that whatever lies
// there (a link to another file, a FIFO) is replaced, never followed.
Result<> writeWhole(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Failure(QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath()));
    const Result<std::optional<QByteArray>> current = readRegularFile(path, MaxListBytes);
    if (current && current.value() == content)
        return {};
    return replaceFile(path, content);
}

// The plain name an installed copy is started by.
const char ProgramName[] = "sorvant-traylet";

} // namespace

QString packagedLauncher(const QString &programPath)
{
    const QFileInfo program(programPath);
    const QString launcher =
        program.absoluteDir().absoluteFilePath(QLatin1String("../share/applications/" TRAYLET_APP_ID ".desktop"));
    const Result<std::optional<QByteArray>> content = readRegularFile(launcher, MaxListBytes);
    if (!content || !content.value() || !content.value()->contains("x-scheme-handler/sorvant;"))
        return QString();
    // Only when the launcher's plain Exec name leads to this very program.
    const QString onPath = QStandardPaths::findExecutable(QLatin1String(ProgramName));
    if (onPath.isEmpty() || QFileInfo(onPath).canonicalFilePath() != program.canonicalFilePath())
        return QString();
    return QLatin1String(TRAYLET_APP_ID ".desktop");
}

QString autostartEntryPath(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/autostart/") + name
        + QLatin1String(".desktop");
}

QString autostartLabel()
{
    return QStringLiteral("Start at log-in :");
}

bool autostartEntryExists(const QString &name)
{
    return QFileInfo::exists(autostartEntryPath(name));
}

Result<> writeAutostartEntry(const QString &name, const QString &programPath)
{
    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Sorvant Traylet\n"
                                        "Comment=Sorvant account companion for Enemy Territory\n"
                                        "Exec=")
        // An installed copy by its plain name, so that the entry outlives a move of the prefix.
        + (packagedLauncher(programPath).isEmpty() ? desktopExecArgument(programPath) : QLatin1String(ProgramName))
        + QLatin1String("\n"
                        "Icon=sorvant-traylet\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n");
    return writeWhole(autostartEntryPath(name), entry.toUtf8());
}

QString linkHandlerEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/")
        + QLatin1String(LinkHandlerId);
}

QString mimeAppsListPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/mimeapps.list");
}

QByteArray withDefaultHandler(const QByteArray &content, const QByteArray &mimeType, const QByteArray &desktopId)
{
    const QByteArray entry = mimeType + '=' + desktopId + ';';
    QByteArrayList lines = content.split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    else if (content.isEmpty())
        lines.clear();
    const auto isDefaultsHeader = [](const QByteArray &line) { return line.trimmed() == "[Default Applications]"; };
    const int group = int(std::find_if(lines.cbegin(), lines.cend(), isDefaultsHeader) - lines.cbegin());
    QByteArrayList out;
    out.reserve(lines.size() + 3);
    if (group == lines.size()) {
        out = lines;
        if (!out.isEmpty() && !out.last().trimmed().isEmpty())
            out << QByteArray();
        out << "[Default Applications]" << entry;
        return out.join('\n') + '\n';
    }
    // Readers take a group named twice as one, and the last of a key named
    // twice: only one default for the type may be left in all of them. One
    // pass, each line copied once: a list of a million duplicates costs no
    // more than its reading.
    bool inGroup = false;
    bool placed = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i < group) {
            out << line;
            continue;
        }
        const int equals = line.indexOf('=');
        if (line.trimmed().startsWith('[')) {
            inGroup = isDefaultsHeader(line);
            out << line;
        } else if (!inGroup || equals <= 0 || line.left(equals).trimmed() != mimeType) {
            out << line;
        } else if (!placed) {
            out << entry;
            placed = true;
        }
    }
    if (!placed)
        out.insert(group + 1, entry);
    return out.join('\n') + '\n';
}

namespace {

// The generic xdg-open splits Exec at blanks and cannot take quotes: a path
// that needs quoting is reached through a symlink of plain characters.
QString linkHandlerProgram(const QString &programPath)
{
    if (desktopExecArgument(programPath) == programPath)
        return programPath;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + QLatin1String(ProgramFolder);
    const QString link = folder + QLatin1String("/sorvant-traylet");
    if (desktopExecArgument(link) != link || !makePrivateFolder(folder).ok())
        return programPath;
    // Made aside and renamed over the old one: the link is never missing.
    const QString fresh = link + QLatin1String(".new");
    QFile::remove(fresh);
    if (::symlink(QFile::encodeName(programPath).constData(), QFile::encodeName(fresh).constData()) != 0
        || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0) {
        QFile::remove(fresh);
        return programPath;
    }
    return link;
}

} // namespace

namespace {

Result<> makeDefaultLinkHandler(const QByteArray &desktopId)
{
    // The player's own list: a link (a dotfiles folder), a FIFO or a device
    // there, or a list too big to be one, is left as it is, and the caller says so.
    const QString path = mimeAppsListPath();
    const Result<std::optional<QByteArray>> read = readRegularFile(path, MaxListBytes);
    if (!read)
        return Failure(read.problem());
    const QByteArray content = read.value().value_or(QByteArray());
    struct stat status = {};
    const unsigned mode =
        ::stat(QFile::encodeName(path).constData(), &status) == 0 ? unsigned(status.st_mode & 07777) : 0644U;
    const QByteArray written = withDefaultHandler(content, "x-scheme-handler/sorvant", desktopId);
    if (read.value() && written == content)
        return {};
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Failure(QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath()));
    return replaceFile(path, written, mode);
}

} // namespace

QString desktopFileName(const QString &programPath)
{
    if (!packagedLauncher(programPath).isEmpty())
        return QStringLiteral(TRAYLET_APP_ID);
    return QFileInfo(QLatin1String(LinkHandlerId)).completeBaseName();
}

namespace {

// The icon of a copy that is not installed, copied where its entry can name
// it; the theme's name when it cannot be (the installed icon, if any).
QString ownIcon(const QString &iconResource)
{
    const QString themed = QLatin1String(ProgramName);
    QFile resource(iconResource);
    if (iconResource.isEmpty() || !resource.open(QIODevice::ReadOnly))
        return themed;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
        + QLatin1String(ProgramName) + QLatin1String(".png");
    // A line break or other control character in the path would end the entry's line.
    const bool plain = std::none_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x20; });
    if (!plain || !writeWhole(path, resource.readAll()))
        return themed;
    return path;
}

} // namespace

Result<> registerLinkScheme(const QString &programPath, const QString &iconResource)
{
    // An installed copy's own launcher handles the links: once the package is
    // removed, no entry of the user's is left pointing at a missing program.
    const QString launcher = packagedLauncher(programPath);
    if (!launcher.isEmpty()) {
        QFile::remove(linkHandlerEntryPath());
        return makeDefaultLinkHandler(launcher.toLatin1());
    }
    // %u alone, unquoted: the launcher passes the clicked link as one argument.
    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Sorvant Traylet\n"
                                        "Comment=Opens sorvant links: joins the game server they name\n"
                                        "Exec=")
        + desktopExecArgument(linkHandlerProgram(programPath))
        + QLatin1String(" %u\n"
                        "Icon=")
        + ownIcon(iconResource)
        + QLatin1String("\n"
                        "Terminal=false\n"
                        "NoDisplay=true\n"
                        "MimeType=x-scheme-handler/sorvant;\n");
    if (const Result<> written = writeWhole(linkHandlerEntryPath(), entry.toUtf8()); !written)
        return written;
    return makeDefaultLinkHandler(LinkHandlerId);
}

Result<> removeAutostartEntry(const QString &name)
{
    QFile entry(autostartEntryPath(name));
    if (!entry.remove())
        return Failure(QStringLiteral("cannot remove %1: %2").arg(entry.fileName(), entry.errorString()));
    return {};
}

} // namespace platform
