/* Input for the Wayland end-to-end tests: keeps one virtual pointer and one virtual keyboard on the
 * compositor's seat and plays the commands read from stdin, one a line:
 *   move X Y        the pointer to X,Y in layout coordinates (the layout is WIDTH x HEIGHT)
 *   down | up       the left button pressed or released (the pointer may move in between: a drag)
 *   click           down then up
 *   key COMBO       keys by keysym name pressed together and released, e.g. Escape, ctrl+a, super+Return
 *   type TEXT       the text typed key by key (characters of the US layout)
 * Each command is answered with "ok" or "error ..." on stdout once the compositor has seen it.
 * A headless compositor has no input devices of its own, and GTK reads keys only through a
 * keymap it knows, so the keyboard sends the evdev codes of a plain US keymap.
 * Usage: input_helper WIDTH HEIGHT */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct input {
    struct wl_display* display;
    struct wl_seat* seat;
    struct zwlr_virtual_pointer_manager_v1* pointer_manager;
    struct zwp_virtual_keyboard_manager_v1* keyboard_manager;
    struct zwlr_virtual_pointer_v1* pointer;
    struct zwp_virtual_keyboard_v1* keyboard;
    struct xkb_keymap* keymap;
    struct xkb_state* state;
    unsigned width, height;
};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
    struct input* in = data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !in->seat)
        in->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        in->pointer_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        in->keyboard_manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* Hands the compositor the text of a US keymap through a sealed memory file. */
static bool send_keymap(struct input* in) {
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {.layout = "us"};
    in->keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    xkb_context_unref(context);
    if (!in->keymap) return false;
    in->state = xkb_state_new(in->keymap);
    char* text = xkb_keymap_get_as_string(in->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    bool written = fd >= 0 && write(fd, text, size) == (ssize_t)size;
    free(text);
    if (written) zwp_virtual_keyboard_v1_keymap(in->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    if (fd >= 0) close(fd);
    return written;
}

/* The key code and shift level that give a keysym in the keymap's first layout. */
static bool find_key(struct input* in, xkb_keysym_t sym, xkb_keycode_t* code, bool* shifted) {
    xkb_keycode_t min = xkb_keymap_min_keycode(in->keymap), max = xkb_keymap_max_keycode(in->keymap);
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t c = min; c <= max; ++c) {
            const xkb_keysym_t* syms;
            int n = xkb_keymap_key_get_syms_by_level(in->keymap, c, 0, level, &syms);
            for (int i = 0; i < n; ++i) {
                if (syms[i] == sym) {
                    *code = c;
                    *shifted = level == 1;
                    return true;
                }
            }
        }
    }
    return false;
}

/* Presses or releases one key and tells the compositor the modifiers that follow from it. */
static void send_key(struct input* in, xkb_keycode_t code, bool down) {
    zwp_virtual_keyboard_v1_key(in->keyboard, now_ms(), code - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(in->state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(in->keyboard, xkb_state_serialize_mods(in->state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(in->state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(in->state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(in->state, XKB_STATE_LAYOUT_EFFECTIVE));
}

static xkb_keysym_t keysym_of(const char* name) {
    static const struct {
        const char* alias;
        const char* name;
    } aliases[] = {{"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i)
        if (strcasecmp(name, aliases[i].alias) == 0) return xkb_keysym_from_name(aliases[i].name, 0);
    xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    return sym != XKB_KEY_NoSymbol ? sym : xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
}

/* Presses the keys of a COMBO (names joined by '+') in order, then releases them in reverse. */
static bool press_combo(struct input* in, char* combo) {
    xkb_keycode_t codes[16];
    int n = 0;
    xkb_keycode_t shift_code = 0;
    bool shifted = false, need_shift = false;
    find_key(in, XKB_KEY_Shift_L, &shift_code, &shifted);
    for (char* name = strtok(combo, "+"); name && n < 15; name = strtok(NULL, "+")) {
        if (!find_key(in, keysym_of(name), &codes[n], &shifted)) return false;
        need_shift |= shifted;
        ++n;
    }
    if (n == 0) return false;
    if (need_shift) send_key(in, shift_code, true);
    for (int i = 0; i < n; ++i) send_key(in, codes[i], true);
    for (int i = n - 1; i >= 0; --i) send_key(in, codes[i], false);
    if (need_shift) send_key(in, shift_code, false);
    return true;
}

static bool type_text(struct input* in, const char* text) {
    for (const char* p = text; *p; ++p) {
        xkb_keysym_t sym = xkb_utf32_to_keysym((uint32_t)(unsigned char)*p);
        xkb_keycode_t code;
        xkb_keycode_t shift_code;
        bool shifted, unused;
        if (!find_key(in, sym, &code, &shifted)) return false;
        find_key(in, XKB_KEY_Shift_L, &shift_code, &unused);
        if (shifted) send_key(in, shift_code, true);
        send_key(in, code, true);
        send_key(in, code, false);
        if (shifted) send_key(in, shift_code, false);
        wl_display_roundtrip(in->display);
        usleep(10000);
    }
    return true;
}

static void button(struct input* in, bool down) {
    zwlr_virtual_pointer_v1_button(in->pointer, now_ms(), BTN_LEFT,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(in->pointer);
}

static bool run_command(struct input* in, char* line) {
    line[strcspn(line, "\n")] = 0;
    char* rest = strchr(line, ' ');
    if (rest) *rest++ = 0;
    unsigned x, y;
    if (strcmp(line, "move") == 0 && rest && sscanf(rest, "%u %u", &x, &y) == 2 && x < in->width && y < in->height) {
        zwlr_virtual_pointer_v1_motion_absolute(in->pointer, now_ms(), x, y, in->width, in->height);
        zwlr_virtual_pointer_v1_frame(in->pointer);
    } else if (strcmp(line, "down") == 0 || strcmp(line, "up") == 0) {
        button(in, line[0] == 'd');
    } else if (strcmp(line, "click") == 0) {
        button(in, true);
        button(in, false);
    } else if (strcmp(line, "key") == 0 && rest) {
        if (!press_combo(in, rest)) return false;
    } else if (strcmp(line, "type") == 0 && rest) {
        if (!type_text(in, rest)) return false;
    } else {
        return false;
    }
    return wl_display_roundtrip(in->display) >= 0;
}

int main(int argc, char** argv) {
    struct input in = {0};
    if (argc != 3 || (in.width = (unsigned)atoi(argv[1])) == 0 || (in.height = (unsigned)atoi(argv[2])) == 0) {
        fprintf(stderr, "usage: input_helper WIDTH HEIGHT\n");
        return 2;
    }
    in.display = wl_display_connect(NULL);
    if (!in.display) {
        fprintf(stderr, "input_helper: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(in.display);
    wl_registry_add_listener(registry, &registry_listener, &in);
    wl_display_roundtrip(in.display);
    if (!in.seat || !in.pointer_manager || !in.keyboard_manager) {
        fprintf(stderr, "input_helper: the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    in.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(in.pointer_manager, in.seat);
    in.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(in.keyboard_manager, in.seat);
    if (!send_keymap(&in)) {
        fprintf(stderr, "input_helper: cannot build a keymap\n");
        return 1;
    }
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
