// wayland_display.cpp - the desktop window as a Wayland client of its own.
//
// Graphics mode is an xdg_toplevel in full screen, the cursor hidden over
// it, drawn at the output's own pixel size (wayland_layout.h) into shared
// memory by the host's scaler (host_pixels.h), or by a graphics card where
// there is one (wayland_gl.h). It keeps the VGA's 70 Hz on its own clock
// (refresh_pacing.h); the compositor's frame callbacks only keep it from
// drawing frames that would never be shown: while one is awaited, a show
// waits for it, and while the surface is hidden nothing is drawn at all.
//
// Keys come through the seat's keyboard and its xkbcommon keymap; a click,
// a touch or the compositor's close ends the run as Esc does. A compositor
// that goes away ends the run as a break does, in silence; one that ends
// the connection for an error says so in one line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fractional-scale-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "tablet-unstable-v2-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include "common/screen_buffer.h"
#include "machine/host/display.h"
#include "machine/host/display_answer.h"
#include "machine/host/host_break.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_pixels.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/host/refresh_pacing.h"
#include "machine/wayland/screensaver_inhibit.h"
#include "machine/wayland/wayland_buffers.h"
#include "machine/wayland/wayland_gl.h"
#include "machine/wayland/wayland_keys.h"
#include "machine/wayland/wayland_layout.h"
#include "machine/wayland/wayland_pen.h"

namespace {

// A click, a touch, or the compositor's close: as the Esc key.
const uint8_t end_key = 27;
// The desktop entry's id, which compositors match the window to.
const char* const app_id = "huewave";

// ---- the connection and what the compositor offers -----------------------

wl_display* display;
wl_registry* registry;
wl_compositor* compositor;
wl_shm* shm;
xdg_wm_base* wm_base;
wp_viewporter* viewporter;
wp_fractional_scale_manager_v1* fractional_manager;
zwp_idle_inhibit_manager_v1* idle_manager;
zwp_tablet_manager_v2* pen_manager;

struct Output {
    wl_output* output;
    uint32_t name;
    OutputMode mode;
};
const int most_outputs = 8;
Output outputs[most_outputs];

struct Seat {
    wl_seat* seat;
    uint32_t name;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    wl_touch* touch;
};
const int most_seats = 4;
Seat seats[most_seats];

// The keymap as the compositor sent it; made into xkbcommon's state at the
// first key, so that a run nobody types into never compiles it.
int keymap_fd = -1;
uint32_t keymap_size;
xkb_context* keys_context;
xkb_keymap* keymap;
xkb_state* keys_state;
uint32_t held_mods[4];  // depressed, latched, locked, group

// The connection has failed: the compositor gone, or an error it sent.
bool lost;

// ---- the window ------------------------------------------------------------

wl_surface* surface;
xdg_surface* shell_surface;
xdg_toplevel* toplevel;
wp_viewport* viewport;
wp_fractional_scale_v1* fractional;
zwp_idle_inhibitor_v1* inhibitor;
const Output* on_output;  // the output the surface last entered

// What the last configure said, acknowledged.
bool configured;
int32_t pending_w, pending_h, configured_w, configured_h;
bool pending_fullscreen, fullscreen;
uint32_t fractional_120;

SurfaceLayout layout;
uint32_t layout_number;   // counts the layouts; buffers note which one their bars are for
uint32_t layout_applied;  // the one the surface was last committed with
ScalePlan plan;
std::vector<uint32_t> scratch;

bool card;                    // the card draws (wayland_gl.h)
bool gl_decided;              // whether it can was asked, once per window
wl_callback* frame_callback;  // the compositor has not shown the last frame yet
bool show_owed;               // a show came while it had not
bool shown;                   // something has been committed with a buffer
RegisterColors colors;

void draw();
void disconnect();

// ---- a connection that fails -------------------------------------------------

void quiet_log(const char*, va_list) {}

// Where the connection has failed: a compositor gone is a lost desktop, said
// nothing of; an error it sent is said in one line, and ends the program
// where nothing was shown yet.
void connection_failed()
{
    if (lost)
        return;
    lost = true;
    queue_key(break_key);  // after the keys before the loss
    if (wl_display_get_error(display) != EPROTO)
        return;
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    std::fprintf(stderr, "huewave: the Wayland compositor refused the window: %s error %u\n",
                 interface ? interface->name : "protocol", code);
    if (!shown)
        std::exit(1);
}

bool check(int result)
{
    if (result < 0 || wl_display_get_error(display) != 0)
        connection_failed();
    return !lost;
}

// Reads what the compositor sent, waiting for it until deadline at most
// (now_ns's clock; 0: not at all); a signal ends the wait too.
void read_events(int64_t deadline)
{
    if (lost)
        return;
    while (wl_display_prepare_read(display) != 0)
        if (!check(wl_display_dispatch_pending(display)))
            return;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        connection_failed();
        return;
    }
    int64_t wait = deadline - now_ns();
    if (wait < 0)
        wait = 0;
    timespec timeout = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    if (ppoll(&fd, 1, &timeout, nullptr) > 0) {
        check(wl_display_read_events(display));
    } else {
        wl_display_cancel_read(display);
    }
    if (!lost)
        check(wl_display_dispatch_pending(display));
}

