/*
 * Holds the console script and the two steps both systems' writers share: making the
 * configuration's folder current before anything is written, and scanning the configuration's
 * bytes to decide whether the exec line must still be appended. The scan cuts the bytes into
 * lines, then each line into words. Nothing here writes to disk; the only state changed is the
 * current folder, which belongs to the whole process.
 */
#include "game/bindsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

const char BindsFileContent[] = "//Sorvant binds\n"
                                "seta sorvant_lock \"echo ^2Your account is locked.\"\n"
                                "seta sorvant_unlock \"echo ^2Your account is unlocked.\"\n"
                                "bind * \"vstr sorvant_lock\" \n"
                                // Keypad multiply: "*" on ET 2.60b, KP_STAR on SDL engines; each
                                // ignores the binding of the key it never produces.
                                "bind KP_STAR \"vstr sorvant_lock\"\n"
                                "bind KP_SLASH \"vstr sorvant_unlock\"";

Result<QString> enterConfigFolder(const QString &configFile)
{
    if (configFile.isEmpty())
        return Failure(QStringLiteral("no configuration file is set"));
    const QString folder = QFileInfo(configFile).absolutePath();
    if (!QFileInfo(folder).isDir())
        return Failure(QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    QDir::setCurrent(folder);
    return folder;
}

namespace {

// The console's own reading of a line: "//" outside quotes starts a comment,
// blanks separate words, quotes group them.
QList<QByteArray> consoleWords(const QByteArray &line)
{
    QList<QByteArray> words;
    QByteArray word;
    bool quoted = false, inWord = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (!quoted && c == '/' && i + 1 < line.size() && line.at(i + 1) == '/')
            break;
        if (c == '"') {
            quoted = !quoted;
            // A quote alone opens a word, so exec "" Sorvant.cfg has three words and does not
            // match.
            inWord = true;
        } else if (!quoted && uchar(c) <= ' ') {
            // The carriage return of a CR LF line end counts as a blank; the cast keeps bytes
            // above 127 in words where char is signed.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // In exec Sorvant.cfg//x the comment ends the loop with Sorvant.cfg still pending.
    if (inWord)
        words << word;
    return words;
}

} // namespace

bool runsBindsFile(const QByteArray &config)
{
    for (const QByteArray &line : config.split('\n')) {
        const QList<QByteArray> words = consoleWords(line);
        if (words.size() == 2 && words.at(0).toLower() == "exec" && words.at(1).toLower() == "sorvant.cfg")
            return true;
    }
    return false;
}
