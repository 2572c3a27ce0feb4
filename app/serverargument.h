#ifndef SERVERARGUMENT_H
#define SERVERARGUMENT_H

#include <QString>
#include <QStringList>

// Applies the server-argument rule to one argument text: when it holds
// "server" and an acceptable value after the first "=", that value replaces
// *server and true is returned; otherwise *server is left as it is.
bool applyServerArgument(const QString &argument, QString *server);

// All arguments, argv[0] included, each read as Latin-1, joined with "|".
QString handOffMessage(int argc, char **argv);

// The arguments of a hand-off message: the pieces between the "|"s, so an
// argument that holds "|" itself arrives in pieces.
QStringList handOffArguments(const QString &message);

// The server a hand-off message names: the last piece the rule accepts, or a
// null string when none does.
QString handOffServer(const QString &message);

#endif