// A round trip, waited for until deadline at most: true once the compositor
// has answered all that was asked before it, false where the deadline or a
// break came first or the compositor was lost.
bool round_trip(int64_t deadline)
{
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(sync, &listener, &done);
    while (!done && !lost) {
        if (wl_display_prepare_read(display) != 0) {
            check(wl_display_dispatch_pending(display));
            continue;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            connection_failed();
            break;
        }
        const DisplayWait wait = wait_for_display(wl_display_get_fd(display), POLLIN, deadline);
        if (wait == DisplayWait::timed_out || wait == DisplayWait::broken_off) {
            wl_display_cancel_read(display);
            break;
        }
        check(wl_display_read_events(display));  // a hang-up is read as the loss it is
        if (!lost)
            check(wl_display_dispatch_pending(display));
    }
    if (!lost)
        wl_callback_destroy(sync);
    return done;
}

// ---- outputs -----------------------------------------------------------------

Output* output_of(wl_output* output)
{
    for (Output& o : outputs)
        if (o.output == output)
            return &o;
    return nullptr;
}

void lay_out_again();
const Output* surface_output();

void output_geometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                     int32_t transform)
{
    static_cast<Output*>(data)->mode.transform = transform;
}

void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        static_cast<Output*>(data)->mode.width = width;
        static_cast<Output*>(data)->mode.height = height;
    }
}

void output_done(void* data, wl_output*)
{
    if (static_cast<Output*>(data) == surface_output())
        lay_out_again();
}

void output_scale(void* data, wl_output*, int32_t scale)
{
    static_cast<Output*>(data)->mode.scale = scale;
}

void output_name(void*, wl_output*, const char*) {}
void output_description(void*, wl_output*, const char*) {}

const wl_output_listener output_listener = {output_geometry, output_mode, output_done,
                                            output_scale,    output_name, output_description};

// ---- keys, clicks and touches ---------------------------------------------

void forget_keymap()
{
    if (keys_state)
        xkb_state_unref(keys_state);
    if (keymap)
        xkb_keymap_unref(keymap);
    keys_state = nullptr;
    keymap = nullptr;
    if (keymap_fd >= 0)
        close(keymap_fd);
    keymap_fd = -1;
}

// The keymap's state, with the modifiers held as last told.
bool take_keymap(xkb_keymap* compiled)
{
    keymap = compiled;
    if (keymap)
        keys_state = xkb_state_new(keymap);
    if (keys_state)
        xkb_state_update_mask(keys_state, held_mods[0], held_mods[1], held_mods[2], 0, 0, held_mods[3]);
    return keys_state != nullptr;
}

