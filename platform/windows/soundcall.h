#ifndef PLATFORM_WINDOWS_SOUNDCALL_H
#define PLATFORM_WINDOWS_SOUNDCALL_H

namespace platform {

// What hands a sound to the system: PlaySoundW, unless a test stands in
// (null puts PlaySoundW back). It gets the alias and the flags.
using SystemSoundCall = int (*)(const wchar_t *alias, unsigned long flags);
void setSystemSoundCall(SystemSoundCall call);

} // namespace platform

#endif
