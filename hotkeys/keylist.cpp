/*
 * Turns key combinations into text and back. Names from keyName() and their codes travel as pairs
 * in a KeyList; keyListText() shows the names alone, while storedForm() and fromStoredForm() carry
 * both through settings-style strings. watchedCodes() reduces a list to its distinct codes, and
 * defaultKeyList() builds a list from an action number. The functions share no state, so they can
 * be called in any order.
 */
#include "hotkeys/keylist.h"

#include "hotkeys/virtualkeycodes.h"

// Indexed by action number, so the order must agree with hotkey::Action and with the function keys
// defaultKeyList() derives from the same number.
const char *const ActionLabels[hotkey::ActionCount] = {"Minimize", "Lock", "Unlock"};

QString keyName(int code)
{
    switch (code) {
    case vk::Back:
        return QStringLiteral("BACKSPACE");
    case vk::Tab:
        return QStringLiteral("TAB");
    case vk::Return:
        return QStringLiteral("ENTER");
    case vk::Shift:
        return QStringLiteral("SHIFT");
    case vk::Control:
        return QStringLiteral("CTRL");
    case vk::Menu:
        return QStringLiteral("ALT");
    case vk::Pause:
        return QStringLiteral("PAUSE");
    case vk::Capital:
        return QStringLiteral("CAPS");
    case vk::Space:
        return QStringLiteral("SPACE");
    case vk::Prior:
        return QStringLiteral("PGUP");
    case vk::Next:
        return QStringLiteral("PGDN");
    case vk::End:
        return QStringLiteral("END");
    case vk::Home:
        return QStringLiteral("HOME");
    case vk::Insert:
        return QStringLiteral("INS");
    case vk::Delete:
        return QStringLiteral("DEL");
    case vk::LWin:
        return QStringLiteral("WIN1");
    case vk::Apps:
        return QStringLiteral("WIN2");
    // The KP_ names keep the keypad apart from the cursor block: code 103 is KP_HOME, code 36 is
    // HOME.
    case vk::Numpad0:
        return QStringLiteral("KP_INS");
    case vk::Numpad1:
        return QStringLiteral("KP_END");
    case vk::Numpad2:
        return QStringLiteral("KP_DOWNARROW");
    case vk::Numpad3:
        return QStringLiteral("KP_PGDN");
    case vk::Numpad4:
        return QStringLiteral("KP_LEFTARROW");
    case vk::Numpad5:
        return QStringLiteral("KP_5");
    case vk::Numpad6:
        return QStringLiteral("KP_RIGHTARROW");
    case vk::Numpad7:
        return QStringLiteral("KP_HOME");
    case vk::Numpad8:
        return QStringLiteral("KP_UPARROW");
    case vk::Numpad9:
        return QStringLiteral("KP_PGUP");
    case vk::Multiply:
        return QStringLiteral("*");
    case vk::Add:
        return QStringLiteral("KP_PLUS");
    case vk::Subtract:
        return QStringLiteral("KP_MINUS");
    case vk::Divide:
        return QStringLiteral("KP_SLASH");
    case vk::Oem1:
        return QStringLiteral(";");
    case vk::OemPlus:
        return QStringLiteral("=");
    case vk::OemComma:
        return QStringLiteral("<");
    case vk::OemMinus:
        return QStringLiteral("-");
    case vk::OemPeriod:
        return QStringLiteral(">");
    case vk::Oem2:
        return QStringLiteral("/");
    case vk::Oem3:
        return QStringLiteral("`");
    case vk::Oem4:
        return QStringLiteral("[");
    case vk::Oem5:
        return QStringLiteral("\\");
    case vk::Oem6:
        return QStringLiteral("]");
    case vk::Oem7:
        return QStringLiteral("'");
    case vk::Oem102:
        return QStringLiteral("\\ (2)");
    default:
        break;
    }
    // These codes equal the ASCII characters, so the code itself is the text: 65 gives "A".
    if ((code >= vk::Digit0 && code <= vk::Digit9) || (code >= vk::LetterA && code <= vk::LetterZ))
        return QString(QChar(code));
    // F-key codes are consecutive: 118 - 112 + 1 gives "F7".
    if (code >= vk::F1 && code <= vk::F12)
        return QLatin1Char('F') + QString::number(code - vk::F1 + 1);
    return QString();
}

// Uses the names held in the list and never looks at the codes; an empty list gives an empty
// string.
QString keyListText(const KeyList &list)
{
    QStringList names;
    for (const auto &pair : list)
        names << pair.first;
    return names.join(QLatin1Char('+'));
}

QStringList storedForm(const KeyList &list)
{
    QStringList out;
    for (const auto &pair : list)
        out << pair.first + QLatin1Char(',') + QString::number(pair.second);
    return out;
}

KeyList fromStoredForm(const QVariant &value)
{
    KeyList list;
    const QStringList entries = value.toStringList();
    // An overlong list is refused whole, not cut short, since a shortened combination would be a
    // different hotkey.
    if (entries.size() > hotkey::MaxListKeys)
        return list;
    for (const QString &entry : entries) {
        QPair<QString, int> pair(QString(), 0);
        // Empty parts must stay, or the alternation shifts: ",65" is an empty name with code 65,
        // but without the empty part "65" would become the name.
        const QStringList parts = entry.split(QLatin1Char(','), Qt::KeepEmptyParts);
        // Later parts overwrite earlier ones, so "A,65,B,66" ends as B with 66, and a lone "F7"
        // keeps code 0.
        for (int i = 0; i < parts.size(); ++i) {
            if (i % 2 == 0)
                pair.first = parts.at(i);
            else
                pair.second = parts.at(i).toInt(); // not a number: 0
        }
        list << pair;
    }
    return list;
}

QVector<int> watchedCodes(const KeyList &list)
{
    QVector<int> codes;
    for (const auto &entry : list) {
        // Compares codes, not names, so 17, 118, 17 becomes 17, 118.
        if (!codes.contains(entry.second))
            codes << entry.second;
    }
    return codes;
}

KeyList defaultKeyList(int action)
{
    // Name and code are offset by the same action number and so stay in step: action 1 gives "F7"
    // and 117 + 1 = 118.
    return {{QStringLiteral("CTRL"), vk::Control}, {QLatin1Char('F') + QString::number(6 + action), vk::F6 + action}};
}
