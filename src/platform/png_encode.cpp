#include "platform/png_encode.hpp"

#include <memory>
#include <mutex>

#include <glib.h>
#include <spng.h>
#include <zlib.h>

namespace vistrel {
namespace {

// The encoded file is written into one buffer kept from one capture to the next: a whole-display
// PNG runs to megabytes, and a fresh buffer costs a page fault per page on first touch (see
// util/memory.hpp).
std::mutex g_png_mutex;
std::string g_png;

int append_to_png(spng_ctx*, void*, void* bytes, std::size_t length) {
    g_png.append(static_cast<const char*>(bytes), length);
    return 0;
}

}  // namespace

Outcome<std::string> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Outcome<std::string>::fail("image has no pixels or a wrong pixel count");
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) return Outcome<std::string>::fail("out of memory");
    std::lock_guard lock(g_png_mutex);
    g_png.clear();
    spng_set_png_stream(ctx.get(), append_to_png, nullptr);
    // The "sub" filter turns screen content into small differences that Huffman coding alone packs
    // about as tightly as zlib's fastest LZ level, in a third of the time.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_HUFFMAN_ONLY);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int ret = spng_set_ihdr(ctx.get(), &ihdr);
    if (!ret)
        ret =
            spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (ret) return Outcome<std::string>::fail(spng_strerror(ret));
    return Outcome<std::string>::ok(std::string(g_png));
}

std::string base64_encode(std::string_view bytes) {
    // GLib's encoder writes straight into the result: no intermediate copy of megabytes.
    std::string out((bytes.size() / 3 + 2) * 4 + 4, '\0');
    gint state = 0, save = 0;
    gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, out.data(),
                                   &state, &save);
    n += g_base64_encode_close(FALSE, out.data() + n, &state, &save);
    out.resize(n);
    return out;
}

Outcome<CaptureResult> encode_image(RgbaImage image) {
    auto png = encode_png(image);
    image.pixels = {};  // freed before the text is made
    if (!png) return Outcome<CaptureResult>::fail("Failed to encode image: " + png.error);
    return Outcome<CaptureResult>::ok(CaptureResult{base64_encode(*png.value), image.width, image.height});
}

}  // namespace vistrel
