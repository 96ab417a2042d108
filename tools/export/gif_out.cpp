#include "gif_out.h"

#include <algorithm>
#include <string>

#include "frame_pace.h"
#include "scene.h"

static const int code_size = 8;  // 256 colors
static const int64_t shortest_delay_cs = 2;

std::vector<GifFrame> gif_frames(const std::vector<int64_t>& refreshes, bool every_frame)
{
    // Where animation frame i + 1 starts (i == last: where the frame
    // after the last would), to the nearest hundredth.
    auto start_cs = [&](size_t i) { return (refreshes[i] * 100 + refresh_hz / 2) / refresh_hz; };
    const size_t last = refreshes.size() - 1;
    const int64_t end = start_cs(last);

    std::vector<GifFrame> frames;
    int64_t at = 0;  // where the GIF frame being made starts
    for (size_t shown = 0; last > 0;) {
        bool final = shown + 1 == last;
        int64_t next = std::max(at + shortest_delay_cs, start_cs(shown + 1));
        if (!every_frame && end - next < shortest_delay_cs) {
            next = std::max(at + shortest_delay_cs, end);  // the rest would be too short for a frame
            final = true;
        }
        frames.push_back({static_cast<int>(shown) + 1, static_cast<int>(next - at)});
        if (final)
            break;
        at = next;
        // The next GIF frame shows what the window shows when it starts.
        ++shown;
        while (!every_frame && shown + 1 < last && start_cs(shown + 1) <= at)
            ++shown;
    }
    return frames;
}

static int write_to_file(GifFileType* gif, const GifByteType* bytes, int count)
{
    return static_cast<int>(static_cast<PendingFile*>(gif->UserData)->put(bytes, static_cast<size_t>(count)));
}

static int write_to_vector(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* memory = static_cast<std::vector<GifByteType>*>(gif->UserData);
    memory->insert(memory->end(), bytes, bytes + count);
    return count;
}

[[noreturn]] static void gif_failed(int error)
{
    const char* why = GifErrorString(error);
    throw ExportError(std::string("GIF: ") + (why ? why : "failed"));
}

// The picture's LZW data as it follows an image descriptor: the sub-blocks
// and the empty block that ends them (the code size byte is the writer's).
static std::vector<GifByteType> compress_picture(const IndexImage& picture)
{
    std::vector<GifByteType> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, write_to_vector, &error);
    if (!gif)
        gif_failed(error);

    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    bool ok = map && EGifPutScreenDesc(gif, picture.width, picture.height, code_size, 0, nullptr) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, map) == GIF_OK;
    size_t start = bytes.size();
    std::vector<GifPixelType> row(static_cast<size_t>(picture.width));  // EGifPutLine masks in place
    for (int y = 0; ok && y < picture.height; ++y) {
        const uint8_t* from = &picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width)];
        row.assign(from, from + picture.width);
        ok = EGifPutLine(gif, row.data(), picture.width) == GIF_OK;
    }
    if (!ok)
        error = map ? gif->Error : E_GIF_ERR_NOT_ENOUGH_MEM;
    GifFreeMapObject(map);
    int close_error = 0;
    bool closed = EGifCloseFile(gif, &close_error) == GIF_OK;
    if (!ok)
        gif_failed(error);
    if (!closed)
        gif_failed(close_error);

    // Drop the trailer byte that closing wrote.
    return std::vector<GifByteType>(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end() - 1);
}

GifAnimation::GifAnimation(PendingFile& out, const IndexImage& picture)
    : out_(out), width_(picture.width), height_(picture.height), code_(compress_picture(picture))
{
    int error = 0;
    gif_.reset(EGifOpen(&out, write_to_file, &error));
    if (!gif_)
        gif_failed(error);
    colors_.reset(GifMakeMapObject(256, nullptr));
    if (!colors_)
        gif_failed(E_GIF_ERR_NOT_ENOUGH_MEM);

    EGifSetGifVersion(gif_.get(), true);
    check(EGifPutScreenDesc(gif_.get(), width_, height_, code_size, 0, nullptr));
    static const GifByteType loop_forever[3] = {1, 0, 0};  // sub-block 1: repeat count 0
    check(EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif_.get(), 11, "NETSCAPE2.0"));
    check(EGifPutExtensionBlock(gif_.get(), 3, loop_forever));
    check(EGifPutExtensionTrailer(gif_.get()));
}

// A failed write is the likelier cause, and the more telling message.
void GifAnimation::check(int result)
{
    if (result != GIF_OK) {
        out_.check_writes();
        gif_failed(gif_->Error);
    }
}

void GifAnimation::add_frame(const Colors& colors, int delay_cs)
{
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_cs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    check(EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));

    for (int i = 0; i < 256; ++i)
        colors_->Colors[i] = {colors[i * 3u], colors[i * 3u + 1], colors[i * 3u + 2]};
    check(EGifPutImageDesc(gif_.get(), 0, 0, width_, height_, false, colors_.get()));

    // The same compressed picture every time, block by block.
    size_t at = 0;
    check(EGifPutCode(gif_.get(), code_size, &code_[at]));
    for (at += code_[at] + 1u; code_[at] != 0; at += code_[at] + 1u)
        check(EGifPutCodeNext(gif_.get(), &code_[at]));
    check(EGifPutCodeNext(gif_.get(), nullptr));
}

void GifAnimation::finish()
{
    int error = 0;
    if (EGifCloseFile(gif_.release(), &error) != GIF_OK) {
        out_.check_writes();
        gif_failed(error);
    }
}
