#include "service/answerrule.h"

#include "service/answer.h"

bool AnswerHead::addLine(const QByteArray &line)
{
    // Counted before the line end is stripped and never reset, so repeated interim answers cannot
    // get round the limit.
    bytes += line.size();
    if (bytes > MaxBytes)
        return false;
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.startsWith("HTTP/")) {
        // A new answer begins: whatever an interim one said is over.
        headers.clear();
    } else if ((text.startsWith(' ') || text.startsWith('\t')) && !headers.isEmpty()) {
        // The outer trim matters when the first value was empty: "X:" followed by " b" gives "b".
        const QByteArray joined = headers.last().second + ' ' + text.trimmed();
        headers.last().second = joined.trimmed();
    } else {
        const int colon = text.indexOf(':');
        // The blank line that ends a head has no colon and is passed over.
        if (colon > 0)
            headers.append({text.left(colon).trimmed().toLower(), text.mid(colon + 1).trimmed()});
    }
    return true;
}

QByteArray AnswerHead::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (auto it = headers.crbegin(); it != headers.crend(); ++it) {
        if (it->first == wanted)
            return it->second;
    }
    return QByteArray();
}

namespace {

// Any coding but identity (and chunked framing, which the HTTP layer undoes).
bool isCompressed(const QByteArray &codings)
{
    for (const QByteArray &coding : codings.toLower().split(',')) {
        const QByteArray name = coding.trimmed();
        if (!name.isEmpty() && name != "identity" && name != "chunked")
            return true;
    }
    return false;
}

} // namespace

// The status first: a proxy's error page (503, 414) says more by its status
// than by being a web page; only a 200 can be a login page.
AnswerShape answerShape(int status, const AnswerHead &head, const QByteArray &body)
{
    if (status >= 300 && status < 400)
        return AnswerShape::Redirect;
    if (status != 200)
        return AnswerShape::NotOk;
    if (isCompressed(head.header("content-encoding")) || isCompressed(head.header("transfer-encoding")))
        return AnswerShape::Compressed;
    if (isHtmlDocument(body))
        return AnswerShape::WebPage;
    return AnswerShape::Answer;
}
