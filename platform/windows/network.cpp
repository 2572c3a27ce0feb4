#include "platform/network.h"

#include <winsock2.h>

namespace platform {

// libcurl reports WinSock's own codes here, not the C library's errno values.
ConnectFailure connectFailure(long systemError)
{
    switch (systemError) {
    case WSAECONNREFUSED:
        return ConnectFailure::Refused;
    case WSAENETUNREACH:
        return ConnectFailure::NetworkUnreachable;
    case WSAEHOSTUNREACH:
        return ConnectFailure::HostUnreachable;
    default:
        return ConnectFailure::Other;
    }
}

} // namespace platform