bool compile_keymap()
{
    if (keys_state)
        return true;
    if (!keys_context)
        keys_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!keys_context)
        return false;
    // A compositor may send keys with no keymap before them (sway 1.7 does,
    // after a virtual keyboard has come and gone): they are read in the
    // system's default layout (XKB_DEFAULT_LAYOUT and the like, else US).
    if (keymap_fd < 0)
        return take_keymap(xkb_keymap_new_from_names(keys_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    void* text = mmap(nullptr, keymap_size, PROT_READ, MAP_PRIVATE, keymap_fd, 0);
    xkb_keymap* compiled = nullptr;
    if (text != MAP_FAILED) {
        compiled = xkb_keymap_new_from_buffer(keys_context, static_cast<const char*>(text),
                                              strnlen(static_cast<const char*>(text), keymap_size),
                                              XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, keymap_size);
    }
    close(keymap_fd);
    keymap_fd = -1;
    return take_keymap(compiled);
}

void keyboard_keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    forget_keymap();
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    keymap_fd = fd;
    keymap_size = size;
}

void keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

// Each press is sent once: held, a key is not pressed again.
void keyboard_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state)
{
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !compile_keymap())
        return;
    queue_pc_code(pc_code_for_wayland_key(keys_state, key));
}

void keyboard_modifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                        uint32_t group)
{
    held_mods[0] = depressed;
    held_mods[1] = latched;
    held_mods[2] = locked;
    held_mods[3] = group;
    if (keys_state)
        xkb_state_update_mask(keys_state, depressed, latched, locked, 0, 0, group);
}

void keyboard_repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboard_listener = {keyboard_keymap, keyboard_enter,     keyboard_leave,
                                                keyboard_key,    keyboard_modifiers, keyboard_repeat_info};

void pointer_enter(void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t)
{
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);  // no cursor over the picture
}

void pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void pointer_motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}

void pointer_button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        queue_key(end_key);
}

void pointer_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointer_frame(void*, wl_pointer*) {}
void pointer_axis_source(void*, wl_pointer*, uint32_t) {}
void pointer_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointer_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}
void pointer_axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener pointer_listener = {
    pointer_enter, pointer_leave,       pointer_motion,    pointer_button,        pointer_axis,
    pointer_frame, pointer_axis_source, pointer_axis_stop, pointer_axis_discrete, pointer_axis_value120};

void touch_down(void*, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t)
{
    queue_key(end_key);
}

void touch_up(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
void touch_motion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void touch_frame(void*, wl_touch*) {}
void touch_cancel(void*, wl_touch*) {}
void touch_shape(void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {}
void touch_orientation(void*, wl_touch*, int32_t, wl_fixed_t) {}

const wl_touch_listener touch_listener = {touch_down,   touch_up,    touch_motion,     touch_frame,
                                          touch_cancel, touch_shape, touch_orientation};

void seat_capabilities(void* data, wl_seat* wl_seat, uint32_t capabilities)
{
    Seat& seat = *static_cast<Seat*>(data);
    const bool release = wl_seat_get_version(wl_seat) >= WL_KEYBOARD_RELEASE_SINCE_VERSION;
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !seat.keyboard) {
        seat.keyboard = wl_seat_get_keyboard(wl_seat);
        wl_keyboard_add_listener(seat.keyboard, &keyboard_listener, nullptr);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && seat.keyboard) {
        release ? wl_keyboard_release(seat.keyboard) : wl_keyboard_destroy(seat.keyboard);
        seat.keyboard = nullptr;
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !seat.pointer) {
        seat.pointer = wl_seat_get_pointer(wl_seat);
        wl_pointer_add_listener(seat.pointer, &pointer_listener, nullptr);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && seat.pointer) {
        release ? wl_pointer_release(seat.pointer) : wl_pointer_destroy(seat.pointer);
        seat.pointer = nullptr;
    }
    if ((capabilities & WL_SEAT_CAPABILITY_TOUCH) && !seat.touch) {
        seat.touch = wl_seat_get_touch(wl_seat);
        wl_touch_add_listener(seat.touch, &touch_listener, nullptr);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_TOUCH) && seat.touch) {
        release ? wl_touch_release(seat.touch) : wl_touch_destroy(seat.touch);
        seat.touch = nullptr;
    }
}

void seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

// ---- the registry --------------------------------------------------------

void ping(void*, xdg_wm_base* base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener wm_base_listener = {ping};

template <typename T>
T* bind(uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted)
{
    return static_cast<T*>(wl_registry_bind(registry, name, interface, offered < wanted ? offered : wanted));
}

void global(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
        compositor = bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wm_base = bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(wm_base, &wm_base_listener, nullptr);
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        viewporter = bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        fractional_manager =
            bind<wp_fractional_scale_manager_v1>(name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        idle_manager = bind<zwp_idle_inhibit_manager_v1>(name, &zwp_idle_inhibit_manager_v1_interface, version, 1);
    } else if (std::strcmp(interface, zwp_tablet_manager_v2_interface.name) == 0) {
        pen_manager = bind<zwp_tablet_manager_v2>(name, &zwp_tablet_manager_v2_interface, version, 1);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        for (Output& o : outputs)
            if (!o.output) {
                o = Output{bind<wl_output>(name, &wl_output_interface, version, 2), name, {0, 0, 0, 1}};
                wl_output_add_listener(o.output, &output_listener, &o);
                break;
            }
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        for (Seat& s : seats)
            if (!s.seat) {
                s = Seat{bind<wl_seat>(name, &wl_seat_interface, version, 5), name, nullptr, nullptr, nullptr};
                wl_seat_add_listener(s.seat, &seat_listener, &s);
                break;
            }
    }
}

void global_remove(void*, wl_registry*, uint32_t name)
{
    for (Output& o : outputs)
        if (o.output && o.name == name) {
            if (on_output == &o)
                on_output = nullptr;
            wl_output_destroy(o.output);
            o = Output{};
        }
    // A seat that goes takes its devices with it; what the compositor
    // sends them meanwhile is ignored.
}

const wl_registry_listener registry_listener = {global, global_remove};

// ---- the surface -----------------------------------------------------------

// The output the surface is on: the one it entered, unless the configured
// size is another's (moved there, it has not entered it yet); until it has
// entered one, the first the compositor announced.
const Output* surface_output()
{
    OutputMode modes[most_outputs];
    int index[most_outputs];
    int count = 0, entered = -1;
    for (int i = 0; i < most_outputs; ++i)
        if (outputs[i].output && outputs[i].mode.width > 0) {
            if (&outputs[i] == on_output)
                entered = count;
            index[count] = i;
            modes[count++] = outputs[i].mode;
        }
    int chosen = output_for(configured_w, configured_h, modes, count, entered);
    return chosen >= 0 ? &outputs[index[chosen]] : nullptr;
}

void lay_out_again()
{
    if (!configured)
        return;
    const Output* output = surface_output();
    LayoutInput in = {configured_w,
                      configured_h,
                      fullscreen,
                      viewporter != nullptr,
                      fractional ? fractional_120 : 0,
                      output ? &output->mode : nullptr};
    SurfaceLayout next = lay_out(in);
    if (layout_number != 0 && same_layout(next, layout))
        return;
    layout = next;
    ++layout_number;
    plan = plan_scale(static_cast<uint32_t>(layout.picture.w), static_cast<uint32_t>(layout.picture.h));
    scratch.assign(plan.w + row_slack, 0);
    show_owed = true;  // drawn anew as soon as the compositor is ready for it
}

void surface_enter(void*, wl_surface*, wl_output* output)
{
    on_output = output_of(output);
    lay_out_again();
}

void surface_leave(void*, wl_surface*, wl_output*) {}

const wl_surface_listener surface_listener = {surface_enter, surface_leave};

void preferred_scale(void*, wp_fractional_scale_v1*, uint32_t scale)
{
    fractional_120 = scale;
    lay_out_again();
}

const wp_fractional_scale_v1_listener fractional_listener = {preferred_scale};

void toplevel_configure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array* states)
{
    pending_w = width;
    pending_h = height;
    pending_fullscreen = false;
    for (uint32_t* state = static_cast<uint32_t*>(states->data);
         reinterpret_cast<char*>(state) < static_cast<char*>(states->data) + states->size; ++state)
        if (*state == XDG_TOPLEVEL_STATE_FULLSCREEN)
            pending_fullscreen = true;
}

