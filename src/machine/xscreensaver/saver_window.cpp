// saver_window.cpp - Xlib and MIT-SHM on a window of another client's.
#include "machine/xscreensaver/saver_window.h"

#include <csignal>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "machine/host/display_math.h"
#include "machine/host/host_clock.h"

namespace {

Display* display;
Window window;
bool own_window;     // made here, to try the saver in: keys and its close end the run
Atom delete_window;  // WM_DELETE_WINDOW: the window manager's close
Visual* visual;
int depth;
GC gc;
bool gone;  // destroyed, or refusing to be drawn in: the run is ending

// Where the picture sits in the window, and its pixels: an image of the
// picture's rectangle alone (the bars are filled by the X server).
int window_w, window_h;
FitRect fit;
ScalePlan plan;
std::vector<uint32_t> scratch;
XImage* image;
bool shared;  // image is in memory shared with the X server
XShmSegmentInfo segment;
bool shm_offered;
bool whole_due;  // the bars too: the first show, a new size, an exposure

// The visual's channels, when not 0x00RRGGBB; a 32-bit visual's other
// bits (its alpha) set, so that a compositor shows the picture opaque.
bool remap;
int shifts[3];
uint32_t opaque;
RegisterColors mapped;

// Errors come from the X server asynchronously; the handler only counts.
unsigned long errors_seen;

int count_error(Display*, XErrorEvent*)
{
    ++errors_seen;
    return 0;
}

// Xlib would end the process when this returns. The connection's end is a
// break repeated until it takes: the third ends the process at once, as
// host_break.h has it, a picture file being made never named.
int connection_lost(Display*)
{
    for (;;)
        std::raise(SIGTERM);
}

// The window's end is the same request as XScreenSaver's SIGTERM: the
// pending break cuts every wait short and the run ends down its path.
void window_went()
{
    if (gone)
        return;
    gone = true;
    std::raise(SIGTERM);
}

// Any failed request after the start is the window's: nothing else is
// asked of the X server.
void check_errors(unsigned long before)
{
    if (errors_seen != before)
        window_went();
}

int lowest_bit(unsigned long mask)
{
    int shift = 0;
    while (shift < 32 && !(mask >> shift & 1))
        ++shift;
    return shift;
}

// 32-bit pixels of true color, eight bits a channel, as the host's pixel
// code writes them (in any order of the channels).
bool visual_drawable(const XWindowAttributes& attributes)
{
    Visual* v = attributes.visual;
    if (v->c_class != TrueColor || (attributes.depth != 24 && attributes.depth != 32))
        return false;
    unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
    for (int c = 0; c < 3; ++c) {
        shifts[c] = lowest_bit(masks[c]);
        if (shifts[c] > 24 || masks[c] >> shifts[c] != 0xff)
            return false;
    }
    opaque = attributes.depth == 32 ? ~static_cast<uint32_t>(masks[0] | masks[1] | masks[2]) : 0;
    remap = !(shifts[0] == 16 && shifts[1] == 8 && shifts[2] == 0) || opaque != 0;
    XImage* probe = XCreateImage(display, v, static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr, 1, 1, 32, 0);
    bool four_bytes = probe && probe->bits_per_pixel == 32;
    if (probe)
        XDestroyImage(probe);
    return four_bytes;
}

void free_image()
{
    if (!image)
        return;
    if (shared) {
        XShmDetach(display, &segment);
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(segment.shmaddr);
    } else {
        XDestroyImage(image);  // its pixels too
    }
    image = nullptr;
    shared = false;
}

XImage* shared_image(int w, int h)
{
    XImage* made = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                   static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!made)
        return nullptr;
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(made->bytes_per_line) * h, IPC_CREAT | 0600);
    segment.shmaddr = segment.shmid >= 0 ? static_cast<char*>(shmat(segment.shmid, nullptr, 0)) : nullptr;
    if (segment.shmaddr == reinterpret_cast<char*>(-1))
        segment.shmaddr = nullptr;
    bool attached = false;
    if (segment.shmaddr) {
        made->data = segment.shmaddr;
        segment.readOnly = True;
        unsigned long before = errors_seen;
        attached = XShmAttach(display, &segment) && (XSync(display, False), errors_seen == before);
        errors_seen = before;  // a refusal here is no fault of the window's
    }
    // Marked for removal at once: it goes with the last detach, however the
    // process ends.
    if (segment.shmid >= 0)
        shmctl(segment.shmid, IPC_RMID, nullptr);
    if (attached)
        return made;
    // A server on another machine cannot reach this memory.
    shm_offered = false;
    if (segment.shmaddr)
        shmdt(segment.shmaddr);
    made->data = nullptr;
    XDestroyImage(made);
    return nullptr;
}

XImage* plain_image(int w, int h)
{
    XImage* made = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!made)
        return nullptr;
    made->data = static_cast<char*>(std::malloc(static_cast<size_t>(made->bytes_per_line) * h));
    if (!made->data) {
        XDestroyImage(made);
        return nullptr;
    }
    // Xlib converts the pixels of this process's order for the server.
    int one = 1;
    made->byte_order = *reinterpret_cast<char*>(&one) ? LSBFirst : MSBFirst;
    return made;
}

void lay_out(int w, int h)
{
    free_image();
    window_w = w;
    window_h = h;
    fit = fit_rect(w, h);
    whole_due = true;
    if (fit.w <= 0 || fit.h <= 0)
        return;
    plan = plan_scale(static_cast<uint32_t>(fit.w), static_cast<uint32_t>(fit.h));
    scratch.assign(static_cast<size_t>(fit.w) + row_slack, 0);
    image = shm_offered ? shared_image(fit.w, fit.h) : nullptr;
    shared = image != nullptr;
    if (!image)
        image = plain_image(fit.w, fit.h);
}

