#include "fuzz/fuzzcheck.h"
#include "game/serverargument.h"

#include <QByteArrayList>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace {

// Written out again here rather than shared: the target checks the rule, it
// does not reuse it.
bool allowedInServer(QChar c)
{
    static const QString others = QStringLiteral(".-:/[]");
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || others.contains(c);
}

bool isDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return true;
}

// host[:port][/]: allow-listed, one "/" at most and only at the end, a port
// from 1 to 65535 after the last ":" of a host without brackets.
void checkAccepted(const QString &server)
{
    FUZZ_CHECK(!server.isEmpty());
    for (const QChar c : server)
        FUZZ_CHECK(allowedInServer(c));
    const int slash = server.indexOf(QLatin1Char('/'));
    FUZZ_CHECK(slash < 0 || slash == server.size() - 1);
    const QString address = slash < 0 ? server : server.left(slash);
    FUZZ_CHECK(!address.isEmpty() && !address.contains(QLatin1String("..")));
    if (!address.startsWith(QLatin1Char('['))) {
        FUZZ_CHECK(address.count(QLatin1Char(':')) <= 1);
        const int colon = address.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            const QString port = address.mid(colon + 1);
            FUZZ_CHECK(isDecimal(port) && port.size() <= 5 && port.toInt() >= 1 && port.toInt() <= 65535);
        }
    }
}

// One argument: a taken value is allow-listed and comes right after a
// "server=" that starts a word; a refused one leaves the server as it was.
void checkRule(const QString &argument)
{
    const Result<QString> taken = serverArgument(argument);
    if (taken) {
        const QString server = taken.value();
        checkAccepted(server);
        const QString parameter = QLatin1String("server=") + server;
        int at = argument.indexOf(parameter);
        bool startsWord = false;
        for (; at >= 0 && !startsWord; at = argument.indexOf(parameter, at + 1)) {
            const QChar before = at > 0 ? argument.at(at - 1) : QChar();
            startsWord =
                at == 0 || (!(allowedInServer(before) && before.isLetterOrNumber()) && before != QLatin1Char('_'));
        }
        FUZZ_CHECK(startsWord);
    } else {
        FUZZ_CHECK(!taken.problem().isEmpty());
    }
}

// A message as the running instance receives it from any process of the user.
void checkMessage(const QString &message)
{
    const QStringList pieces = handOffArguments(message);
    FUZZ_CHECK(pieces.size() == message.count(QLatin1Char('|')) + 1);
    QString last;
    for (const QString &piece : pieces) {
        checkRule(piece);
        if (const Result<QString> taken = serverArgument(piece))
            last = taken.value();
    }
    const StartRequest request = startRequest(pieces);
    const QString &server = request.server;
    if (const std::optional<QString> link = linkInArguments(pieces.mid(1))) {
        // A link is followed whole or not at all, and only a plain one.
        FUZZ_CHECK(server.isNull() != request.linkRefusal.isEmpty());
        if (!server.isNull()) {
            FUZZ_CHECK(plainLink(*link).ok() && serverArgument(*link).value() == server);
            FUZZ_CHECK(!link->contains(QLatin1Char('"')) && !link->contains(QLatin1Char(' ')));
        }
    } else {
        FUZZ_CHECK(server == last && server.isNull() == last.isNull() && request.linkRefusal.isEmpty());
    }
    if (!server.isNull())
        checkAccepted(server);
    // A Windows command line: a link found there is all that follows the program.
    if (const std::optional<QString> link = linkInCommandLine(message))
        FUZZ_CHECK(link->startsWith(QLatin1String("sorvant:"), Qt::CaseInsensitive) && message.contains(*link));
}

// A forwarding start: argv as the bytes up to each zero, through the UTF-8
// framing of the local socket.
void checkHandOff(const QByteArray &data)
{
    QByteArrayList arguments = data.split('\0');
    QVector<char *> argv;
    QStringList expected;
    for (QByteArray &argument : arguments) {
        argv << argument.data();
        expected << QString::fromLatin1(argument);
    }
    const QString message = handOffMessage(argv.size(), argv.data());
    const QString received = QString::fromUtf8(message.toUtf8());
    FUZZ_CHECK(received == message);
    // Every argument arrives whole, "|" or not, and the running instance takes
    // the server the first start would have taken.
    FUZZ_CHECK(handOffArguments(received) == expected);
    const StartRequest atStart = startRequest(expected);
    const StartRequest handedOff = startRequest(handOffArguments(received));
    FUZZ_CHECK(handedOff.server == atStart.server && handedOff.linkRefusal == atStart.linkRefusal);
    checkMessage(received);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    checkMessage(QString::fromUtf8(bytes));
    checkHandOff(bytes);
    return 0;
}
