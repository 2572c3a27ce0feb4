#include "app/serverargument.h"
#include "fuzz/fuzzcheck.h"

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

void checkAccepted(const QString &server)
{
    FUZZ_CHECK(!server.isEmpty());
    for (const QChar c : server)
        FUZZ_CHECK(allowedInServer(c));
}

// One argument: a taken value is allow-listed and comes right after an "=" of
// an argument that holds "server"; a refused one leaves the server as it was.
void checkRule(const QString &argument)
{
    const QString before = QStringLiteral("before.example");
    QString server = before;
    if (applyServerArgument(argument, &server)) {
        checkAccepted(server);
        FUZZ_CHECK(argument.contains(QLatin1String("server")));
        const QString value = QLatin1Char('=') + server;
        FUZZ_CHECK(argument.contains(value));
    } else {
        FUZZ_CHECK(server == before);
    }
}

// A message as the running instance receives it from any process of the user.
void checkMessage(const QString &message)
{
    const QStringList pieces = handOffArguments(message);
    FUZZ_CHECK(pieces.join(QLatin1Char('|')) == message);
    QString last;
    for (const QString &piece : pieces) {
        FUZZ_CHECK(!piece.contains(QLatin1Char('|')));
        checkRule(piece);
        applyServerArgument(piece, &last);
    }
    const QString server = handOffServer(message);
    FUZZ_CHECK(server == last && server.isNull() == last.isNull());
    if (!server.isNull())
        checkAccepted(server);
}

// A forwarding start: argv as the bytes up to each zero, through the UTF-8
// framing of the local socket.
void checkHandOff(const QByteArray &data)
{
    QByteArrayList arguments = data.split('\0');
    QVector<char *> argv;
    QStringList expected;
    bool pipes = false;
    for (QByteArray &argument : arguments) {
        argv << argument.data();
        expected << QString::fromLatin1(argument);
        pipes = pipes || argument.contains('|');
    }
    const QString message = handOffMessage(argv.size(), argv.data());
    const QString received = QString::fromUtf8(message.toUtf8());
    FUZZ_CHECK(received == message);
    const QStringList pieces = handOffArguments(received);
    if (!pipes) {
        FUZZ_CHECK(pieces == expected);
        // The running instance takes the server the first start would have taken.
        QString first;
        for (const QString &argument : expected)
            applyServerArgument(argument, &first);
        FUZZ_CHECK(handOffServer(received) == first);
    }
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
