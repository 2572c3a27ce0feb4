#ifndef WAIT_H
#define WAIT_H

#include <QDeadlineTimer>
#include <QThread>

// Polls until ready() holds or timeout ms have passed; for fixtures that
// wait on another process without an event loop of their own.
template<typename Predicate> bool waitUntil(Predicate ready, int timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(25);
    }
    return true;
}

#endif
