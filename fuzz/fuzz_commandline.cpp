#include "fuzz/fuzzcheck.h"
#include "game/gameprogram.h"

#include <cstddef>
#include <cstdint>

namespace {

// Each word in single quotes, a quote inside as '\'': what a shell user types
// to pass exactly these words.
QString quoted(const QStringList &words)
{
    QStringList out;
    for (QString word : words)
        out << QLatin1Char('\'') + word.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
    return out.join(QLatin1Char(' '));
}

} // namespace

// The player's stored command: whatever it holds, the split ends, an
// unclosed quote gives no words, and the words quoted again split back to
// themselves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString command = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const CommandWords split = splitCommandLine(command);
    if (split.unclosedQuote) {
        FUZZ_CHECK(split.words.isEmpty());
        return 0;
    }
    const CommandWords again = splitCommandLine(quoted(split.words));
    FUZZ_CHECK(!again.unclosedQuote);
    FUZZ_CHECK(again.words == split.words);
    return 0;
}
