#include "platform/sound.h"

#include "platform/log.h"

#include <QLibrary>

#include <canberra.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace platform {

QStringList soundNames(Sound sound)
{
    // Names of sound-theme-freedesktop; a theme without them has its bell.
    switch (sound) {
    case Sound::Locked:
        return {QStringLiteral("service-login"), QStringLiteral("bell")};
    case Sound::Unlocked:
        return {QStringLiteral("service-logout"), QStringLiteral("bell")};
    case Sound::Failed:
        return {QStringLiteral("dialog-error"), QStringLiteral("bell")};
    }
    return {QStringLiteral("bell")};
}

namespace {

// libcanberra's functions, loaded at the first sound instead of at start.
struct Canberra {
    decltype(&ca_context_create) context_create;
    decltype(&ca_context_destroy) context_destroy;
    decltype(&ca_context_change_props) change_props;
    decltype(&ca_context_open) open;
    decltype(&ca_context_play) play;
    decltype(&ca_strerror) strerror;
};

// The sounds are played on a thread of their own: opening the context
// connects to the sound server and setting a stream up waits for its answers,
// which a hung server would stretch without bound. The GUI thread only hands
// the sound over.
class SoundPlayer {
public:
    void post(Sound sound)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Only the newest waits: a sound heard late tells of the past.
            pending = sound;
            if (!started) {
                started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            Sound sound;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return pending.has_value(); });
                sound = *pending;
                pending.reset();
            }
            play(sound);
        }
    }

    bool load()
    {
        // The soname of libcanberra0, never a path of the program's own choosing.
        library.setFileName(QStringLiteral("libcanberra.so.0"));
        if (!library.load()) {
            tellOnce(
                QStringLiteral("no sound is played: libcanberra could not be loaded: %1").arg(library.errorString()));
            return false;
        }
        bool complete = true;
        const auto resolve = [&](auto &function, const char *name) {
            using Function = std::remove_reference_t<decltype(function)>;
            function = reinterpret_cast<Function>(library.resolve(name));
            complete = complete && function;
        };
        resolve(f.context_create, "ca_context_create");
        resolve(f.context_destroy, "ca_context_destroy");
        resolve(f.change_props, "ca_context_change_props");
        resolve(f.open, "ca_context_open");
        resolve(f.play, "ca_context_play");
        resolve(f.strerror, "ca_strerror");
        if (!complete)
            tellOnce(QStringLiteral("no sound is played: %1 is no libcanberra").arg(library.fileName()));
        return complete;
    }

    // A context connected to the sound server, made anew after a failure:
    // a server may start after the program did.
    bool open()
    {
        if (context)
            return true;
        int error = f.context_create(&context);
        if (error == CA_SUCCESS) {
            (void)f.change_props(context, CA_PROP_APPLICATION_NAME, "Sorvant Traylet", CA_PROP_APPLICATION_ID,
                                 TRAYLET_APP_ID, nullptr);
            error = f.open(context);
        }
        if (error != CA_SUCCESS) {
            fail(error);
            return false;
        }
        return true;
    }

    void play(Sound sound)
    {
        if (!loaded)
            loaded = load();
        if (!*loaded || !open())
            return;
        int error = CA_ERROR_NOTFOUND;
        for (const QString &name : soundNames(sound)) {
            // Fire and forget: the server plays it on; the id says nothing here.
            error = f.play(context, 0, CA_PROP_EVENT_ID, qUtf8Printable(name), CA_PROP_MEDIA_ROLE, "event", nullptr);
            if (error != CA_ERROR_NOTFOUND)
                break;
        }
        if (error != CA_SUCCESS)
            fail(error);
    }

    void fail(int error)
    {
        tellOnce(QStringLiteral("no sound is played: %1").arg(QString::fromUtf8(f.strerror(error))));
        if (context) {
            (void)f.context_destroy(context);
            context = nullptr;
        }
    }

    void tellOnce(const QString &text)
    {
        if (told)
            return;
        told = true;
        qCWarning(lcTraylet, "%s", qUtf8Printable(text));
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Sound> pending;
    bool started = false;
    // The player thread's own.
    QLibrary library;
    Canberra f {};
    std::optional<bool> loaded;
    ca_context *context = nullptr;
    bool told = false;
};

} // namespace

void playSound(Sound sound)
{
    // Never destroyed: its thread may still be playing when the program ends.
    static SoundPlayer *const player = new SoundPlayer;
    player->post(sound);
}

} // namespace platform
