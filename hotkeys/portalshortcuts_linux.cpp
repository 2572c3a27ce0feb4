/*
 * Translates between the program's key lists and actions and what the desktop's shortcut portal
 * expects. portalShortcuts builds one entry per action from an id, a description and the trigger
 * that portalTrigger writes. When a shortcut fires, portalAction turns its id back into the action
 * number. Both directions use the same ShortcutIds table, so they cannot drift apart.
 */
#include "hotkeys/portalshortcuts.h"

#include "hotkeys/hotkeyprotocol.h"

namespace {

// Indexed by action number, like Descriptions below. The order must follow hotkey::Action, or a
// shortcut would carry out another action than the one it describes.
const char *const ShortcutIds[hotkey::ActionCount] = {"minimize", "lock", "unlock"};
const char *const Descriptions[hotkey::ActionCount] = {"Minimize Sorvant Traylet to the tray",
                                                       "Lock the Sorvant account", "Unlock the Sorvant account"};

// The portal's names of the keys that are not modifiers, by virtual-key code.
QString keysymName(int code)
{
    if (code >= '0' && code <= '9')
        return QString(QChar(code));
    // Letters are written in lower case: code 65, 'A', gives "a".
    if (code >= 'A' && code <= 'Z')
        return QString(QChar(code - 'A' + 'a'));
    // Code 112 gives "F1", 118 gives "F7" and 135 gives "F24".
    if (code >= 112 && code <= 135)
        return QLatin1Char('F') + QString::number(code - 111);
    // Code 96 gives "KP_0" and 105 gives "KP_9", which keeps the keypad digits apart from the
    // plain ones above.
    if (code >= 96 && code <= 105)
        return QStringLiteral("KP_") + QString::number(code - 96);
    switch (code) {
    case 8:
        return QStringLiteral("BackSpace");
    case 9:
        return QStringLiteral("Tab");
    case 13:
        return QStringLiteral("Return");
    case 19:
        return QStringLiteral("Pause");
    case 20:
        return QStringLiteral("Caps_Lock");
    case 27:
        return QStringLiteral("Escape");
    case 32:
        return QStringLiteral("space");
    case 33:
        return QStringLiteral("Page_Up");
    case 34:
        return QStringLiteral("Page_Down");
    case 35:
        return QStringLiteral("End");
    case 36:
        return QStringLiteral("Home");
    case 37:
        return QStringLiteral("Left");
    case 38:
        return QStringLiteral("Up");
    case 39:
        return QStringLiteral("Right");
    case 40:
        return QStringLiteral("Down");
    case 44:
        return QStringLiteral("Print");
    case 45:
        return QStringLiteral("Insert");
    case 46:
        return QStringLiteral("Delete");
    case 93:
        return QStringLiteral("Menu");
    case 106:
        return QStringLiteral("KP_Multiply");
    case 107:
        return QStringLiteral("KP_Add");
    case 108:
        return QStringLiteral("KP_Separator");
    case 109:
        return QStringLiteral("KP_Subtract");
    case 110:
        return QStringLiteral("KP_Decimal");
    case 111:
        return QStringLiteral("KP_Divide");
    case 144:
        return QStringLiteral("Num_Lock");
    case 145:
        return QStringLiteral("Scroll_Lock");
    case 186:
        return QStringLiteral("semicolon");
    case 187:
        return QStringLiteral("equal");
    case 188:
        return QStringLiteral("comma");
    case 189:
        return QStringLiteral("minus");
    case 190:
        return QStringLiteral("period");
    case 191:
        return QStringLiteral("slash");
    case 192:
        return QStringLiteral("grave");
    case 219:
        return QStringLiteral("bracketleft");
    case 220:
        return QStringLiteral("backslash");
    case 221:
        return QStringLiteral("bracketright");
    case 222:
        return QStringLiteral("apostrophe");
    default:
        // An empty name makes portalTrigger give up on the whole list.
        return QString();
    }
}

} // namespace

// Modifiers are only marked while the list is read and written out afterwards, so F7 pressed
// before CTRL still gives "CTRL+F7".
QString portalTrigger(const KeyList &list)
{
    // The order the desktops print them in, whatever order they were pressed.
    const struct {
        // Two codes may stand for one modifier, as 91 and 92 do for LOGO. The others repeat their
        // single code to fill the pair.
        int codes[2];
        const char *name;
    } modifiers[] = {{{17, 17}, "CTRL"}, {{18, 18}, "ALT"}, {{16, 16}, "SHIFT"}, {{91, 92}, "LOGO"}};
    bool held[4] = {false, false, false, false};
    QString key;
    for (const auto &pair : list) {
        bool modifier = false;
        for (int i = 0; i < 4; ++i) {
            if (pair.second == modifiers[i].codes[0] || pair.second == modifiers[i].codes[1]) {
                held[i] = modifier = true;
            }
        }
        if (modifier)
            continue;
        const QString name = keysymName(pair.second);
        // A second key that is no modifier ends the search, even when it repeats the first one. No
        // partial trigger is returned, as it would stand for a different combination.
        if (name.isEmpty() || !key.isEmpty())
            return QString();
        key = name;
    }
    // Reached with no key for an empty list or one of modifiers alone.
    if (key.isEmpty())
        return QString();
    QStringList parts;
    // Runs in the table's order, so SHIFT, CTRL and "a" come out as "CTRL+SHIFT+a".
    for (int i = 0; i < 4; ++i) {
        if (held[i])
            parts << QLatin1String(modifiers[i].name);
    }
    parts << key;
    return parts.join(QLatin1Char('+'));
}

// Each action gets an entry even when lists is shorter or its trigger is empty, so the desktop
// still learns of the shortcut and a position in the result is the action number.
QList<platform::GlobalShortcuts::Shortcut> portalShortcuts(const QVector<KeyList> &lists)
{
    QList<platform::GlobalShortcuts::Shortcut> shortcuts;
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        shortcuts << platform::GlobalShortcuts::Shortcut {
            QString::fromLatin1(ShortcutIds[action]), QString::fromLatin1(Descriptions[action]),
            action < lists.size() ? portalTrigger(lists.at(action)) : QString()};
    }
    return shortcuts;
}

// The match is exact, including case. An id from outside the table gives -1, which the caller must
// check before using it as an action.
int portalAction(const QString &id)
{
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        if (id == QLatin1String(ShortcutIds[action]))
            return action;
    }
    return -1;
}
