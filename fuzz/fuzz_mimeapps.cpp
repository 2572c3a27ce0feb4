#include "fuzz/fuzzcheck.h"
#include "platform/desktopentry.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>

namespace {

const QByteArray MimeType = "x-scheme-handler/sorvant";
const QByteArray DesktopId = "sorvant-traylet.desktop";
const QByteArray Group = "[Default Applications]";

// The lines of a file, a final line end not making one more.
QByteArrayList linesOf(const QByteArray &content)
{
    QByteArrayList lines = content.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Read as a key file reader reads it: a group runs from its header to the
// next; a header or key is taken without surrounding blanks; a group named
// twice is one group.
bool isHeader(const QByteArray &line)
{
    return line.trimmed().startsWith('[');
}

bool isOurKey(const QByteArray &line)
{
    const int equals = line.indexOf('=');
    return equals > 0 && line.left(equals).trimmed() == MimeType;
}

struct Reading {
    QByteArrayList defaults; // our key's lines in [Default Applications]
    QByteArrayList others; // every other line, in order
    bool hasGroup = false;
};

Reading read(const QByteArrayList &lines)
{
    Reading reading;
    bool inGroup = false;
    for (const QByteArray &line : lines) {
        if (isHeader(line)) {
            inGroup = line.trimmed() == Group;
            reading.hasGroup = reading.hasGroup || inGroup;
        }
        if (inGroup && isOurKey(line))
            reading.defaults << line;
        else
            reading.others << line;
    }
    return reading;
}

} // namespace

// The bytes are a mimeapps.list as found on disk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const QByteArray written = platform::withDefaultHandler(content, MimeType, DesktopId);
    FUZZ_CHECK(written.endsWith('\n'));

    const Reading before = read(content.isEmpty() ? QByteArrayList() : linesOf(content));
    const Reading after = read(linesOf(written));

    // Exactly one default for the type, ours.
    FUZZ_CHECK(after.defaults == QByteArrayList {MimeType + '=' + DesktopId + ';'});

    // Every other line stays; a missing group comes at the end, after a blank line.
    QByteArrayList kept = before.others;
    if (!before.hasGroup) {
        if (!kept.isEmpty() && !kept.last().trimmed().isEmpty())
            kept << QByteArray();
        kept << Group;
    }
    FUZZ_CHECK(after.others == kept);

    // Written again, nothing changes.
    FUZZ_CHECK(platform::withDefaultHandler(written, MimeType, DesktopId) == written);
    return 0;
}
