#include "machine/terminal/term_graphics.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

#include "common/screen_buffer.h"
#include "machine/host/host_clock.h"
#include "machine/terminal/term_kitty.h"
#include "machine/terminal/term_pixels.h"
#include "machine/terminal/term_sixel.h"
#include "machine/terminal/term_tty.h"

namespace {

// xterm's default largest image, where the terminal does not say.
const int default_sixel_limit = 1000;
// Sixel scrolling: the image at the cursor. And 256 registers, as the
// detection asked for (a VT340 has 16), when the terminal is taken again.
#define SIXEL_SCROLLING "\x1b[?80l"
const char sixel_scrolling[] = SIXEL_SCROLLING;
const char sixel_modes[] = "\x1b[?1;3;256S" SIXEL_SCROLLING;

struct PixelPath {
    TermGraphics graphics = TermGraphics::blocks;
    TermAnswers answers;
    int max_w = 0, max_h = 0;  // the largest sixel image
    PixelLayout layout;
    bool placed = false;   // an image is on the screen
    bool encoded = false;  // the caches hold encoded_pixels as laid out
    uint8_t encoded_pixels[screen_bytes] = {};
    SixelImage sixel;
    KittyImage kitty;
    std::string out;
};

PixelPath path;

void write_string(const char* text)
{
    write_terminal(text, std::strlen(text));
}

// Pixels of one cell: as the terminal answered CSI 16t, else from the
// window's pixel size; 0 if neither says.
void cell_size(int cols, int rows, int& w, int& h)
{
    w = path.answers.cell_w;
    h = path.answers.cell_h;
    winsize size = {};
    if ((w <= 0 || h <= 0) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && cols > 0 && rows > 0) {
        w = size.ws_xpixel / cols;
        h = size.ws_ypixel / rows;
    }
}

// xterm answers its window's size while that is smaller than its limit:
// then only the default limit is known.
int sixel_limit(int answered, int window)
{
    if (answered <= 0)
        return default_sixel_limit;
    return answered < window ? answered : (answered > default_sixel_limit ? answered : default_sixel_limit);
}

TermAnswers ask_terminal(uint8_t* keys, unsigned& count, unsigned capacity)
{
    Detector d;
    start_detection(d, now_ns());
    write_string(graphics_queries);
    while (!detection_over(d, now_ns()) && !terminal_lost()) {
        uint8_t byte;
        int64_t left = detection_wait_ns(d, now_ns());
        if (left > 0 && terminal_readable(left) && read_terminal_byte(byte))
            detection_take(d, byte);
    }
    for (unsigned i = 0; i < d.typed_count && count < capacity; ++i)
        keys[count++] = d.typed[i];
    return d.answers;
}

}  // namespace

TermGraphics detect_graphics(uint8_t* keys, unsigned& count, unsigned capacity)
{
    const char* override_name = std::getenv("HUEWAVE_TERM_GRAPHICS");
    const char* tmux = std::getenv("TMUX");
    bool in_tmux = tmux && *tmux;
    TermGraphics choice = TermGraphics::blocks;
    bool forced = graphics_override(override_name, choice);
    if ((forced && choice == TermGraphics::blocks) || (!forced && in_tmux))
        return path.graphics = TermGraphics::blocks;
    path.answers = ask_terminal(keys, count, capacity);
    path.graphics = choose_graphics(path.answers, override_name, in_tmux);
    if (path.graphics == TermGraphics::sixel) {
        int cols, rows, cw, ch;
        terminal_size(cols, rows);
        cell_size(cols, rows, cw, ch);
        path.max_w = sixel_limit(path.answers.sixel_max_w, cols * cw);
        path.max_h = sixel_limit(path.answers.sixel_max_h, rows * ch);
        write_string(sixel_scrolling);  // the image at the cursor
    }
    return path.graphics;
}

bool fit_pixels(int cols, int rows)
{
    if (path.graphics == TermGraphics::blocks)
        return false;
    int cw, ch;
    cell_size(cols, rows, cw, ch);
    bool sixel = path.graphics == TermGraphics::sixel;
    path.layout = plan_pixel_layout(cols, rows, cw, ch, sixel ? path.max_w : 0, sixel ? path.max_h : 0);
    path.encoded = false;
    bool fits = path.layout.width > 0;
    if (!fits && path.placed && path.graphics == TermGraphics::kitty)
        write_string(kitty_delete);  // the half blocks take over
    path.placed = false;
    return fits;
}

void paint_pixels(const uint8_t* pixels, const uint8_t* registers)
{
    // The pixel data is made again only when the screen's bytes changed.
    if (!path.encoded || std::memcmp(path.encoded_pixels, pixels, screen_bytes) != 0) {
        if (path.graphics == TermGraphics::sixel)
            encode_sixel_pixels(path.layout, pixels, path.sixel);
        else
            encode_kitty_pixels(pixels, path.kitty);
        std::memcpy(path.encoded_pixels, pixels, screen_bytes);
        path.encoded = true;
    }
    if (path.graphics == TermGraphics::sixel)
        sixel_frame(path.layout, path.sixel, registers, path.out);
    else
        kitty_frame(path.layout, path.kitty, registers, path.out);
    path.placed = true;
    write_terminal(path.out.data(), path.out.size());
}

std::string pixel_modes_off()
{
    std::string off;
    if (path.graphics == TermGraphics::kitty)
        off = std::string("\x1b\\") + kitty_delete;
    else if (path.graphics == TermGraphics::sixel)
        off = path.answers.sixel_scrolling == 1 ? "\x1b\\\x1b[?80h" : "\x1b\\";
    if (path.answers.color_registers > 0)
        off += "\x1b[?1;2S";  // the terminal's own number of registers
    path.placed = false;
    return off;
}

std::string pixel_modes_on()
{
    return path.graphics == TermGraphics::sixel ? sixel_modes : "";
}
