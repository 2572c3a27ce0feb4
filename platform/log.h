#ifndef PLATFORM_LOG_H
#define PLATFORM_LOG_H

#include <QLoggingCategory>

// The program's one road to stderr: what it tells the player or a script
// there goes through this category, printed as "sorvant-traylet: <text>".
Q_DECLARE_LOGGING_CATEGORY(lcTraylet)

namespace platform {

// Installs the handler that prints the category's messages with the
// program's prefix and leaves every other category to Qt's own.
void installMessageHandler();

} // namespace platform

#endif
