#include "machine/terminal/term_graphics.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

#include "common/screen_buffer.h"
#include "machine/terminal/term_caps.h"
#include "machine/terminal/term_kitty.h"
#include "machine/terminal/term_pixels.h"
#include "machine/terminal/term_sixel.h"
#include "machine/terminal/term_tty.h"

namespace {

// xterm's default largest image, where the terminal does not say.
const int default_sixel_limit = 1000;

struct PixelPath {
    TermGraphics graphics = TermGraphics::blocks;
    TermAnswers answers;
    int max_w = 0, max_h = 0;  // the largest sixel image
    PixelLayout layout;
    bool placed = false;   // an image is on the screen
    bool encoded = false;  // the caches hold encoded_pixels as laid out
    // What the run changed of the terminal's sixel modes, to put back: the
    // number of color registers, sixel scrolling. Only what was changed
    // is put back (foot 1.13 faults on a register reset it did not need).
    bool registers_changed = false;
    bool scrolling_changed = false;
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

// xterm answers its window's size while that is smaller than its limit:
// then only the default limit is known.
int sixel_limit(int answered, int window)
{
    if (answered <= 0)
        return default_sixel_limit;
    return answered < window ? answered : (answered > default_sixel_limit ? answered : default_sixel_limit);
}

}  // namespace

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

bool graphics_worth_asking()
{
    TermGraphics choice = TermGraphics::blocks;
    bool forced = graphics_override(std::getenv("HUEWAVE_TERM_GRAPHICS"), choice);
    return forced ? choice != TermGraphics::blocks : multiplexer() == Multiplexer::none;
}

TermGraphics choose_pixel_path(const TermAnswers& answers)
{
    path.answers = answers;
    path.graphics = choose_graphics(answers, std::getenv("HUEWAVE_TERM_GRAPHICS"), multiplexer() != Multiplexer::none);
    if (path.graphics == TermGraphics::sixel) {
        int cols, rows, cw, ch;
        terminal_size(cols, rows);
        cell_size(cols, rows, cw, ch);
        path.max_w = sixel_limit(path.answers.sixel_max_w, cols * cw);
        path.max_h = sixel_limit(path.answers.sixel_max_h, rows * ch);
        write_string(pixel_modes_on().c_str());
    }
    return path.graphics;
}

bool fit_pixels(int cols, int rows, int eighths)
{
    if (path.graphics == TermGraphics::blocks)
        return false;
    int cw, ch;
    cell_size(cols, rows, cw, ch);
    bool sixel = path.graphics == TermGraphics::sixel;
    path.layout = plan_pixel_layout(cols, rows, cw, ch, sixel ? path.max_w : 0, sixel ? path.max_h : 0);
    if (sixel && eighths > 0 && eighths < 8 && path.layout.width > 0) {
        int w = path.layout.width * eighths / 8, h = path.layout.height * eighths / 8;
        path.layout = plan_pixel_layout(cols, rows, cw, ch, w, h);
    }
    path.encoded = false;
    bool fits = path.layout.width > 0;
    if (!fits && path.placed && path.graphics == TermGraphics::kitty)
        write_string(kitty_delete);  // the half blocks take over
    path.placed = false;
    return fits;
}

void give_up_pixels()
{
    if (path.placed && path.graphics == TermGraphics::kitty)
        write_string(kitty_delete);
    path.placed = false;
    path.graphics = TermGraphics::blocks;
}

std::string& pixel_frame(const uint8_t* pixels, const uint8_t* registers)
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
    return path.out;
}

std::string pixel_modes_off(bool frame_cut, bool& answered)
{
    answered = false;
    std::string off = frame_cut && path.placed ? "\x1b\\" : "";
    if (path.graphics == TermGraphics::kitty)
        off += kitty_delete;
    if (path.scrolling_changed)
        off += "\x1b[?80h";
    if (path.registers_changed) {
        off += "\x1b[?1;2S";  // the terminal's own number of registers
        answered = true;      // a terminal may answer it
    }
    path.placed = false;
    path.registers_changed = path.scrolling_changed = false;
    return off;
}

// Sixel scrolling off (the image at the cursor) unless it is off already;
// 256 color registers where the terminal has fewer and may have them.
std::string pixel_modes_on()
{
    std::string on;
    if (path.graphics != TermGraphics::sixel)
        return on;
    if (registers_to_set(path.answers)) {
        on += "\x1b[?1;3;256S";
        path.registers_changed = true;
    }
    if (path.answers.sixel_scrolling != 2) {
        on += "\x1b[?80l";
        path.scrolling_changed = path.answers.sixel_scrolling == 1;  // not told: nothing known to put back
    }
    return on;
}
