/*
 * Splits the input at the first blank line into header lines and a body, gives the lines one by
 * one to an AnswerHead, and asks answerShape what the result is for six status codes. The first
 * loop checks the head's size bound, the second which shapes a status may lead to. Both use the
 * same head, which is left as it stands when a line is refused.
 */
#include "fuzz/fuzzcheck.h"
#include "service/answer.h"
#include "service/answerrule.h"

#include <cstddef>
#include <cstdint>

// Header lines as the HTTP layer hands them over (up to the blank line), then
// the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int end = input.indexOf("\r\n\r\n");
    const QByteArray headBytes = end < 0 ? input : input.left(end + 4);
    const QByteArray body = end < 0 ? QByteArray() : input.mid(end + 4);

    AnswerHead head;
    int seen = 0;
    for (int from = 0; from < headBytes.size();) {
        const int newline = headBytes.indexOf('\n', from);
        // A last line without a newline runs to the end of the input, so from grows each time and
        // the loop ends.
        const int next = newline < 0 ? headBytes.size() : newline + 1;
        const QByteArray line = headBytes.mid(from, next - from);
        from = next;
        seen += line.size();
        const bool added = head.addLine(line);
        // Refused exactly when the head grows beyond its bound.
        FUZZ_CHECK(added == (seen <= AnswerHead::MaxBytes));
        if (!added)
            break;
    }
    for (const int status : {100, 200, 204, 302, 404, 500}) {
        const AnswerShape shape = answerShape(status, head, body);
        FUZZ_CHECK((shape == AnswerShape::Redirect) == (status >= 300 && status < 400));
        if (shape == AnswerShape::Answer)
            FUZZ_CHECK(status == 200 && !isHtmlDocument(body));
        if (status != 200)
            FUZZ_CHECK(shape != AnswerShape::Answer);
    }
    return 0;
}
