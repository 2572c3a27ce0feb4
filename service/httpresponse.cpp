/*
 * Parses a response piece by piece as a state machine. feed() takes bytes off the caller's buffer
 * while m_part moves from the status line through the headers to a body that is of fixed length,
 * chunked or open until the connection closes; startBody() makes that choice. m_state leaves
 * Incomplete once, for Complete or Failed, and further calls then change neither it nor the body.
 * The caller feeds bytes as they arrive and calls closed() when the connection ends.
 */
#include "service/httpresponse.h"

HttpResponse::HttpResponse(int maxBodyBytes)
    : m_maxBody(maxBodyBytes)
{
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (auto it = m_headers.crbegin(); it != m_headers.crend(); ++it) {
        if (it->first == wanted)
            return it->second;
    }
    return QByteArray();
}

bool HttpResponse::keepAlive() const
{
    // A body that ran until the close has used up its connection. Otherwise HTTP/1.0 closes unless
    // told "keep-alive", and 1.1 stays open unless told "close".
    if (m_state != Complete || m_part == BodyUntilClose)
        return false;
    const QByteArray connection = header("connection").toLower();
    return m_http10 ? connection.contains("keep-alive") : !connection.contains("close");
}

// A partial body is dropped, so body() is empty after a failure.
HttpResponse::State HttpResponse::fail(bool tooLarge)
{
    m_tooLarge = tooLarge;
    m_body.clear();
    return m_state = Failed;
}

// A line of the head, without its line end (CRLF or a bare LF); false while
// it is still arriving.
bool HttpResponse::takeLine(QByteArray *data, QByteArray *line)
{
    const int end = data->indexOf('\n');
    const int taken = end < 0 ? data->size() : end + 1;
    // Counted before anything is copied, so m_line cannot outgrow the limit. An unfinished line
    // waits in m_line: "HTTP/1.1 2" and then "00 OK\r\n" give one line. As false means either
    // "wait" or "failed", callers just break and let the loop in feed() look at m_state.
    m_headBytes += taken;
    if (m_headBytes > MaxHeadBytes) {
        fail(true);
        return false;
    }
    m_line += data->left(taken);
    data->remove(0, taken);
    if (end < 0)
        return false;
    m_line.chop(1);
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    *line = std::move(m_line);
    m_line.clear();
    return true;
}

HttpResponse::State HttpResponse::append(const QByteArray &bytes)
{
    // Widened to 64 bits so that the sum cannot overflow an int.
    if (m_body.size() + qint64(bytes.size()) > m_maxBody)
        return fail(true);
    m_body += bytes;
    return m_state;
}

HttpResponse::State HttpResponse::startBody()
{
    // These statuses never carry a body.
    if (m_status < 200 || m_status == 204 || m_status == 304) {
        m_part = Done;
        return m_state = Complete;
    }
    // Checked before Content-Length, which is ignored when both are present.
    if (header("transfer-encoding").toLower().trimmed().endsWith("chunked")) {
        m_part = ChunkSize;
        return m_state;
    }
    const QByteArray length = header("content-length").trimmed();
    if (length.isEmpty()) {
        m_part = BodyUntilClose;
        return m_state;
    }
    bool ok = false;
    m_remaining = length.toLongLong(&ok);
    // toLongLong() accepts a leading plus sign, which is no valid length, so it is refused
    // separately.
    if (!ok || m_remaining < 0 || length.startsWith('+'))
        return fail();
    if (m_remaining > m_maxBody)
        return fail(true);
    m_part = m_remaining == 0 ? Done : FixedBody;
    // An empty body must complete here: the loop in feed() does not run again without further
    // bytes.
    return m_state = m_remaining == 0 ? Complete : Incomplete;
}

HttpResponse::State HttpResponse::feed(QByteArray *data)
{
    m_sawBytes = m_sawBytes || !data->isEmpty();
    QByteArray line;
    // Stops as soon as the response is complete, which leaves the bytes after it in data.
    while (m_state == Incomplete && !data->isEmpty()) {
        switch (m_part) {
        case StatusLine: {
            if (!takeLine(data, &line))
                break;
            // "HTTP/1.x NNN reason"
            if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
                return fail();
            bool ok = false;
            // In "HTTP/1.1 200 OK" the space is at index 8, the status at 9 to 11 and the next
            // space at 12.
            m_status = line.mid(9, 3).toInt(&ok);
            if (!ok || m_status < 100 || (line.size() > 12 && line.at(12) != ' '))
                return fail();
            m_http10 = line.startsWith("HTTP/1.0");
            m_part = Headers;
            break;
        }
        case Headers: {
            if (!takeLine(data, &line))
                break;
            if (line.isEmpty()) {
                startBody();
                break;
            }
            const int colon = line.indexOf(':');
            if (colon <= 0)
                return fail();
            m_headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
            break;
        }
        case FixedBody:
        case ChunkData: {
            // Never more than the body or chunk still lacks; the rest of data belongs to what
            // follows.
            const int taken = int(qMin<qint64>(m_remaining, data->size()));
            if (append(data->left(taken)) == Failed)
                break;
            data->remove(0, taken);
            m_remaining -= taken;
            if (m_remaining == 0 && m_part == FixedBody) {
                m_part = Done;
                m_state = Complete;
            } else if (m_remaining == 0) {
                m_part = ChunkEnd;
            }
            break;
        }
        case ChunkSize: {
            if (!takeLine(data, &line))
                break;
            const int extension = line.indexOf(';');
            const QByteArray size = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            m_remaining = size.toLongLong(&ok, 16);
            if (!ok || m_remaining < 0 || size.size() > 8)
                return fail();
            // Refused on the announced size, before its data arrives: with a limit of 1000 and 900
            // bytes held, a chunk of "80" (128 bytes) is too large.
            if (m_remaining > m_maxBody - m_body.size())
                return fail(true);
            // A chunk of size zero ends the body; only trailer lines follow.
            m_part = m_remaining == 0 ? Trailers : ChunkData;
            break;
        }
        case ChunkEnd:
            if (!takeLine(data, &line))
                break;
            // The line end after a chunk's data is not part of its size, so exactly an empty line
            // must stand here.
            if (!line.isEmpty())
                return fail();
            m_part = ChunkSize;
            break;
        case Trailers:
            if (!takeLine(data, &line))
                break;
            // Trailer lines are dropped, though they still count towards MaxHeadBytes.
            if (line.isEmpty()) {
                m_part = Done;
                m_state = Complete;
            }
            break;
        case BodyUntilClose:
            append(*data);
            data->clear();
            break;
        case Done:
            break;
        }
    }
    return m_state;
}

HttpResponse::State HttpResponse::closed()
{
    if (m_state != Incomplete)
        return m_state;
    // In any other part the response was cut short.
    if (m_part != BodyUntilClose)
        return fail();
    return m_state = Complete;
}
