// wayland_layout.cpp - the buffer's size and mapping from what the
// compositor told.
#include "machine/wayland/wayland_layout.h"

namespace {

// A window's size where nothing says otherwise.
const int32_t fallback_w = 640, fallback_h = 480;
// Scales beyond this are taken as a mistake (a buffer of gigabytes).
const int32_t largest_scale = 8;

bool turned(const OutputMode& output)
{
    return (output.transform & 1) != 0;
}

// The output's size in its own pixels as the surface sees it (turned).
void device_size(const OutputMode& output, int32_t& w, int32_t& h)
{
    w = turned(output) ? output.height : output.width;
    h = turned(output) ? output.width : output.height;
}

int32_t whole_scale(const OutputMode* output)
{
    if (!output || output->scale < 1)
        return 1;
    return output->scale > largest_scale ? largest_scale : output->scale;
}

// Does the logical size cover the output, at some scale from 1 up, to within
// the rounding of one logical unit on each axis?
bool covers_output(int32_t logical_w, int32_t logical_h, int32_t device_w, int32_t device_h)
{
    if (device_w <= 0 || device_h <= 0 || logical_w > device_w || logical_h > device_h)
        return false;
    if (logical_w * largest_scale < device_w || logical_h * largest_scale < device_h)
        return false;
    // device_w / logical_w and device_h / logical_h agree to within the
    // rounding of the logical size: |dw * lh - dh * lw| < dw + dh.
    int64_t cross = static_cast<int64_t>(device_w) * logical_h - static_cast<int64_t>(device_h) * logical_w;
    if (cross < 0)
        cross = -cross;
    return cross < static_cast<int64_t>(device_w) + device_h;
}

int32_t at_fraction(int32_t logical, uint32_t fractional_120)
{
    return static_cast<int32_t>((static_cast<int64_t>(logical) * fractional_120 + 60) / 120);
}

}  // namespace

int output_for(int32_t logical_w, int32_t logical_h, const OutputMode* outputs, int count, int entered)
{
    auto covered = [&](int i) {
        int32_t w, h;
        device_size(outputs[i], w, h);
        return covers_output(logical_w, logical_h, w, h);
    };
    if (entered >= 0 && entered < count && covered(entered))
        return entered;
    for (int i = 0; i < count; ++i)
        if (covered(i))
            return i;
    if (entered >= 0 && entered < count)
        return entered;
    return count > 0 ? 0 : -1;
}

SurfaceLayout lay_out(const LayoutInput& in)
{
    SurfaceLayout out = {};
    out.logical_w = in.logical_w;
    out.logical_h = in.logical_h;
    if (out.logical_w <= 0 || out.logical_h <= 0) {
        out.logical_w = fallback_w;
        out.logical_h = fallback_h;
        if (in.output && in.output->width > 0 && in.output->height > 0) {
            device_size(*in.output, out.logical_w, out.logical_h);
            out.logical_w /= whole_scale(in.output);
            out.logical_h /= whole_scale(in.output);
        }
    }
    out.buffer_scale = 1;
    int32_t device_w = 0, device_h = 0;
    if (in.output)
        device_size(*in.output, device_w, device_h);
    uint32_t fraction = in.fractional_120;
    if (fraction > static_cast<uint32_t>(120 * largest_scale))
        fraction = 120 * largest_scale;
    if (in.viewporter && fraction >= 120 / 4) {
        out.buffer_w = at_fraction(out.logical_w, fraction);
        out.buffer_h = at_fraction(out.logical_h, fraction);
        out.viewport = out.buffer_w != out.logical_w || out.buffer_h != out.logical_h;
    } else if (in.viewporter && in.fullscreen && covers_output(out.logical_w, out.logical_h, device_w, device_h)) {
        out.buffer_w = device_w;
        out.buffer_h = device_h;
        out.viewport = device_w != out.logical_w || device_h != out.logical_h;
    } else {
        out.buffer_scale = whole_scale(in.output);
        out.buffer_w = out.logical_w * out.buffer_scale;
        out.buffer_h = out.logical_h * out.buffer_scale;
    }
    if (out.buffer_w < 1)
        out.buffer_w = 1;
    if (out.buffer_h < 1)
        out.buffer_h = 1;
    out.picture = fit_rect(out.buffer_w, out.buffer_h);
    return out;
}
