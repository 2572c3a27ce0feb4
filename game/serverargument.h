#ifndef SERVERARGUMENT_H
#define SERVERARGUMENT_H

#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <optional>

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

// The sorvant link among a start's arguments (the program's name aside): the
// first that starts with "sorvant:" in any case, after the "-" that Windows'
// link handler puts before it, which is left off.
std::optional<QString> linkInArguments(const QStringList &arguments);

// The link in a Windows command line as the link handler writes it,
// "<program>" "-<link>": all that follows the program, less the quotes
// around it and the "-", so that a quote inside the link cannot make
// further arguments of the rest.
std::optional<QString> linkInCommandLine(const QString &commandLine);

// A link is only a link: one holding a double quote, a blank or a control
// character is refused, whatever a starter made of it.
Result<> plainLink(const QString &link);

// All arguments, argv[0] included, each read as Latin-1, joined with "|"; a
// "%" or "|" inside an argument is sent as "%25" or "%7C".
QString handOffMessage(int argc, char **argv);
QString handOffMessage(const QStringList &arguments);

// The arguments of a hand-off message: the pieces between the "|"s, each with
// "%25" and "%7C" turned back into "%" and "|".
QStringList handOffArguments(const QString &message);

// What a start asks for, from its arguments (the program's name first, as
// the start had them or as a hand-off message brings them): with a link, the
// link's server, or why the link is not followed; without one, the server of
// the last argument the rule accepts. A null server: none to join.
struct StartRequest {
    QString server;
    QString linkRefusal;
};
StartRequest startRequest(const QStringList &arguments);

#endif
