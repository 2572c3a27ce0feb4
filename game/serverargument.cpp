/*
 * Finds the server a start should join, in a link or in plain arguments, and carries arguments
 * between processes as one text. A sender joins its arguments with handOffMessage;
 * handOffArguments takes them apart, and startRequest reads the result just as it reads a start's
 * own arguments. There a link decides alone: it must pass plainLink and then serverArgument, and a
 * failure becomes the refusal text. Without a link, each argument is tried. serverArguments
 * finally puts the chosen server into the game's arguments. The functions share no changing state.
 */
#include "game/serverargument.h"

#include <QHostAddress>

#include <algorithm>

namespace {

const QLatin1String ServerKey("server=");
const QLatin1String LinkScheme("sorvant:");

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept digits of other scripts, which an address must not hold.
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isWordCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || isAsciiDigit(c) || u == '_';
}

bool isPort(const QString &text)
{
    // Five digits at most, so toInt cannot overflow; 99999 gets this far and fails the range
    // check.
    if (text.isEmpty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isAsciiDigit))
        return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

bool isIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        // The length is checked before toInt, so the number stays small; 256 fails on its value,
        // an empty part as in "1..2.3" on its length.
        return !part.isEmpty() && part.size() <= 3 && std::all_of(part.begin(), part.end(), isAsciiDigit)
            && part.toInt() <= 255;
    });
}

bool isLabel(const QString &label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
        return false;
    // The underscore counts as a word character for the "server=" search but is not allowed in a
    // host name, so it is taken out here.
    return std::all_of(label.begin(), label.end(),
                       [](QChar c) { return (isWordCharacter(c) && c != QLatin1Char('_')) || c == QLatin1Char('-'); });
}

bool isHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    // Digits and dots alone are an address, never a name.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return isAsciiDigit(c) || c == QLatin1Char('.'); }))
        return isIpv4(text);
    const QStringList labels = text.split(QLatin1Char('.'));
    // An empty label fails, so "a..b" and a name ending in a dot are refused.
    return std::all_of(labels.begin(), labels.end(), isLabel);
}

bool isIpv6Literal(const QString &text)
{
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        const ushort u = c.unicode();
        return isAsciiDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' || u == '.';
    });
    QHostAddress address;
    return plain && address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// host[:port], the host a name, an IPv4 address or a bracketed IPv6 one, and
// at most one "/" at the end as links carry it.
bool isServerAddress(QString value)
{
    if (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // Brackets keep the address's own colons apart from the port's: "[::1]:27960" gives "::1" and
    // the rest ":27960". After the bracket only nothing or a port may follow.
    if (value.startsWith(QLatin1Char('['))) {
        const int close = value.indexOf(QLatin1Char(']'));
        if (close < 0 || !isIpv6Literal(value.mid(1, close - 1)))
            return false;
        const QString rest = value.mid(close + 1);
        return rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && isPort(rest.mid(1)));
    }
    const int colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return isHostName(value);
    // The first colon splits, so an IPv6 address without brackets fails: "::1" leaves an empty
    // host.
    return isHostName(value.left(colon)) && isPort(value.mid(colon + 1));
}

// Only "|" splits a message: "%" and "|" inside an argument travel escaped.
QString escapeArgument(QString argument)
{
    // "%" must be replaced first, or the "%" of a new "%7C" would be escaped again. "a|b%" becomes
    // "a%7Cb%25".
    return argument.replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('|'), QLatin1String("%7C"));
}

QString unescapeArgument(const QString &piece)
{
    if (!piece.contains(QLatin1Char('%')))
        return piece;
    QString out;
    out.reserve(piece.size());
    // One pass from left to right, so that a decoded "%" never starts another code: "%257C" gives
    // "%7C", not "|". Any other use of "%" stays as it is.
    for (int i = 0; i < piece.size(); ++i) {
        const QStringView code = QStringView(piece).mid(i + 1, 2);
        if (piece.at(i) == QLatin1Char('%') && code == QLatin1String("25")) {
            out += QLatin1Char('%');
            i += 2;
        } else if (piece.at(i) == QLatin1Char('%') && code == QLatin1String("7C")) {
            out += QLatin1Char('|');
            i += 2;
        } else {
            out += piece.at(i);
        }
    }
    return out;
}

} // namespace

