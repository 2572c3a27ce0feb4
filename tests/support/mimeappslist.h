#ifndef MIMEAPPSLIST_H
#define MIMEAPPSLIST_H

#include <QByteArray>

// A mimeapps.list of at least the given size whose every line after the
// group's names the link handler again, as a desktop that appended it on
// every start would leave it.
inline QByteArray repeatedHandlerList(qsizetype atLeast)
{
    QByteArray text = "[Default Applications]\n";
    while (text.size() < atLeast)
        text += "x-scheme-handler/sorvant=old.desktop;\n";
    return text;
}

#endif
