#include "fuzz/fuzzcheck.h"
#include "service/httpresponse.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Reading {
    HttpResponse::State state;
    HttpResponse::State afterClose;
    int status;
    QByteArray body;
    bool tooLarge;
    bool keepAlive;
    QByteArray rest;
};

// Feeds the bytes in pieces of `step` (0: all at once), then closes.
Reading read(const QByteArray &bytes, int maxBody, int step)
{
    HttpResponse response(maxBody);
    QByteArray rest;
    for (int at = 0; at < bytes.size() && response.state() == HttpResponse::Incomplete;) {
        QByteArray piece = bytes.mid(at, step > 0 ? step : bytes.size());
        at += piece.size();
        response.feed(&piece);
        rest = piece + bytes.mid(at);
    }
    const HttpResponse::State state = response.state();
    const bool keepAlive = response.keepAlive();
    return {state, response.closed(), response.status(), response.body(), response.tooLarge(), keepAlive, rest};
}

} // namespace

// The first byte is the size of the pieces the bytes arrive in, the second
// the body limit in units of 16 bytes; the rest is what the service sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int step = data[0];
    const int maxBody = data[1] * 16;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2, int(size - 2));

    const Reading whole = read(bytes, maxBody, 0);
    const Reading pieces = read(bytes, maxBody, step);
    // How the bytes are cut up by the network changes nothing.
    FUZZ_CHECK(whole.state == pieces.state);
    FUZZ_CHECK(whole.afterClose == pieces.afterClose);
    FUZZ_CHECK(whole.status == pieces.status);
    FUZZ_CHECK(whole.body == pieces.body);
    FUZZ_CHECK(whole.tooLarge == pieces.tooLarge);
    FUZZ_CHECK(whole.keepAlive == pieces.keepAlive);
    if (whole.state == HttpResponse::Complete)
        FUZZ_CHECK(whole.rest == pieces.rest && bytes.endsWith(whole.rest));

    // Bounded whatever came, and nothing kept of a failure.
    FUZZ_CHECK(whole.body.size() <= maxBody);
    FUZZ_CHECK(whole.afterClose != HttpResponse::Incomplete);
    if (whole.afterClose == HttpResponse::Failed)
        FUZZ_CHECK(whole.body.isEmpty() && !whole.keepAlive);
    if (whole.tooLarge)
        FUZZ_CHECK(whole.state == HttpResponse::Failed);
    if (whole.afterClose == HttpResponse::Complete)
        FUZZ_CHECK(whole.status >= 100 && whole.status <= 999);
    return 0;
}
