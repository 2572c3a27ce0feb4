// The service's side of the wire for the benchmark harnesses: a listener on
// 127.0.0.1, whole requests cut out of what a connection sent, and the good
// answer to each, so a harness knows the moment a request arrives.
#ifndef LOOPBACK_H
#define LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

// A listening socket on a free loopback port.
inline int listenOnLoopback(int backlog, int *port)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener, backlog);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

// Takes the first whole request off the front of buffer and gives its body;
// false while the request is still arriving.
inline bool takeRequest(std::string &buffer, std::string *body)
{
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    size_t length = 0;
    const size_t at = buffer.find("Content-Length:");
    if (at != std::string::npos && at < end)
        length = std::strtoul(buffer.c_str() + at + 15, nullptr, 10);
    if (buffer.size() < end + 4 + length)
        return false;
    *body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    return true;
}

// The words the program reads as a good answer to the request with this body.
inline std::string answerFor(const std::string &body)
{
    if (body.find("status=1") != std::string::npos)
        return "N";
    if (body.find("name=1") != std::string::npos)
        return "Bench\n";
    if (body.find("rate=1") != std::string::npos)
        return "1.0\n";
    // "unlock=1" holds "lock=1": it is asked first.
    if (body.find("unlock=1") != std::string::npos)
        return "Account unlocked";
    if (body.find("lock=1") != std::string::npos)
        return "Account locked";
    return "OK";
}

inline std::string httpReply(const std::string &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
        + body;
}

#endif
