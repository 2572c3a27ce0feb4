#include "platform/sound.h"

#include "platform/log.h"
#include "platform/windows/soundcall.h"

#include <windows.h>

#include <mmsystem.h>

namespace platform {

namespace {

int systemPlaySound(const wchar_t *alias, unsigned long flags)
{
    return PlaySoundW(alias, nullptr, flags);
}

SystemSoundCall soundCall = systemPlaySound;

} // namespace

void setSystemSoundCall(SystemSoundCall call)
{
    soundCall = call ? call : systemPlaySound;
}

QStringList soundNames(Sound sound)
{
    // The sounds of the player's own sound scheme.
    switch (sound) {
    case Sound::Locked:
    case Sound::Unlocked:
        return {QStringLiteral("SystemAsterisk")};
    case Sound::Failed:
        return {QStringLiteral("SystemHand")};
    }
    return {QStringLiteral("SystemDefault")};
}

void playSound(Sound sound)
{
    // Asynchronous: the call returns once the sound is handed over. No
    // default sound stands in for one the player's scheme leaves silent.
    const QString alias = soundNames(sound).constFirst();
    if (!soundCall(reinterpret_cast<const wchar_t *>(alias.utf16()), SND_ALIAS | SND_ASYNC | SND_NODEFAULT)) {
        static bool told = false;
        if (!told)
            qCWarning(lcTraylet, "no sound is played: the system could not play %s", qUtf8Printable(alias));
        told = true;
    }
}

} // namespace platform
