/*
 * Quotes a program path for the Exec key of a desktop entry and keeps the autostart entry that
 * starts the program at log-in. Checking, writing and removing the entry all go through
 * autostartEntryPath(), so they meet at the same file only when given the same name. The written
 * Exec line gets its path from desktopExecArgument(), which escapes it in two passes.
 */
#include "platform/desktopentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

QString desktopExecArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 8);
    // The quoting layer comes first: a$b becomes a\$b here, and the second loop doubles that
    // backslash to give "a\\$b".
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
    const QString path = autostartEntryPath(name);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The text goes to a temporary file that takes the name in commit(), so a failure leaves an
    // earlier entry untouched. commit() also fails after a failed write(), so its result covers
    // both.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Sorvant Traylet\n"
                                        "Comment=Sorvant account companion for Enemy Territory\n"
                                        "Exec=")
        + desktopExecArgument(programPath)
        + QLatin1String("\n"
                        "Icon=sorvant-traylet\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n");
    file.write(entry.toUtf8());
    return file.commit();
}

bool removeAutostartEntry(const QString &name)
{
    // Also false when there was no entry to remove.
    return QFile::remove(autostartEntryPath(name));
}

} // namespace platform
