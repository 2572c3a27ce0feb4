/* Presses keys through KWin's fake-input protocol, the way a remote keyboard
 * does: "fake-key 29 66" holds evdev key 29 (left Ctrl), presses 66 (F8), and
 * lets both go again in reverse order. KWin offers the interface only to a
 * program whose desktop entry asks for it (X-KDE-Wayland-Interfaces). */
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input *fake_input;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: fake-key EVDEV-CODE...\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake-key: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "fake-key: the compositor offers no fake input (version 4) to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "Traylet test keyboard", "end-to-end tests");
    for (int i = 1; i < argc; i++)
        org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)strtoul(argv[i], NULL, 10), 1);
    wl_display_roundtrip(display);
    for (int i = argc - 1; i >= 1; i--)
        org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)strtoul(argv[i], NULL, 10), 0);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "fake-key: the compositor closed the connection\n");
        return 1;
    }
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