void toplevel_close(void*, xdg_toplevel*)
{
    queue_key(end_key);
}

// (Bound at version 2: neither bounds nor capabilities are sent.)
const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, nullptr, nullptr};

void surface_configure(void*, xdg_surface* s, uint32_t serial)
{
    xdg_surface_ack_configure(s, serial);
    configured = true;
    configured_w = pending_w;
    configured_h = pending_h;
    fullscreen = pending_fullscreen;
    lay_out_again();
}

const xdg_surface_listener shell_surface_listener = {surface_configure};

void frame_done(void*, wl_callback* callback, uint32_t)
{
    wl_callback_destroy(callback);
    frame_callback = nullptr;
}

const wl_callback_listener frame_listener = {frame_done};

// The surface's size and mapping, where the layout changed since its last
// commit; committed with the next frame.
void apply_layout()
{
    if (layout_applied == layout_number)
        return;
    layout_applied = layout_number;
    wl_surface_set_buffer_scale(surface, layout.buffer_scale);
    if (viewport) {
        if (layout.viewport)
            wp_viewport_set_destination(viewport, layout.logical_w, layout.logical_h);
        else
            wp_viewport_set_destination(viewport, -1, -1);
    }
}

// The black around the picture, in a buffer drawn for another layout (a
// new one is black already).
void draw_bars(ShmBuffer& b, bool fresh)
{
    if (fresh)
        return;
    const FitRect& p = layout.picture;
    for (int32_t y = 0; y < b.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(b.pixels) + y * b.stride);
        if (y < p.y || y >= p.y + p.h) {
            std::memset(row, 0, static_cast<size_t>(b.width) * 4);
        } else {
            std::memset(row, 0, static_cast<size_t>(p.x) * 4);
            std::memset(row + p.x + p.w, 0, static_cast<size_t>(b.width - p.x - p.w) * 4);
        }
    }
}

bool all_black(const RegisterColors c)
{
    uint32_t any = 0;
    for (int k = 0; k < 256; ++k)
        any |= c[k];
    return any == 0;
}

void decide_card()
{
    if (gl_decided)
        return;
    gl_decided = true;
    GlChoice choice = gl_choice(std::getenv("HUEWAVE_WAYLAND_GL"), system_has_render_node());
    card = open_gl(display, surface, layout.buffer_w, layout.buffer_h, choice);
}

// Draws the screen as it is now and commits it, where the compositor has
// shown the frame before; else the show is owed until it has.
void draw()
{
    if (lost || !surface || !configured || frame_callback) {
        show_owed = true;
        return;
    }
    decide_card();
    ShmBuffer* b = nullptr;
    if (!card) {
        b = take_buffer(shm, layout.buffer_w, layout.buffer_h);
        if (!b) {
            show_owed = true;  // every buffer still the compositor's
            return;
        }
    }
    show_owed = false;
    const bool new_layout = layout_applied != layout_number;
    apply_layout();
    frame_callback = wl_surface_frame(surface);
    wl_callback_add_listener(frame_callback, &frame_listener, nullptr);
    const FitRect& p = layout.picture;
    if (card) {
        resize_gl(layout.buffer_w, layout.buffer_h);
        draw_gl(host_screen(), colors, p);
    } else {
        bool whole = b->drawn_for != layout_number || new_layout;
        if (b->drawn_for != layout_number) {
            draw_bars(*b, !b->written);
            b->drawn_for = layout_number;
        }
        // All black (the mode set's registers) is what a new buffer holds.
        if (b->written || !all_black(colors)) {
            if (!b->written)
                take_pages(b->pixels, b->bytes);
            b->written = true;
            uint8_t* corner = reinterpret_cast<uint8_t*>(b->pixels) + p.y * b->stride + p.x * 4;
            scale_screen(host_screen(), plan, colors, scratch.data(), reinterpret_cast<uint32_t*>(corner),
                         static_cast<uint32_t>(b->stride));
        }
        wl_surface_attach(surface, b->buffer, 0, 0);
        if (whole)
            wl_surface_damage_buffer(surface, 0, 0, b->width, b->height);
        else
            wl_surface_damage_buffer(surface, p.x, p.y, p.w, p.h);
        b->busy = true;
        wl_surface_commit(surface);
    }
    shown = true;
    check(wl_display_flush(display) < 0 && errno != EAGAIN ? -1 : 0);
}

