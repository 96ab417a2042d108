// host_pixels.cpp - the per-frame color look-up.
#include "machine/host/host_pixels.h"

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "machine/host/display_math.h"

void registers_to_colors(const uint8_t* rgb, RegisterColors colors)
{
    for (int k = 0; k < 256; ++k, rgb += 3) {
        colors[k] = static_cast<uint32_t>(color_6to8(rgb[0])) << 16 | static_cast<uint32_t>(color_6to8(rgb[1])) << 8 |
                    color_6to8(rgb[2]);
    }
}

// Eight indices come in one load and are taken apart in registers, so each
// pixel costs one table load and one store. The vectoriser is kept out: at
// -O3 it turns the look-ups into byte extractions through the stack, four
// times slower than this.
__attribute__((optimize("no-tree-vectorize"))) void indices_to_pixels_portable(const uint8_t* indices, uint32_t count,
                                                                               const RegisterColors colors,
                                                                               uint32_t* pixels)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, indices + i, sizeof w);
        uint32_t p0 = colors[w & 255], p1 = colors[(w >> 8) & 255];
        uint32_t p2 = colors[(w >> 16) & 255], p3 = colors[(w >> 24) & 255];
        uint32_t p4 = colors[(w >> 32) & 255], p5 = colors[(w >> 40) & 255];
        uint32_t p6 = colors[(w >> 48) & 255], p7 = colors[w >> 56];
        pixels[i] = p0;
        pixels[i + 1] = p1;
        pixels[i + 2] = p2;
        pixels[i + 3] = p3;
        pixels[i + 4] = p4;
        pixels[i + 5] = p5;
        pixels[i + 6] = p6;
        pixels[i + 7] = p7;
    }
    for (; i < count; ++i)
        pixels[i] = colors[indices[i]];
}

void plan_runs(uint32_t source, uint32_t out, uint32_t* runs)
{
    // Source cell k covers the output cells from ceil(k * out / source) on.
    uint32_t start = 0;
    for (uint32_t k = 0; k < source; ++k) {
        uint32_t next = static_cast<uint32_t>(((static_cast<uint64_t>(k) + 1) * out + source - 1) / source);
        runs[k] = next - start;
        start = next;
    }
}

ScalePlan plan_scale(uint32_t w, uint32_t h)
{
    ScalePlan plan;
    plan.w = w;
    plan.h = h;
    plan_runs(screen_width, w, plan.columns);
    plan_runs(screen_height, h, plan.rows);
    return plan;
}

// One output row from one screen row of indices, into out (plan.w +
// row_slack pixels).
static void scale_row(const uint8_t* indices, const ScalePlan& plan, const RegisterColors colors, uint32_t* out)
{
    // Runs are written eight pixels at a time, whatever their length: two
    // vector stores, and a loop whose count is the same nearly every time,
    // where a pixel at a time mispredicts at every run's end.
    for (int x = 0; x < screen_width; ++x) {
        uint32_t color = colors[indices[x]];
        uint32_t* end = out + plan.columns[x];
        uint32_t* group = out;
        do {
            for (int k = 0; k < 8; ++k)
                group[k] = color;
            group += 8;
        } while (group < end);
        out = end;
    }
}

#if defined(__x86_64__)

// Stores that bypass the caches: the desktop reads the pixels, not this
// processor.
static void stream_pixels(uint32_t* to, const uint32_t* from, uint32_t count)
{
    for (; count > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0; --count)
        _mm_stream_si32(reinterpret_cast<int*>(to++), static_cast<int>(*from++));
    for (; count >= 4; count -= 4, to += 4, from += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    for (; count > 0; --count)
        _mm_stream_si32(reinterpret_cast<int*>(to++), static_cast<int>(*from++));
}

static void stream_done()
{
    _mm_sfence();  // the streamed stores land before the desktop is told
}

#else

static void stream_pixels(uint32_t* to, const uint32_t* from, uint32_t count)
{
    std::memcpy(to, from, count * sizeof(uint32_t));
}

static void stream_done() {}

#endif

void scale_screen(const uint8_t* screen, const ScalePlan& plan, const RegisterColors colors, uint32_t* scratch,
                  uint32_t* pixels, uint32_t pitch)
{
    uint8_t* row = reinterpret_cast<uint8_t*>(pixels);
    for (int y = 0; y < screen_height; ++y, screen += screen_width) {
        uint32_t covered = plan.rows[y];
        if (covered == 0)
            continue;
        scale_row(screen, plan, colors, scratch);
        for (; covered > 0; --covered, row += pitch)
            stream_pixels(reinterpret_cast<uint32_t*>(row), scratch, plan.w);
    }
    stream_done();
}

void take_pages(void* pixels, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(pixels) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)pixels, (void)bytes;
#endif
}

#if defined(__x86_64__) || defined(__i386__)

// With AVX-512 the whole table fits in sixteen registers: 16 pixels at a
// time, each 32-entry eighth looked up by one two-table permute, the right
// eighth then picked by bits 5, 6 and 7 of the index. No memory is read
// but the indices, which a table load per pixel cannot match.
__attribute__((target("avx512f"))) static void indices_to_pixels_avx512(const uint8_t* indices, uint32_t count,
                                                                        const RegisterColors colors, uint32_t* pixels)
{
    __m512i t[16];
    for (int k = 0; k < 16; ++k)
        t[k] = _mm512_loadu_si512(colors + 16 * k);
    const __m512i bit5 = _mm512_set1_epi32(32), bit6 = _mm512_set1_epi32(64), bit7 = _mm512_set1_epi32(128);
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i v = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)));
        __mmask16 m5 = _mm512_test_epi32_mask(v, bit5);
        __mmask16 m6 = _mm512_test_epi32_mask(v, bit6);
        __mmask16 m7 = _mm512_test_epi32_mask(v, bit7);
        __m512i e[8];
        for (int k = 0; k < 8; ++k)
            e[k] = _mm512_permutex2var_epi32(t[2 * k], v, t[2 * k + 1]);
        __m512i q0 = _mm512_mask_blend_epi32(m5, e[0], e[1]), q1 = _mm512_mask_blend_epi32(m5, e[2], e[3]);
        __m512i q2 = _mm512_mask_blend_epi32(m5, e[4], e[5]), q3 = _mm512_mask_blend_epi32(m5, e[6], e[7]);
        __m512i h0 = _mm512_mask_blend_epi32(m6, q0, q1), h1 = _mm512_mask_blend_epi32(m6, q2, q3);
        _mm512_storeu_si512(pixels + i, _mm512_mask_blend_epi32(m7, h0, h1));
    }
    indices_to_pixels_portable(indices + i, count - i, colors, pixels + i);
}

void indices_to_pixels(const uint8_t* indices, uint32_t count, const RegisterColors colors, uint32_t* pixels)
{
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        indices_to_pixels_avx512(indices, count, colors, pixels);
    else
        indices_to_pixels_portable(indices, count, colors, pixels);
}

#else

void indices_to_pixels(const uint8_t* indices, uint32_t count, const RegisterColors colors, uint32_t* pixels)
{
    indices_to_pixels_portable(indices, count, colors, pixels);
}

#endif
