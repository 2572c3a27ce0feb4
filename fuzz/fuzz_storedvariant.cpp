#include "fuzz/fuzzcheck.h"
#include "settings/storedvariant.h"

#include <QDataStream>
#include <QVariant>

#include <cstddef>
#include <cstdint>

// The bytes are the inside of a store's "@Variant(...)" value. What the
// check lets through, Qt decodes without overflowing its stack or
// allocating past what the sanitizer allows, as the store's reading will.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    if (!storedVariantSafe(bytes))
        return 0;
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    QVariant value;
    stream >> value;
    // Nothing the check let through runs past its end.
    FUZZ_CHECK(stream.status() != QDataStream::ReadPastEnd);
    return 0;
}
