#ifndef HTTPRESPONSE_H
#define HTTPRESPONSE_H

#include <QByteArray>
#include <QList>
#include <QPair>

// Reads one HTTP/1.x response from the bytes of a connection as they come,
// within fixed bounds: whatever the peer sends, it never holds more than the
// head and body limits.
class HttpResponse {
public:
    enum State { Incomplete, Complete, Failed };
    static constexpr int MaxHeadBytes = 32 * 1024; // status line, header lines and chunk framing

    explicit HttpResponse(int maxBodyBytes);

    // Takes bytes off the front of data; what follows a complete response stays there.
    State feed(QByteArray *data);
    // The peer closed the connection: ends a body that runs until then.
    State closed();

    State state() const { return m_state; }
    bool tooLarge() const { return m_tooLarge; }
    bool sawBytes() const { return m_sawBytes; }
    int status() const { return m_status; }
    // The last value of a header, by name in any case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    const QByteArray &body() const { return m_body; }
    // Whether the connection may carry another request once this one is complete.
    bool keepAlive() const;

private:
    enum Part { StatusLine, Headers, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailers, BodyUntilClose, Done };

    bool takeLine(QByteArray *data, QByteArray *line);
    State fail(bool tooLarge = false);
    State startBody();
    State append(const QByteArray &bytes);

    int m_maxBody;
    State m_state = Incomplete;
    Part m_part = StatusLine;
    bool m_tooLarge = false;
    bool m_sawBytes = false;
    bool m_http10 = false;
    int m_status = 0;
    int m_headBytes = 0;
    qint64 m_remaining = 0;
    QByteArray m_line;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
};

#endif
