#ifndef PLATFORM_NETWORK_H
#define PLATFORM_NETWORK_H

// What the system's error of a connection that failed says, whichever
// numbering it comes in: errno on Linux, WinSock's WSAE... codes on Windows.
namespace platform {

enum class ConnectFailure {
    Refused,
    NetworkUnreachable,
    HostUnreachable,
    Other,
};

ConnectFailure connectFailure(long systemError);

} // namespace platform

#endif
