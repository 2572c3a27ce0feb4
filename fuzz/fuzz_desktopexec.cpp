#include "fuzz/fuzzcheck.h"
#include "platform/desktopentry.h"

#include <cstddef>
#include <cstdint>

namespace {

// The reserved characters of an Exec argument in the freedesktop.org desktop entry format.
const QString Reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// The string-value escapes: \s \n \t \r and \\. A reader drops blanks at the
// start of a value (GLib: any ASCII white space) and a carriage return before
// the line end, and a raw line break ends the line: none may be left raw there.
bool unescapeValue(const QString &value, QString *out)
{
    static const QString blanks = QStringLiteral(" \t\n\v\f\r");
    if (!value.isEmpty() && (blanks.contains(value.front()) || value.back() == QLatin1Char('\r')))
        return false;
    out->clear();
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
        if (c != QLatin1Char('\\')) {
            *out += c;
            continue;
        }
        if (++i == value.size())
            return false;
        switch (value.at(i).unicode()) {
        case 's':
            *out += QLatin1Char(' ');
            break;
        case 'n':
            *out += QLatin1Char('\n');
            break;
        case 't':
            *out += QLatin1Char('\t');
            break;
        case 'r':
            *out += QLatin1Char('\r');
            break;
        case '\\':
            *out += QLatin1Char('\\');
            break;
        default:
            return false;
        }
    }
    return true;
}

// One argument, whole: in double quotes with \" \` \$ \\ the only escapes, or
// bare and free of reserved characters.
bool unquoteArgument(const QString &word, QString *out)
{
    out->clear();
    if (!word.startsWith(QLatin1Char('"'))) {
        if (word.isEmpty())
            return false;
        for (const QChar c : word) {
            if (Reserved.contains(c))
                return false;
        }
        *out = word;
        return true;
    }
    for (int i = 1; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c == QLatin1Char('"'))
            return i == word.size() - 1;
        if (c == QLatin1Char('\\')) {
            if (++i == word.size())
                return false;
            const QChar escaped = word.at(i);
            if (escaped != QLatin1Char('"') && escaped != QLatin1Char('`') && escaped != QLatin1Char('$')
                && escaped != QLatin1Char('\\'))
                return false;
            *out += escaped;
            continue;
        }
        *out += c;
    }
    return false; // no closing quote
}

// "%%" is a literal percent sign; any other "%" starts a field code.
bool expandPercent(const QString &word, QString *out)
{
    out->clear();
    for (int i = 0; i < word.size(); ++i) {
        if (word.at(i) != QLatin1Char('%')) {
            *out += word.at(i);
            continue;
        }
        if (++i == word.size() || word.at(i) != QLatin1Char('%'))
            return false;
        *out += QLatin1Char('%');
    }
    return true;
}

void check(const QString &argument)
{
    const QString value = platform::desktopExecArgument(argument);
    QString unescaped;
    QString unquoted;
    QString read;
    FUZZ_CHECK(unescapeValue(value, &unescaped));
    FUZZ_CHECK(unquoteArgument(unescaped, &unquoted));
    FUZZ_CHECK(expandPercent(unquoted, &read));
    FUZZ_CHECK(read == argument);
}

} // namespace

// The bytes as UTF-8, and once more as UTF-16 code units, lone surrogates and all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    QString units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += QChar(ushort(data[i] | data[i + 1] << 8));
    check(units);
    return 0;
}
