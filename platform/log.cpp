/*
 * Prints the program's own log category to stderr with a prefix and passes other categories to the
 * handler that was installed before.
 */
#include "platform/log.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcTraylet, "sorvant-traylet", QtInfoMsg)

namespace platform {

namespace {

QtMessageHandler qtHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, lcTraylet().categoryName()) != 0) {
        if (qtHandler)
            qtHandler(type, context, message);
        return;
    }
    // One write per line: lines of two threads never mix.
    const QByteArray line = QByteArrayLiteral("sorvant-traylet: ") + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void installMessageHandler()
{
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // On a second install the previous handler is handleMessage itself; keeping it would make
    // other categories' messages recurse without end.
    if (previous != handleMessage)
        qtHandler = previous;
}

} // namespace platform
