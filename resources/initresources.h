#ifndef INITRESOURCES_H
#define INITRESOURCES_H

// Registers the compiled-in images; a static library's resources are not
// registered on their own.
void initResources();

#endif
