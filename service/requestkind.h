#ifndef REQUESTKIND_H
#define REQUESTKIND_H

// The kind of a request to the service; each answer is read under its kind.
// Of a fixed type: a kind read from outside may hold any int.
enum RequestKind : int {
    RequestNone = 0,
    RequestProfile = 1,
    RequestStatus = 2,
    RequestUnlock = 3,
    RequestLock = 4,
    RequestRating = 5,
    RequestName = 6,
};

// The action field a kind appends after the credentials; empty for none.
const char *actionField(RequestKind kind);

// Profile, status, name and rating form one chain; lock and unlock are orders.
bool isOrder(RequestKind kind);

#endif
