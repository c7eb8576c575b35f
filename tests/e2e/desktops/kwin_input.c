/* Input for the KDE Plasma end-to-end suite: KWin's fake-input protocol (org_kde_kwin_fake_input,
 * allowed to any client when KWin runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1) plays the commands
 * read from stdin, one a line, as the sway suite's input helper does:
 *   move X Y        the pointer to X,Y in layout coordinates
 *   down | up       the left button pressed or released (a drag when the pointer moves in between)
 *   click           down then up
 *   key COMBO       keys by keysym name pressed together and released, e.g. Escape, shift+a
 * Each command is answered with "ok" or "error ..." on stdout once KWin has seen it. Keys are sent
 * as the evdev codes of a plain US keymap, the one KWin starts with.
 * Usage: kwin_input */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fake-input-client-protocol.h"

struct input {
    struct wl_display* display;
    struct org_kde_kwin_fake_input* fake;
    struct xkb_keymap* keymap;
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
    struct input* in = data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        in->fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* The evdev code of the key giving SYM on the first or the shifted level; *shifted tells which. */
static bool find_key(struct xkb_keymap* keymap, xkb_keysym_t sym, uint32_t* code, bool* shifted) {
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t c = xkb_keymap_min_keycode(keymap); c <= xkb_keymap_max_keycode(keymap); ++c) {
            const xkb_keysym_t* syms;
            int n = xkb_keymap_key_get_syms_by_level(keymap, c, 0, level, &syms);
            for (int i = 0; i < n; ++i) {
                if (syms[i] != sym) continue;
                *code = c - 8;
                *shifted = level == 1;
                return true;
            }
        }
    }
    return false;
}

static xkb_keysym_t keysym_of(const char* name) {
    static const char* const aliases[][2] = {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i)
        if (strcasecmp(name, aliases[i][0]) == 0) name = aliases[i][1];
    xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    return sym != XKB_KEY_NoSymbol ? sym : xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
}

static void send_key(struct input* in, uint32_t code, bool down) {
    org_kde_kwin_fake_input_keyboard_key(in->fake, code,
                                         down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

/* Presses the keys of a COMBO (names joined by '+') in order, with Shift where a key's symbol
 * needs it, then releases them in reverse. */
static bool press_combo(struct input* in, char* combo) {
    uint32_t codes[16];
    int n = 0;
    bool shifted = false, need_shift = false;
    for (char* name = strtok(combo, "+"); name && n < 16; name = strtok(NULL, "+")) {
        if (!find_key(in->keymap, keysym_of(name), &codes[n], &shifted)) return false;
        need_shift |= shifted;
        ++n;
    }
    if (n == 0) return false;
    if (need_shift) send_key(in, KEY_LEFTSHIFT, true);
    for (int i = 0; i < n; ++i) send_key(in, codes[i], true);
    for (int i = n - 1; i >= 0; --i) send_key(in, codes[i], false);
    if (need_shift) send_key(in, KEY_LEFTSHIFT, false);
    return true;
}

static void button(struct input* in, bool down) {
    org_kde_kwin_fake_input_button(in->fake, BTN_LEFT,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

static bool run_command(struct input* in, char* line) {
    line[strcspn(line, "\n")] = 0;
    char* rest = strchr(line, ' ');
    if (rest) *rest++ = 0;
    double x, y;
    if (strcmp(line, "move") == 0 && rest && sscanf(rest, "%lf %lf", &x, &y) == 2) {
        org_kde_kwin_fake_input_pointer_motion_absolute(in->fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
    } else if (strcmp(line, "down") == 0 || strcmp(line, "up") == 0) {
        button(in, line[0] == 'd');
    } else if (strcmp(line, "click") == 0) {
        button(in, true);
        button(in, false);
    } else if (strcmp(line, "key") == 0 && rest) {
        if (!press_combo(in, rest)) return false;
    } else {
        return false;
    }
    return wl_display_roundtrip(in->display) >= 0;
}

int main(void) {
    struct input in = {0};
    in.display = wl_display_connect(NULL);
    if (!in.display) {
        fprintf(stderr, "kwin_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(in.display);
    wl_registry_add_listener(registry, &registry_listener, &in);
    wl_display_roundtrip(in.display);
    if (!in.fake) {
        fprintf(stderr, "kwin_input: the compositor offers no org_kde_kwin_fake_input (version 4 or later)\n");
        return 1;
    }
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names us = {.layout = "us"};
    in.keymap = context ? xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (!in.keymap) {
        fprintf(stderr, "kwin_input: cannot build a US keymap\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(in.fake, "Vistrel end-to-end tests", "drives the test session");
    wl_display_roundtrip(in.display);
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");
    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        if (run_command(&in, line))
            printf("ok\n");
        else
            printf("error %s\n", line);
    }
    return 0;
}
