#ifndef SERVERARGUMENT_H
#define SERVERARGUMENT_H

#include "platform/result.h"

#include <QString>
#include <QStringList>

// Applies the server-argument rule to one argument text: the value of its
// first "server=" parameter (the word whole, case-sensitive), up to the next
// "=" or the end, is taken when it is host[:port] with an optional "/" at the
// end: a host name, an IPv4 address or a bracketed IPv6 address, a port from
// 1 to 65535. The taken value; a failure says why none is taken (the pending
// server then stays as it is).
Result<QString> serverArgument(const QString &argument);

// The game's arguments for a server link: the user's arguments without any
// "+connect" and the element after it, then "+connect" and the server.
QStringList serverArguments(const QStringList &userArguments, const QString &server);

// All arguments, argv[0] included, each read as Latin-1, joined with "|"; a
// "%" or "|" inside an argument is sent as "%25" or "%7C".
QString handOffMessage(int argc, char **argv);

// The arguments of a hand-off message: the pieces between the "|"s, each with
// "%25" and "%7C" turned back into "%" and "|".
QStringList handOffArguments(const QString &message);

// The server a hand-off message names: the last piece the rule accepts, or a
// null string when none does.
QString handOffServer(const QString &message);

#endif
