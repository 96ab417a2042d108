// wayland_pen.cpp - a tablet seat's tools, of which only the tap counts.
#include "machine/wayland/wayland_pen.h"

#include <wayland-client.h>

#include "tablet-unstable-v2-client-protocol.h"

#include "machine/host/key_queue.h"

namespace {

// Queues one key whenever a pen touches down, and drops the other pen events. watch_pens listens
// to a seat, the seat's listener announces tools, and each tool kept gets a listener whose down
// event queues the key. Seats and tools sit in two fixed lists so that forget_pens can destroy
// them while the connection still stands. The key is shared: the latest watch_pens sets it for
// every seat.
uint8_t tap_key;

// What is watched, to let go of at the end.
const int most = 8;
zwp_tablet_seat_v2* pen_seats[most];
zwp_tablet_tool_v2* tools[most];

// A null entry is a free slot. False means the list is full, and the item stays the caller's to
// destroy.
template <typename T>
bool keep(T** list, T* item)
{
    for (int i = 0; i < most; ++i)
        if (!list[i]) {
            list[i] = item;
            return true;
        }
    return false;
}

// Empties the slot without destroying the item, so keep can use it again.
template <typename T>
void forget(T** list, T* item)
{
    for (int i = 0; i < most; ++i)
        if (list[i] == item)
            list[i] = nullptr;
}

using Tool = zwp_tablet_tool_v2;

// Events of no interest still need a handler, as libwayland aborts on an event whose listener
// entry is null.
void nothing(void*, Tool*) {}
void ignore_number(void*, Tool*, uint32_t) {}
void ignore_numbers(void*, Tool*, uint32_t, uint32_t) {}
void tool_removed(void*, Tool* tool)
{
    // Taken off the list before it is destroyed, or forget_pens would destroy it a second time.
    forget(tools, tool);
    zwp_tablet_tool_v2_destroy(tool);
}
void tool_proximity_in(void*, Tool* tool, uint32_t serial, zwp_tablet_v2*, wl_surface*)
{
    // The compositor checks the serial, so it must be the one this proximity event brought.
    zwp_tablet_tool_v2_set_cursor(tool, serial, nullptr, 0, 0);  // no cursor over the picture
}
void tool_down(void*, Tool*, uint32_t)
{
    queue_key(tap_key);
}
void tool_motion(void*, Tool*, wl_fixed_t, wl_fixed_t) {}
void tool_tilt(void*, Tool*, wl_fixed_t, wl_fixed_t) {}
void tool_rotation(void*, Tool*, wl_fixed_t) {}
void tool_slider(void*, Tool*, int32_t) {}
void tool_wheel(void*, Tool*, wl_fixed_t, int32_t) {}
void tool_button(void*, Tool*, uint32_t, uint32_t, uint32_t) {}

const zwp_tablet_tool_v2_listener tool_listener = {
    .type = ignore_number,
    .hardware_serial = ignore_numbers,
    .hardware_id_wacom = ignore_numbers,
    .capability = ignore_number,
    .done = nothing,
    .removed = tool_removed,
    .proximity_in = tool_proximity_in,
    .proximity_out = nothing,
    .down = tool_down,
    .up = nothing,
    .motion = tool_motion,
    .pressure = ignore_number,
    .distance = ignore_number,
    .tilt = tool_tilt,
    .rotation = tool_rotation,
    .slider = tool_slider,
    .wheel = tool_wheel,
    .button = tool_button,
    .frame = ignore_number,
};

// Tablets and pads tell nothing a tap needs: let go of at once.
void tablet_added(void*, zwp_tablet_seat_v2*, zwp_tablet_v2* tablet)
{
    zwp_tablet_v2_destroy(tablet);
}
void tool_added(void*, zwp_tablet_seat_v2*, Tool* tool)
{
    // With all eight slots taken, a further tool is given up and its taps go unheard.
    if (!keep(tools, tool)) {
        zwp_tablet_tool_v2_destroy(tool);
        return;
    }
    zwp_tablet_tool_v2_add_listener(tool, &tool_listener, nullptr);
}
void pad_added(void*, zwp_tablet_seat_v2*, zwp_tablet_pad_v2* pad)
{
    zwp_tablet_pad_v2_destroy(pad);
}

// Filled by position, so the order has to stay tablet, tool, pad.
const zwp_tablet_seat_v2_listener seat_listener = {tablet_added, tool_added, pad_added};

}  // namespace

void watch_pens(zwp_tablet_manager_v2* manager, wl_seat* seat, uint8_t end_key)
{
    tap_key = end_key;
    zwp_tablet_seat_v2* pens = zwp_tablet_manager_v2_get_tablet_seat(manager, seat);
    if (!keep(pen_seats, pens)) {
        zwp_tablet_seat_v2_destroy(pens);
        return;
    }
    zwp_tablet_seat_v2_add_listener(pens, &seat_listener, nullptr);
}

void forget_pens()
{
    // The slots are nulled as they are emptied, so a repeated call does nothing and watch_pens can
    // fill them again.
    for (Tool*& tool : tools)
        if (tool) {
            zwp_tablet_tool_v2_destroy(tool);
            tool = nullptr;
        }
    for (zwp_tablet_seat_v2*& pens : pen_seats)
        if (pens) {
            zwp_tablet_seat_v2_destroy(pens);
            pens = nullptr;
        }
}
