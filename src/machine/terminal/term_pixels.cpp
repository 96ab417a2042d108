#include "machine/terminal/term_pixels.h"

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"
#include "machine/terminal/term_render.h"

namespace {

// Beyond these the terminal's claims are not believed (a cell), or the
// picture would only cost more (an image wider than any screen).
const int largest_cell = 1024;
const int largest_picture_w = 4096, largest_picture_h = 3072;

int at_most(int v, int limit)
{
    return limit > 0 && v > limit ? limit : v;
}

// The cell where a span of size starts, centred in area to the nearest
// cell and kept inside it.
int centred_cell(int area, int size, int cell)
{
    int start = ((area - size) / 2 + cell / 2) / cell;
    int last = (area - size) / cell;
    return start < last ? start : last;
}

}  // namespace

PixelLayout plan_pixel_layout(int cols, int rows, int cell_w, int cell_h, int max_w, int max_h)
{
    PixelLayout layout;
    if (cols <= 0 || rows <= 1 || cell_w <= 0 || cell_h <= 0 || cell_w > largest_cell || cell_h > largest_cell)
        return layout;
    layout.cols = cols;
    layout.rows = rows;
    layout.cell_w = cell_w;
    layout.cell_h = cell_h;
    const int area_w = cols * cell_w, area_h = (rows - 1) * cell_h;
    FitRect fit = fit_rect(at_most(at_most(area_w, max_w), largest_picture_w),
                           at_most(at_most(area_h, max_h), largest_picture_h));
    if (fit.w < 4 || fit.h < 3)
        return layout;
    layout.width = fit.w;
    layout.height = fit.h;
    layout.col = centred_cell(area_w, fit.w, cell_w);
    layout.row = centred_cell(area_h, fit.h, cell_h);
    layout.source_x = mirrored_samples(fit.w, screen_width);
    layout.source_y = mirrored_samples(fit.h, screen_height);

    // The whole cells nearest the same rectangle, within the grid.
    auto nearest_cells = [](int size, int cell, int most) {
        int n = (size + cell / 2) / cell;
        return n < 1 ? 1 : n > most ? most : n;
    };
    layout.cell_cols = nearest_cells(fit.w, cell_w, cols);
    layout.cell_rows = nearest_cells(fit.h, cell_h, rows - 1);
    layout.kitty_col = (cols - layout.cell_cols) / 2;
    layout.kitty_row = (rows - 1 - layout.cell_rows) / 2;
    return layout;
}
