#ifndef KEYLIST_H
#define KEYLIST_H

#include "hotkeys/hotkeyprotocol.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// One key combination: (key name, Windows virtual-key code) in the order pressed.
using KeyList = QVector<QPair<QString, int>>;

// The game console's key name of a virtual-key code; empty outside 0 to 255
// and for keys the console has no name for.
QString keyName(int code);

// "CTRL+F7": the names joined with "+".
QString keyListText(const KeyList &list);

// The stored form: one "name,code" string per key.
QStringList storedForm(const KeyList &list);
// Read back with the name and code alternating over the comma-separated parts;
// empty for a list of more than hotkey::MaxListKeys entries.
KeyList fromStoredForm(const QVariant &value);

// The codes a hook module watches for a list: each key once, in the order
// first pressed. A repeat adds no key that must be down.
QVector<int> watchedCodes(const KeyList &list);

// The defaults: CTRL+F6 (Minimize), CTRL+F7 (Lock), CTRL+F8 (Unlock).
KeyList defaultKeyList(int action);
extern const char *const ActionLabels[hotkey::ActionCount];

#endif
