#ifndef SERVERARGUMENT_H
#define SERVERARGUMENT_H

#include <QString>

// Applies the server-argument rule to one argument text: when it holds
// "server" and an acceptable value after the first "=", that value replaces
// *server and true is returned; otherwise *server is left as it is.
bool applyServerArgument(const QString &argument, QString *server);

// All arguments, argv[0] included, each read as Latin-1, joined with "|".
QString handOffMessage(int argc, char **argv);

#endif
