/*
 * Prepares what a launch needs: an argument list that joins one server, and console binds in the
 * game's configuration folder. The binds go into a file of their own, and the configuration gets a
 * line that executes it. False can come after the binds file is written.
 */
#include "app/gamelaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const char BindsFileContent[] = "//Sorvant binds\n"
                                "seta sorvant_lock \"echo ^2Your account is locked.\"\n"
                                "seta sorvant_unlock \"echo ^2Your account is unlocked.\"\n"
                                "bind * \"vstr sorvant_lock\" \n"
                                "bind KP_SLASH \"vstr sorvant_unlock\"";

const char ExecAddition[] = "\n//Execute sorvant binds, please do not remove\nexec Sorvant.cfg";

QStringList serverArguments(const QStringList &userArguments, const QString &server)
{
    QStringList out;
    // True while the word after a +connect is still to be dropped: "+set a 1 +connect old" with
    // server "new" becomes "+set a 1 +connect new".
    bool skip = false;
    for (const QString &argument : userArguments) {
        if (argument == QLatin1String("+connect"))
            skip = true;
        else if (skip)
            skip = false;
        else
            out << argument;
    }
    return out << QStringLiteral("+connect") << server;
}

bool writeBindsFiles(const QString &configFile)
{
    if (configFile.isEmpty())
        return false;
    const QFileInfo config(configFile);
    const QString folder = config.absolutePath();
    if (!QFileInfo(folder).isDir())
        return false;
    // The console finds the binds file relative to the configuration's folder.
    QDir::setCurrent(folder);

    // QSaveFile replaces the old file only at commit, so a failed write leaves it whole.
    QSaveFile binds(folder + QLatin1String("/Sorvant.cfg"));
    if (!binds.open(QIODevice::WriteOnly))
        return false;
    binds.write(BindsFileContent, qstrlen(BindsFileContent));
    if (!binds.commit())
        return false;

    QFile file(config.absoluteFilePath());
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // One mention is enough, so repeated calls don't add the line again.
    if (file.readAll().contains("Sorvant.cfg"))
        return true;
    // Appended at the end: what the file held before stays byte for byte.
    file.seek(file.size());
    const qint64 length = qint64(qstrlen(ExecAddition));
    return file.write(ExecAddition, length) == length && file.flush();
}
