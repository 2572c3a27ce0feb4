#ifndef PLATFORM_SOUND_H
#define PLATFORM_SOUND_H

#include <QStringList>

namespace platform {

// The event sounds the program plays: what they tell, not how they sound.
enum class Sound { Locked, Unlocked, Failed };

// The names the system knows the sound by, the one to try first first:
// freedesktop sound-theme event names on Linux (the theme's bell last),
// a system sound alias on Windows.
QStringList soundNames(Sound sound);

// Plays the sound and returns at once, never waiting on the sound system.
// The first call loads what plays sounds (libcanberra on Linux, where it is
// not linked so that starts do not load it). Where nothing can be played,
// nothing is shown: a line through lcTraylet, once per run.
void playSound(Sound sound);

} // namespace platform

#endif
