#include "fuzz/fuzzcheck.h"
#include "hotkeys/keylist.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A list the program can hold: keys the editor records (a console name and a
// code from 0 to 255) mixed with pairs read back from any store, whose names
// never hold a comma and whose codes are any int.
KeyList heldList(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    KeyList list;
    while (input.remaining_bytes() > 0 && list.size() < 300) {
        if (input.ConsumeBool()) {
            const int code = input.ConsumeIntegralInRange(0, 255);
            list << qMakePair(keyName(code), code);
        } else {
            const int code = input.ConsumeIntegral<int>();
            const std::string bytes = input.ConsumeRandomLengthString(32);
            QString name = QString::fromUtf8(bytes.data(), int(bytes.size()));
            name.remove(QLatin1Char(','));
            list << qMakePair(name, code);
        }
    }
    return list;
}

void checkRead(const QVariant &value)
{
    const KeyList read = fromStoredForm(value);
    // A list longer than the hook takes is refused whole, never cut.
    const int stored = int(value.toStringList().size());
    FUZZ_CHECK(read.size() == (stored > hotkey::MaxListKeys ? 0 : stored));
    // The hook watches each key of it once.
    const QVector<int> codes = watchedCodes(read);
    for (const auto &pair : read)
        FUZZ_CHECK(codes.count(pair.second) == 1);
    FUZZ_CHECK(codes.size() <= read.size());
    for (const auto &pair : read)
        FUZZ_CHECK(!pair.first.contains(QLatin1Char(',')));
    // Once read the list is the program's: saved and read again it stays the same.
    FUZZ_CHECK(fromStoredForm(storedForm(read)) == read);
}

void checkWritten(const KeyList &list)
{
    const QStringList stored = storedForm(list);
    FUZZ_CHECK(stored.size() == list.size());
    FUZZ_CHECK(fromStoredForm(stored) == (list.size() > hotkey::MaxListKeys ? KeyList() : list));
    // QSettings hands a one-entry list back as a string, an empty one as nothing.
    if (list.size() == 1)
        FUZZ_CHECK(fromStoredForm(QVariant(stored.first())) == list);
    if (list.isEmpty())
        FUZZ_CHECK(fromStoredForm(QVariant()).isEmpty());
}

} // namespace

// The first byte picks what the rest is: '0' a stored list, one entry a line;
// '1' a stored single string; '2' a list the program holds, to be written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0: {
        QStringList entries;
        for (const QByteArray &line : rest.split('\n'))
            entries << QString::fromUtf8(line);
        checkRead(QVariant(entries));
        break;
    }
    case 1:
        checkRead(QVariant(QString::fromUtf8(rest)));
        break;
    default:
        checkWritten(heldList(data + 1, size - 1));
        break;
    }
    return 0;
}
