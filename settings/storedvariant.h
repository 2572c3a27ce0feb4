#ifndef SETTINGS_STOREDVARIANT_H
#define SETTINGS_STOREDVARIANT_H

#include <QByteArray>

// Whether the bytes of a store's "@Variant(...)" value (a QVariant in the
// QDataStream form QSettings uses, Qt 4.0's) may be handed to Qt's decoder:
// walked here without recursion, every value inside is of a kind this check
// knows (numbers, texts, byte arrays, dates, geometry, and lists, maps and
// hashes of those), lists and maps nest at most MaxVariantDepth deep, no
// count claims more items than the bytes left can hold, and nothing is cut
// off. A type Qt does not know ends Qt's reading there, and the walk with it.
// False also for kinds the program never stores (pictures, fonts, a variant
// in a variant): Qt's decoders of those may recurse or allocate without bound.
bool storedVariantSafe(const QByteArray &bytes);

constexpr int MaxVariantDepth = 32;

#endif