// ---- the pacing's system calls --------------------------------------------

void pump()
{
    read_events(0);
    if (show_owed && !frame_callback)
        draw();
}

void sleep_until(int64_t deadline)
{
    if (lost) {
        sleep_until_ns(deadline);
        return;
    }
    read_events(deadline);
}

RefreshPacing pacing = {pump, sleep_until, draw, false, {}, 0};

// ---- the display's services ---------------------------------------------

bool probe(const char** missing)
{
    // libwayland's own complaints (no runtime directory, a refused socket)
    // would come before the program's one line that says so.
    wl_log_set_handler_client(quiet_log);
    const char* driver_asked = std::getenv("SDL_VIDEODRIVER");
    *missing = "no Wayland compositor";
    if (driver_asked && *driver_asked)
        return false;  // SDL's video, as asked
    const char* where = std::getenv("WAYLAND_DISPLAY");
    if ((!where || !*where) && !std::getenv("WAYLAND_SOCKET"))
        return false;
    display = wl_display_connect(nullptr);
    if (!display)
        return false;
    // A write to a compositor that has gone fails rather than kills.
    std::signal(SIGPIPE, SIG_IGN);
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    const bool answered = round_trip(now_ns() + display_answer_bound_ns);
    if (lost)
        std::exit(0);  // gone as it was asked: nothing made, nothing to say
    // A compositor that cannot hold the window is given up for the run: the
    // window is then X's, or the terminal shows the picture.
    static char why[120];
    char at[60];
    if (where && *where)
        std::snprintf(at, sizeof at, "WAYLAND_DISPLAY=%.40s", where);
    else
        std::snprintf(at, sizeof at, "WAYLAND_SOCKET");
    if (!answered)
        std::snprintf(why, sizeof why, "the Wayland compositor at %s %s", at,
                      break_pending() ? "was given up at a break" : "does not answer");
    else if (!compositor || !shm || !wm_base)
        std::snprintf(why, sizeof why, "the Wayland compositor at %s offers no xdg-shell windows", at);
    if (!answered || !compositor || !shm || !wm_base) {
        wayland_unusable = why;
        *missing = why;
        disconnect();
        return false;
    }
    if (pen_manager)
        for (Seat& s : seats)
            if (s.seat)
                watch_pens(pen_manager, s.seat, end_key);
    // Ctrl-Z in the terminal it was started from would freeze a window that
    // covers the whole desktop, with nothing on screen to bring it back.
    std::signal(SIGTSTP, SIG_IGN);
    return true;
}

void close_window()
{
    stop_showing(pacing);
    release_screensaver();
    // Over a lost connection libwayland sends nothing, and a destroy still
    // frees what it kept of the object.
    if (card)
        close_gl(!lost);
    card = false;
    gl_decided = false;
    drop_buffers();
    if (display) {
        if (frame_callback)
            wl_callback_destroy(frame_callback);
        if (inhibitor)
            zwp_idle_inhibitor_v1_destroy(inhibitor);
        if (fractional)
            wp_fractional_scale_v1_destroy(fractional);
        if (viewport)
            wp_viewport_destroy(viewport);
        if (toplevel)
            xdg_toplevel_destroy(toplevel);
        if (shell_surface)
            xdg_surface_destroy(shell_surface);
        if (surface)
            wl_surface_destroy(surface);
        if (!lost)
            wl_display_flush(display);
    }
    frame_callback = nullptr;
    inhibitor = nullptr;
    fractional = nullptr;
    viewport = nullptr;
    toplevel = nullptr;
    shell_surface = nullptr;
    surface = nullptr;
    on_output = nullptr;
    configured = false;
    fractional_120 = 0;
    layout_number = layout_applied = 0;
    show_owed = false;
}

