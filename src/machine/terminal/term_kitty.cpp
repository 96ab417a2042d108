/*
 * Builds a paletted PNG of the screen with libpng and sends it in kitty graphics escapes. The work
 * is split so that a change of colors alone needs no new compression: encode_kitty_pixels keeps
 * the PNG's first 33 bytes raw and all that follows the palette as base64, and kitty_frame writes
 * a fresh palette chunk between them. The two share only the KittyImage, so encoding has to come
 * first. An empty tail means there is no picture, and the frame then comes out empty.
 */
#include "machine/terminal/term_kitty.h"

#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"

// The id must stay the one kitty_frame sends, i=1.
const char kitty_delete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

namespace {

const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 8 + data + 4.
const size_t ihdr_chunk = 8 + 13 + 4;
const size_t plte_chunk = 8 + 768 + 4;
// Signature, IHDR and PLTE are 813 bytes, a multiple of 3: their base64
// ends on a whole group, and the tail's base64 can be kept apart.
static_assert((sizeof png_signature + ihdr_chunk + plte_chunk) % 3 == 0);

const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends to out. A last group of one or two bytes is padded, 0x4d giving "TQ==", so more base64
// may follow only when n is a multiple of 3.
void put_base64(std::string& out, const uint8_t* data, size_t n)
{
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16 | data[i + 1] << 8 | data[i + 2];
        out += base64_digits[v >> 18];
        out += base64_digits[v >> 12 & 63];
        out += base64_digits[v >> 6 & 63];
        out += base64_digits[v & 63];
    }
    if (i < n) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < n ? data[i + 1] << 8 : 0);
        out += base64_digits[v >> 18];
        out += base64_digits[v >> 12 & 63];
        out += i + 1 < n ? base64_digits[v >> 6 & 63] : '=';
        out += '=';
    }
}

void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void append_to(png_structp png, png_bytep data, size_t n)
{
    auto* file = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    file->insert(file->end(), data, data + n);
}

void no_flush(png_structp) {}

// The whole PNG, with a palette of zeros; empty if libpng fails.
std::vector<uint8_t> paletted_png(const uint8_t* pixels)
{
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return file;
    }
    // libpng reports an error by jumping back here; part of the file may already be written, so it
    // is cleared.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.clear();
        return file;
    }
    png_set_write_fn(png, &file, append_to, no_flush);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // All 256 entries are written, whatever the pixels use, so that the chunk has the fixed size
    // kitty_frame replaces.
    png_color palette[256] = {};
    png_set_PLTE(png, info, palette, 256);
    png_set_filter(png, 0, PNG_FILTER_NONE);  // indices: filters only cost time
    png_bytep rows[screen_height];
    for (int y = 0; y < screen_height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + y * screen_width);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

void put_number(std::string& out, unsigned v)
{
    out += std::to_string(v);
}

}  // namespace

void encode_kitty_pixels(const uint8_t* pixels, KittyImage& image)
{
    // Cleared first, so that a failure leaves no older picture behind.
    image.tail.clear();
    std::vector<uint8_t> file = paletted_png(pixels);
    // libpng writes the signature, IHDR, PLTE, then the rest.
    const size_t head = sizeof png_signature + ihdr_chunk;
    // The cut is right only if a full palette directly follows IHDR; otherwise the tail stays
    // empty.
    if (file.size() < head + plte_chunk || be32(&file[head]) != 768 || std::memcmp(&file[head + 4], "PLTE", 4) != 0)
        return;
    static_assert(sizeof image.head == head);
    std::memcpy(image.head, file.data(), head);
    put_base64(image.tail, file.data() + head + plte_chunk, file.size() - head - plte_chunk);
}

void kitty_frame(const PixelLayout& layout, const KittyImage& image, const uint8_t* registers, std::string& out)
{
    out.clear();
    const size_t head = sizeof png_signature + ihdr_chunk;
    if (image.tail.empty())
        return;
    uint8_t start[head + plte_chunk];
    std::memcpy(start, image.head, head);
    uint8_t* plte = start + head;
    put_be32(plte, 768);
    std::memcpy(plte + 4, "PLTE", 4);
    for (int i = 0; i < 768; ++i)
        plte[8 + i] = color_6to8(registers[i]);
    // A chunk's CRC covers its type and data but not its length: 772 bytes from plte + 4.
    put_be32(plte + 8 + 768, static_cast<uint32_t>(crc32(0, plte + 4, 4 + 768)));

    std::string data;
    data.reserve(image.tail.size() + sizeof start * 4 / 3);
    put_base64(data, start, sizeof start);
    data += image.tail;

    // Cursor positions count from 1, the layout's from 0.
    out += "\x1b[?2026h\x1b[";
    put_number(out, static_cast<unsigned>(layout.kitty_row + 1));
    out += ';';
    put_number(out, static_cast<unsigned>(layout.kitty_col + 1));
    out += "H";
    // Chunks of at most 4096 base64 digits; the controls go with the first.
    const size_t chunk = 4096;
    // 4096 is a multiple of 4, so no base64 group is split. With 8192 digits the second chunk gets
    // m=0, as 4096 + 4096 is not below 8192, and no empty chunk follows.
    for (size_t at = 0; at < data.size(); at += chunk) {
        bool more = at + chunk < data.size();
        out += "\x1b_G";
        if (at == 0) {
            out += "a=T,f=100,t=d,i=1,p=1,C=1,c=";
            put_number(out, static_cast<unsigned>(layout.cell_cols));
            out += ",r=";
            put_number(out, static_cast<unsigned>(layout.cell_rows));
            out += ',';
        }
        // q=2 keeps the terminal from answering, so no replies mix with the keys.
        out += more ? "q=2,m=1;" : "q=2,m=0;";
        out.append(data, at, chunk);
        out += "\x1b\\";
    }
    out += "\x1b[?2026l";
}
