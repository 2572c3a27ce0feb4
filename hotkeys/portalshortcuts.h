#ifndef PORTALSHORTCUTS_H
#define PORTALSHORTCUTS_H

#include "hotkeys/keylist.h"
#include "platform/globalshortcuts.h"

#include <QList>
#include <QString>
#include <QVector>

// A key list as a trigger of the desktop's shortcut syntax ("CTRL+F7",
// "CTRL+SHIFT+a"): modifiers, then the one other key by its keysym name.
// Empty when the list has no such key, more than one, or a key without a name:
// the desktop then lets the player choose.
QString portalTrigger(const KeyList &list);

// The three actions' shortcuts (Minimize, Lock, Unlock, in that order) as the
// desktop's portal is asked for them, with the lists' triggers.
QList<platform::GlobalShortcuts::Shortcut> portalShortcuts(const QVector<KeyList> &lists);

// The action (0 Minimize, 1 Lock, 2 Unlock) a shortcut id stands for, or -1.
int portalAction(const QString &id);

#endif
