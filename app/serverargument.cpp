/*
 * Picks a server address out of program arguments, one at a time or from a single text that
 * carries a whole argument list between two starts. Each accepted value overwrites the caller's
 * string, while a refused one leaves it alone.
 */
#include "app/serverargument.h"

#include <algorithm>

namespace {

bool isAllowed(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-'
        || u == ':' || u == '/' || u == '[' || u == ']';
}

} // namespace

bool applyServerArgument(const QString &argument, QString *server)
{
    if (!argument.contains(QLatin1String("server")))
        return false;
    const QStringList pieces = argument.split(QLatin1Char('='), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return false;
    // Text after a second "=" is dropped: "server=host:27960=x" gives "host:27960". The empty test
    // is needed because all_of holds for an empty range.
    const QString &candidate = pieces.at(1);
    if (candidate.isEmpty() || !std::all_of(candidate.begin(), candidate.end(), isAllowed))
        return false;
    *server = candidate;
    return true;
}

QString handOffMessage(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    return arguments.join(QLatin1Char('|'));
}

QStringList handOffArguments(const QString &message)
{
    return message.split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

QString handOffServer(const QString &message)
{
    QString server;
    for (const QString &piece : handOffArguments(message))
        applyServerArgument(piece, &server);
    return server;
}
