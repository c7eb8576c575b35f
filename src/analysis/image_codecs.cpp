/*
 * Turns PNG files into RGBA pixels with libspng, and RGBA pixels into PNG with libspng or JPEG
 * with libjpeg-turbo. Decoding reads the header first, so the pixel limit is checked before a
 * buffer is taken. Both encoders check the buffer's size against the dimensions before handing its
 * memory to a library. PNG output flows row by row through a callback that can stop at a byte
 * limit, while JPEG is compressed in one call.
 */
#include "analysis/image_codecs.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <spng.h>
#include <turbojpeg.h>
#include <zlib.h>

#include "platform/pixel_buffers.hpp"

namespace vistrel {
namespace {

using SpngContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;
using JpegCompressor = std::unique_ptr<void, decltype(&tjDestroy)>;

// The encoders read rows by pointer and trust the dimensions, so the buffer must match exactly: 2
// by 3 pixels need 24 bytes.
bool has_whole_pixels(const RgbaImage& image) {
    return image.width > 0 && image.height > 0 && image.pixels.size() == std::size_t(image.width) * image.height * 4;
}

struct PngOutput {
    std::string bytes;
    std::size_t give_up_above = 0;
    // Tells a stop at the limit from other libspng errors.
    bool gave_up = false;
};

// libspng calls this with each piece of output, and a nonzero return ends the encoding. The check
// comes before the append, so the limit itself still fits: with 90 bytes held and a limit of 100,
// 10 more are taken and 11 are refused.
int append_to_output(spng_ctx*, void* out, void* bytes, std::size_t length) {
    auto& output = *static_cast<PngOutput*>(out);
    if (output.bytes.size() + length > output.give_up_above) {
        output.gave_up = true;
        return SPNG_IO_ERROR;
    }
    output.bytes.append(static_cast<const char*>(bytes), length);
    return 0;
}

// zlib's fastest level: higher ones cost several times the time for a few percent.
void set_packing(spng_ctx* ctx, PngPacking packing) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, packing.huffman_only ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, packing.sub_filter ? SPNG_FILTER_CHOICE_SUB : SPNG_FILTER_CHOICE_NONE);
}

// Rows go to the encoder one by one, RGBA turned into RGB in one row's buffer.
int encode_rows(spng_ctx* ctx, const RgbaImage& image, bool rgb) {
    const std::size_t stride = std::size_t(image.width) * 4;
    std::vector<std::uint8_t> row(std::size_t(image.width) * 3);
    int ret = 0;
    for (std::uint32_t y = 0; y < image.height && !ret; ++y) {
        const std::uint8_t* rgba = image.pixels.data() + y * stride;
        if (!rgb) {
            ret = spng_encode_row(ctx, rgba, stride);
            continue;
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            row[x * 3] = rgba[x * 4];
            row[x * 3 + 1] = rgba[x * 4 + 1];
            row[x * 3 + 2] = rgba[x * 4 + 2];
        }
        ret = spng_encode_row(ctx, row.data(), row.size());
    }
    // libspng answers the last row with SPNG_EOI, which means success here.
    return ret == SPNG_EOI ? 0 : ret;
}

}  // namespace

std::optional<RgbaImage> decode_png(std::string_view bytes, std::uint64_t max_pixels) {
    SpngContext ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr)) return std::nullopt;
    // The product is taken in 64 bits, as 65536 by 65536 would wrap to 0 in 32.
    if (ihdr.width == 0 || ihdr.height == 0 || std::uint64_t(ihdr.width) * ihdr.height > max_pixels)
        return std::nullopt;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return std::nullopt;
    RgbaImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.pixels = take_pixel_buffer(size);
    // SPNG_DECODE_TRNS carries a tRNS chunk's transparency into the alpha channel; without it
    // those pixels would come out opaque.
    if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return std::nullopt;
    return image;
}

bool is_opaque(const RgbaImage& image) {
    // One alpha below 255 clears a bit that no later pixel can set again.
    std::uint8_t all = 255;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) all &= image.pixels[i];
    return all == 255;
}

Outcome<std::string> encode_png_file(const RgbaImage& image, PngPacking packing, std::size_t give_up_above) {
    if (!has_whole_pixels(image)) return Outcome<std::string>::fail("image has no pixels or a wrong pixel count");
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) return Outcome<std::string>::fail("out of memory");
    PngOutput png{{}, give_up_above, false};
    // A first guess of one byte per pixel, capped by the limit; the string can still grow past the
    // guess.
    png.bytes.reserve(std::min(image.pixels.size() / 4, give_up_above));
    spng_set_png_stream(ctx.get(), append_to_output, &png);
    set_packing(ctx.get(), packing);
    const bool rgb = is_opaque(image);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int ret = spng_set_ihdr(ctx.get(), &ihdr);
    // With no image given, this call only starts the encoding and encode_rows supplies the pixels.
    // SPNG_FMT_PNG expects rows in the header's colour type, so both must follow the same `rgb`.
    if (!ret)
        ret = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (!ret) ret = encode_rows(ctx.get(), image, rgb);
    // Checked before `ret`, which is also set after giving up and would report a plain I/O error.
    if (png.gave_up) return Outcome<std::string>::fail("larger than " + std::to_string(give_up_above) + " bytes");
    if (ret) return Outcome<std::string>::fail(spng_strerror(ret));
    return Outcome<std::string>::ok(std::move(png.bytes));
}

Outcome<std::string> encode_jpeg_file(const RgbaImage& image, int quality) {
    if (!has_whole_pixels(image)) return Outcome<std::string>::fail("image has no pixels or a wrong pixel count");
    JpegCompressor compressor(tjInitCompress(), tjDestroy);
    if (!compressor) return Outcome<std::string>::fail(tjGetErrorStr2(nullptr));
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int ret = tjCompress2(compressor.get(), image.pixels.data(), int(image.width), 0, int(image.height),
                                TJPF_RGBX, &jpeg, &size, TJSAMP_420, quality, 0);
    // Takes ownership before `ret` is checked, so a buffer left by a failed call is freed too.
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, tjFree);
    if (ret) return Outcome<std::string>::fail(tjGetErrorStr2(compressor.get()));
    return Outcome<std::string>::ok(std::string(reinterpret_cast<const char*>(jpeg), size));
}

}  // namespace vistrel
