/*
 * Maps the errno of a failed connection to a ConnectFailure; every unlisted value, 0 and ETIMEDOUT
 * included, comes out as Other.
 */
#include "platform/network.h"

#include <cerrno>

namespace platform {

ConnectFailure connectFailure(long systemError)
{
    switch (systemError) {
    case ECONNREFUSED:
        return ConnectFailure::Refused;
    case ENETUNREACH:
        return ConnectFailure::NetworkUnreachable;
    case EHOSTUNREACH:
        return ConnectFailure::HostUnreachable;
    default:
        return ConnectFailure::Other;
    }
}

} // namespace platform
