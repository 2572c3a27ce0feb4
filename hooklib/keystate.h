#ifndef KEYSTATE_H
#define KEYSTATE_H

#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/virtualkeycodes.h"

#include <vector>

// Which keys are down and which lists they complete: the table both hook
// modules keep. Not locked: the module guards it.
class KeyState {
public:
    void setList(hotkey::Action action, int count, const int *codes);

    // Records a key going down or up and returns, one bit per action, the
    // lists this press completed. A repeat or a second release changes nothing.
    unsigned change(int code, bool pressed);

    // Keeps of fired (from change) only the lists whose other keys isDown
    // confirms as down; the key just pressed counts as down. A key the system
    // has up is marked up here too: its release went where no hook saw it
    // (an elevated window, the secure desktop).
    unsigned confirm(unsigned fired, int pressedCode, bool (*isDown)(int code));

    // Every key up, as after a lock of the session, a resume or a new hook.
    void clear();

private:
    std::vector<int> lists[hotkey::ActionCount];
    bool down[vk::CodeCount] = {};
};

#endif