Result<QString> serverArgument(const QString &argument)
{
    // The first "server=" that starts a word: "observer=" or "xserver=" is no server parameter.
    int at = -1;
    // Each rejected match moves the search on by one character, so "xserver=a server=b" goes on to
    // the second one.
    for (int from = 0;; from = at + 1) {
        at = argument.indexOf(ServerKey, from);
        if (at < 0)
            return Failure(QStringLiteral("no server parameter"));
        if (at == 0 || !isWordCharacter(argument.at(at - 1)))
            break;
    }
    const int start = at + ServerKey.size();
    // Without a further "=", end is -1 and mid takes all that is left.
    const int end = argument.indexOf(QLatin1Char('='), start);
    const QString candidate = argument.mid(start, end < 0 ? -1 : end - start);
    if (!isServerAddress(candidate))
        return Failure(QStringLiteral("the server %1 is not host[:port]").arg(candidate));
    return candidate;
}

QString handOffMessage(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    return handOffMessage(arguments);
}

QString handOffMessage(const QStringList &arguments)
{
    QStringList escaped;
    escaped.reserve(arguments.size());
    for (const QString &argument : arguments)
        escaped << escapeArgument(argument);
    return escaped.join(QLatin1Char('|'));
}

std::optional<QString> linkInArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        const QString link = argument.startsWith(QLatin1Char('-')) ? argument.mid(1) : argument;
        if (link.startsWith(LinkScheme, Qt::CaseInsensitive))
            return link;
    }
    // Nothing found is no error: startRequest then looks at the plain arguments.
    return std::nullopt;
}

std::optional<QString> linkInCommandLine(const QString &commandLine)
{
    // The program's name as Windows reads it: a quote only groups, no escapes.
    int at = 0;
    // An opening quote that is never closed makes the whole line the program's name, and no link
    // is left.
    if (commandLine.startsWith(QLatin1Char('"'))) {
        at = commandLine.indexOf(QLatin1Char('"'), 1);
        at = at < 0 ? int(commandLine.size()) : at + 1;
    } else {
        while (at < commandLine.size() && commandLine.at(at) != QLatin1Char(' ')
               && commandLine.at(at) != QLatin1Char('\t'))
            ++at;
    }
    QString rest = commandLine.mid(at).trimmed();
    // The outer quotes go before the "-", which stands inside them: "-sorvant:server=h" in quotes
    // becomes sorvant:server=h. Inner quotes stay in the result, where plainLink refuses them.
    if (rest.startsWith(QLatin1Char('"'))) {
        rest.remove(0, 1);
        if (rest.endsWith(QLatin1Char('"')))
            rest.chop(1);
    }
    if (rest.startsWith(QLatin1Char('-')))
        rest.remove(0, 1);
    if (!rest.startsWith(LinkScheme, Qt::CaseInsensitive))
        return std::nullopt;
    return rest;
}

Result<> plainLink(const QString &link)
{
    const bool plain = std::none_of(link.begin(), link.end(), [](QChar c) {
        return c == QLatin1Char('"') || c.isSpace() || c.category() == QChar::Other_Control;
    });
    if (!plain)
        return Failure(QStringLiteral("it holds a double quote, a blank or a control character"));
    return {};
}

QStringList handOffArguments(const QString &message)
{
    // Split before unescaping, so that a "|" inside an argument divides nothing. Empty pieces are
    // kept, since an empty argument still counts and the program's name must stay first.
    QStringList arguments = message.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (QString &argument : arguments)
        argument = unescapeArgument(argument);
    return arguments;
}

StartRequest startRequest(const QStringList &arguments)
{
    StartRequest request;
    if (const std::optional<QString> link = linkInArguments(arguments.mid(1))) {
        // A link that names no server it may join is said, never half followed.
        const Result<> plain = plainLink(*link);
        // serverArgument runs only on a plain link; otherwise plainLink's problem is passed on as
        // the refusal.
        const Result<QString> taken = plain ? serverArgument(*link) : Result<QString>(Failure(plain.problem()));
        if (taken)
            request.server = taken.value();
        else
            request.linkRefusal = taken.problem();
        return request;
    }
    // An argument that names no server is no failure: most name none.
    for (const QString &argument : arguments) {
        // A later match overwrites an earlier one, so the last accepted server wins.
        if (const Result<QString> taken = serverArgument(argument))
            request.server = taken.value();
    }
    return request;
}

QStringList serverArguments(const QStringList &userArguments, const QString &server)
{
    // With "+set a +connect old" and the server new, the result is "+set a +connect new". A
    // "+connect" at the very end, with nothing after it, is dropped too.
    QStringList out;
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