void set_graphics_mode()
{
    close_window();
    clear_host_screen();
    std::memset(colors, 0, sizeof colors);  // the mode set leaves the registers black
    if (lost)
        return;
    surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(surface, &surface_listener, nullptr);
    if (viewporter)
        viewport = wp_viewporter_get_viewport(viewporter, surface);
    if (fractional_manager) {
        fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager, surface);
        wp_fractional_scale_v1_add_listener(fractional, &fractional_listener, nullptr);
    }
    shell_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(shell_surface, &shell_surface_listener, nullptr);
    toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(toplevel, "huewave");
    xdg_toplevel_set_app_id(toplevel, app_id);
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    if (idle_manager)  // the screen stays awake while it animates
        inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(idle_manager, surface);
    wl_surface_commit(surface);
    // The first frame may be drawn only once the compositor has said how.
    while (!configured && !lost && !break_pending())
        read_events(now_ns() + 100 * ns_per_ms);
    start_showing(pacing);
    // Asked once the first frame is out: the answer takes a round trip.
    if (!idle_manager && !lost)
        inhibit_screensaver("huewave", "animating");
}

void set_text_mode()
{
    close_window();
}

void load_color_registers(const uint8_t* rgb)
{
    registers_to_colors(rgb, colors);
    show_at_next_refresh(pacing);
}

bool key_waiting()
{
    return paced_key_waiting(pacing) || lost;
}

uint8_t read_key()
{
    if (lost && !key_queued())
        return break_key;  // for as long as the program asks
    return paced_read_key(pacing);
}

void delay_ms(uint16_t ms)
{
    if (!lost)
        paced_delay_ms(pacing, ms);
}

// Every object of the connection let go of, and the connection closed
// (over a lost connection nothing is sent, as above).
void disconnect()
{
    if (!display)
        return;
    forget_pens();
    for (Seat& s : seats) {
        if (s.keyboard)
            wl_keyboard_destroy(s.keyboard);
        if (s.pointer)
            wl_pointer_destroy(s.pointer);
        if (s.touch)
            wl_touch_destroy(s.touch);
        if (s.seat)
            wl_seat_destroy(s.seat);
    }
    for (Output& o : outputs)
        if (o.output)
            wl_output_destroy(o.output);
    if (pen_manager)
        zwp_tablet_manager_v2_destroy(pen_manager);
    if (idle_manager)
        zwp_idle_inhibit_manager_v1_destroy(idle_manager);
    if (fractional_manager)
        wp_fractional_scale_manager_v1_destroy(fractional_manager);
    if (viewporter)
        wp_viewporter_destroy(viewporter);
    if (wm_base)
        xdg_wm_base_destroy(wm_base);
    if (shm)
        wl_shm_destroy(shm);
    if (compositor)
        wl_compositor_destroy(compositor);
    if (registry)
        wl_registry_destroy(registry);
    for (Seat& s : seats)
        s = Seat{};
    for (Output& o : outputs)
        o = Output{};
    pen_manager = nullptr;
    idle_manager = nullptr;
    fractional_manager = nullptr;
    viewporter = nullptr;
    wm_base = nullptr;
    shm = nullptr;
    compositor = nullptr;
    registry = nullptr;
    wl_display_disconnect(display);
    display = nullptr;
}

void restore()
{
    close_window();
    forget_keymap();
    if (keys_context)
        xkb_context_unref(keys_context);
    keys_context = nullptr;
    disconnect();
}

}  // namespace

extern const Display wayland_display = {
    "window", probe, set_graphics_mode, set_text_mode, load_color_registers, key_waiting, read_key, delay_ms, restore,
};
