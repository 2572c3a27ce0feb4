#ifndef REQUESTKIND_H
#define REQUESTKIND_H

// The kind of a request to the service; each answer is read under its kind.
enum RequestKind {
    RequestNone = 0,
    RequestProfile = 1,
    RequestStatus = 2,
    RequestUnlock = 3,
    RequestLock = 4,
    RequestRating = 5,
    RequestName = 6,
};

// The action field a kind appends after the credentials; empty for none.
const char *actionField(int kind);

// Profile, status, name and rating form one chain; lock and unlock are orders.
bool isOrder(int kind);

#endif
