#include "platform/png_encode.hpp"

#include <cstdlib>
#include <memory>

#include <glib.h>
#include <spng.h>
#include <zlib.h>

namespace vistrel {

Outcome<std::string> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Outcome<std::string>::fail("image has no pixels or a wrong pixel count");
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) return Outcome<std::string>::fail("out of memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // The "sub" filter turns screen content into small differences that Huffman coding alone
    // packs about as tightly as the fastest LZ level, in a third of the time: a whole
    // high-density display stays quick to encode.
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
        ret = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
    if (ret) return Outcome<std::string>::fail(spng_strerror(ret));
    std::size_t size = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &ret);
    if (!png) return Outcome<std::string>::fail(spng_strerror(ret));
    std::string bytes(static_cast<const char*>(png), size);
    std::free(png);
    return Outcome<std::string>::ok(std::move(bytes));
}

std::string base64_encode(std::string_view bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

Outcome<CaptureResult> encode_image(RgbaImage image) {
    auto png = encode_png(image);
    if (!png) return Outcome<CaptureResult>::fail("Failed to encode image: " + png.error);
    return Outcome<CaptureResult>::ok(CaptureResult{base64_encode(*png.value), image.width, image.height});
}

}  // namespace vistrel