void fill_bars()
{
    XRectangle bars[4];
    int n = 0;
    auto bar = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0)
            bars[n++] = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                         static_cast<unsigned short>(h)};
    };
    bar(0, 0, fit.x, window_h);
    bar(fit.x + fit.w, 0, window_w - fit.x - fit.w, window_h);
    bar(fit.x, 0, fit.w, fit.y);
    bar(fit.x, fit.y + fit.h, fit.w, window_h - fit.y - fit.h);
    if (fit.w <= 0 || fit.h <= 0) {
        n = 0;
        bar(0, 0, window_w, window_h);
    }
    if (n > 0)
        XFillRectangles(display, window, gc, bars, n);
}

const uint32_t* visual_colors(const RegisterColors colors)
{
    if (!remap)
        return colors;
    for (int k = 0; k < 256; ++k) {
        uint32_t c = colors[k];
        mapped[k] = (c >> 16 & 255) << shifts[0] | (c >> 8 & 255) << shifts[1] | (c & 255) << shifts[2] | opaque;
    }
    return mapped;
}

// A 4:3 window on the root, as XScreenSaver's own hacks open when tried
// from a terminal; 0 when it cannot be made.
Window make_own_window()
{
    const unsigned w = 640, h = 480;
    Window made =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0,
                            BlackPixel(display, DefaultScreen(display)), BlackPixel(display, DefaultScreen(display)));
    if (!made)
        return 0;
    XStoreName(display, made, "huewave-saver");
    XClassHint names = {const_cast<char*>("huewave-saver"), const_cast<char*>("huewave-saver")};
    XSetClassHint(display, made, &names);
    delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, made, &delete_window, 1);
    return made;
}

// In a window of its own: any key but a modifier alone (as in the
// program's window), or the window manager's close.
bool ends_tryout(XEvent& event)
{
    if (event.type == KeyPress)
        return !IsModifierKey(XLookupKeysym(&event.xkey, 0));
    return event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_window;
}

}  // namespace

bool open_saver_window(const SaverWindow& where, const char** why)
{
    // Before the connection: it can be lost while it is being made.
    XSetErrorHandler(count_error);
    XSetIOErrorHandler(connection_lost);
    display = XOpenDisplay(nullptr);
    if (!display) {
        *why = "no X display";
        return false;
    }
    unsigned long before = errors_seen;
    own_window = where.source == WindowSource::own;
    if (own_window)
        window = make_own_window();
    else
        window = where.source == WindowSource::root ? DefaultRootWindow(display) : where.id;
    XWindowAttributes attributes;
    // The size and the end of the window, and what was covered showing
    // again; the keyboard only in a window of its own (XScreenSaver owns
    // the keys of the windows it gives).
    XSelectInput(display, window, StructureNotifyMask | ExposureMask | (own_window ? KeyPressMask : 0));
    if (own_window)
        XMapWindow(display, window);
    bool found = XGetWindowAttributes(display, window, &attributes) != 0;
    XSync(display, False);
    if (!found || errors_seen != before) {
        *why = "no such window";
    } else if (!visual_drawable(attributes)) {
        *why = "the window's visual is not 24-bit true color";
    } else {
        visual = attributes.visual;
        depth = attributes.depth;
        gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, opaque);  // black (and opaque) in true color
        shm_offered = XShmQueryExtension(display);
        lay_out(attributes.width, attributes.height);
        return true;
    }
    XCloseDisplay(display);
    display = nullptr;
    return false;
}

void show_in_window(const uint8_t* screen, const RegisterColors colors)
{
    if (!display || gone)
        return;
    unsigned long before = errors_seen;
    if (whole_due)
        fill_bars();
    whole_due = false;
    if (image) {
        scale_screen(screen, plan, visual_colors(colors), scratch.data(), reinterpret_cast<uint32_t*>(image->data),
                     static_cast<uint32_t>(image->bytes_per_line));
        unsigned w = static_cast<unsigned>(fit.w), h = static_cast<unsigned>(fit.h);
        if (shared)
            XShmPutImage(display, window, gc, image, 0, 0, fit.x, fit.y, w, h, False);
        else
            XPutImage(display, window, gc, image, 0, 0, fit.x, fit.y, w, h);
    }
    // Shared pixels are written again only once the server has read them.
    XSync(display, False);
    check_errors(before);
}

void pump_window_events()
{
    if (!display)
        return;
    unsigned long before = errors_seen;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            window_went();
        } else if (event.type == ConfigureNotify && event.xconfigure.window == window) {
            if (event.xconfigure.width != window_w || event.xconfigure.height != window_h)
                lay_out(event.xconfigure.width, event.xconfigure.height);
        } else if (event.type == Expose && event.xexpose.count == 0) {
            whole_due = true;
        } else if (own_window && ends_tryout(event)) {
            window_went();  // tried from a terminal: a key, or the close, ends it
        }
    }
    check_errors(before);
}

void wait_for_window_events(int64_t deadline)
{
    int64_t left = deadline - now_ns();
    if (!display || left <= 0)
        return;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    timespec timeout = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    ppoll(&connection, 1, &timeout, nullptr);
}

void close_saver_window()
{
    if (!display)
        return;
    free_image();
    XFreeGC(display, gc);
    if (own_window)
        XDestroyWindow(display, window);
    XCloseDisplay(display);
    display = nullptr;
}
