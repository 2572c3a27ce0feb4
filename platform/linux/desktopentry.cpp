#include "platform/desktopentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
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

bool writeWhole(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}

// The plain name an installed copy is started by.
const char ProgramName[] = "sorvant-traylet";

} // namespace

QString packagedLauncher(const QString &programPath)
{
    const QFileInfo program(programPath);
    const QString launcher =
        program.absoluteDir().absoluteFilePath(QLatin1String("../share/applications/" TRAYLET_APP_ID ".desktop"));
    QFile file(launcher);
    if (!file.open(QIODevice::ReadOnly) || !file.read(64 * 1024).contains("x-scheme-handler/sorvant;"))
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

bool autostartEntryExists(const QString &name)
{
    return QFileInfo::exists(autostartEntryPath(name));
}

bool writeAutostartEntry(const QString &name, const QString &programPath)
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
    int group = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed() == "[Default Applications]") {
            group = i;
            break;
        }
    }
    if (group < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QByteArray();
        lines << "[Default Applications]" << entry;
    } else {
        // Readers take a group named twice as one, and the last of a key named
        // twice: only one default for the type may be left in all of them.
        bool inGroup = false;
        bool replaced = false;
        for (int i = group; i < lines.size();) {
            const QByteArray line = lines.at(i);
            const int equals = line.indexOf('=');
            if (line.trimmed().startsWith('[')) {
                inGroup = line.trimmed() == "[Default Applications]";
                ++i;
            } else if (!inGroup || equals <= 0 || line.left(equals).trimmed() != mimeType) {
                ++i;
            } else if (!replaced) {
                lines[i++] = entry;
                replaced = true;
            } else {
                lines.removeAt(i);
            }
        }
        if (!replaced)
            lines.insert(group + 1, entry);
    }
    return lines.join('\n') + '\n';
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
    if (desktopExecArgument(link) != link || !makePrivateFolder(folder))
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

bool makeDefaultLinkHandler(const QByteArray &desktopId)
{
    QFile list(mimeAppsListPath());
    const QByteArray content = list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
    list.close();
    return writeWhole(mimeAppsListPath(), withDefaultHandler(content, "x-scheme-handler/sorvant", desktopId));
}

} // namespace

bool registerLinkScheme(const QString &programPath)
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
                        "Icon=sorvant-traylet\n"
                        "Terminal=false\n"
                        "NoDisplay=true\n"
                        "MimeType=x-scheme-handler/sorvant;\n");
    return writeWhole(linkHandlerEntryPath(), entry.toUtf8()) && makeDefaultLinkHandler(LinkHandlerId);
}

bool removeAutostartEntry(const QString &name)
{
    return QFile::remove(autostartEntryPath(name));
}

} // namespace platform
