/*
 * Runs the resource registration once, however often it is called.
 */
#include "resources/initresources.h"

#include <QtGlobal>

void initResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done)
}
