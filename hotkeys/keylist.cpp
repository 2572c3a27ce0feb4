#include "hotkeys/keylist.h"

const char *const ActionLabels[3] = {"Minimize", "Lock", "Unlock"};

QString keyName(int code)
{
    switch (code) {
    case 8:
        return QStringLiteral("BACKSPACE");
    case 9:
        return QStringLiteral("TAB");
    case 13:
        return QStringLiteral("ENTER");
    case 16:
        return QStringLiteral("SHIFT");
    case 17:
        return QStringLiteral("CTRL");
    case 18:
        return QStringLiteral("ALT");
    case 19:
        return QStringLiteral("PAUSE");
    case 20:
        return QStringLiteral("CAPS");
    case 32:
        return QStringLiteral("SPACE");
    case 33:
        return QStringLiteral("PGUP");
    case 34:
        return QStringLiteral("PGDN");
    case 35:
        return QStringLiteral("END");
    case 36:
        return QStringLiteral("HOME");
    case 45:
        return QStringLiteral("INS");
    case 46:
        return QStringLiteral("DEL");
    case 91:
        return QStringLiteral("WIN1");
    case 93:
        return QStringLiteral("WIN2");
    case 96:
        return QStringLiteral("KP_INS");
    case 97:
        return QStringLiteral("KP_END");
    case 98:
        return QStringLiteral("KP_DOWNARROW");
    case 99:
        return QStringLiteral("KP_PGDN");
    case 100:
        return QStringLiteral("KP_LEFTARROW");
    case 101:
        return QStringLiteral("KP_5");
    case 102:
        return QStringLiteral("KP_RIGHTARROW");
    case 103:
        return QStringLiteral("KP_HOME");
    case 104:
        return QStringLiteral("KP_UPARROW");
    case 105:
        return QStringLiteral("KP_PGUP");
    case 106:
        return QStringLiteral("*");
    case 107:
        return QStringLiteral("KP_PLUS");
    case 109:
        return QStringLiteral("KP_MINUS");
    case 111:
        return QStringLiteral("KP_SLASH");
    case 186:
        return QStringLiteral(";");
    case 187:
        return QStringLiteral("=");
    case 188:
        return QStringLiteral("<");
    case 189:
        return QStringLiteral("-");
    case 190:
        return QStringLiteral(">");
    case 191:
        return QStringLiteral("/");
    case 192:
        return QStringLiteral("`");
    case 219:
        return QStringLiteral("[");
    case 220:
        return QStringLiteral("\\");
    case 221:
        return QStringLiteral("]");
    case 222:
        return QStringLiteral("'");
    case 226:
        return QStringLiteral("\\ (2)");
    default:
        break;
    }
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
        return QString(QChar(code));
    if (code >= 112 && code <= 123)
        return QLatin1Char('F') + QString::number(code - 111);
    return QString();
}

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
    for (const QString &entry : value.toStringList()) {
        QPair<QString, int> pair(QString(), 0);
        const QStringList parts = entry.split(QLatin1Char(','), Qt::KeepEmptyParts);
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

KeyList defaultKeyList(int action)
{
    return {{QStringLiteral("CTRL"), 17}, {QLatin1Char('F') + QString::number(6 + action), 117 + action}};
}
