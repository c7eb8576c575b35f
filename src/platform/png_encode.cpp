#include "platform/png_encode.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include <zlib.h>

#include "platform/pixel_buffers.hpp"

namespace vistrel {
namespace {

// The picture is cut into horizontal bands that are filtered and deflated side by side, one per
// core. Every row uses the "sub" filter, which depends on its own row only, and the deflate stream
// is Huffman-only (no references back into earlier bands), so each band is compressed on its own
// and ends on a byte boundary (a sync flush): the bands' outputs, laid end to end, are one zlib
// stream. On screen content this packs about as tightly as zlib's fastest LZ level, in a third of
// the time.
constexpr unsigned kMaxBands = 4;
constexpr std::size_t kMinBandBytes = 1 << 20;

struct Band {
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> deflated;
    std::size_t deflated_size = 0;
    uLong adler = 1;
    uLong crc = 0;
    std::size_t filtered_size = 0;
    std::string error;
};

// Scratch space kept from one encoding to the next (see pixel_buffers.hpp for why).
std::mutex g_scratch_mutex;
Band g_bands[kMaxBands];

void put32(std::string& out, std::uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void encode_band(const RgbaImage& image, std::uint32_t first_row, std::uint32_t rows, bool last, Band& band) {
    band.error.clear();
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    band.filtered_size = rows * (stride + 1);
    if (band.filtered.size() < band.filtered_size) band.filtered.resize(band.filtered_size);
    std::uint8_t* out = band.filtered.data();
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = image.pixels.data() + (first_row + r) * stride;
        *out++ = 1;  // sub
        std::memcpy(out, in, 4);
        for (std::size_t i = 4; i < stride; ++i) out[i] = static_cast<std::uint8_t>(in[i] - in[i - 4]);
        out += stride;
    }
    band.adler = adler32(adler32(0, nullptr, 0), band.filtered.data(), static_cast<uInt>(band.filtered_size));

    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) {
        band.error = "cannot start the compressor";
        return;
    }
    std::size_t bound = deflateBound(&z, band.filtered_size) + 16;
    if (band.deflated.size() < bound) band.deflated.resize(bound);
    z.next_in = band.filtered.data();
    z.avail_in = static_cast<uInt>(band.filtered_size);
    z.next_out = band.deflated.data();
    z.avail_out = static_cast<uInt>(bound);
    int ret = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.deflated_size = bound - z.avail_out;
    deflateEnd(&z);
    if (ret != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
        band.error = "the compressor stopped early";
        return;
    }
    band.crc = crc32(crc32(0, nullptr, 0), band.deflated.data(), static_cast<uInt>(band.deflated_size));
}

}  // namespace

Outcome<std::string> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Outcome<std::string>::fail("image has no pixels or a wrong pixel count");
    if (image.width > 0x7fffffffu || image.height > 0x7fffffffu)
        return Outcome<std::string>::fail("image too large for PNG");
    const std::size_t raw = (static_cast<std::size_t>(image.width) * 4 + 1) * image.height;
    if (raw > 0xffffffffu / 2) return Outcome<std::string>::fail("image too large");

    unsigned cores = std::max(1u, std::min(kMaxBands, std::thread::hardware_concurrency()));
    unsigned bands = static_cast<unsigned>(std::clamp<std::size_t>(raw / kMinBandBytes, 1, cores));
    bands = std::min<unsigned>(bands, image.height);

    std::lock_guard lock(g_scratch_mutex);
    std::uint32_t per_band = image.height / bands;
    std::vector<std::thread> helpers;
    auto run = [&](unsigned b) {
        std::uint32_t first = b * per_band;
        std::uint32_t rows = b + 1 == bands ? image.height - first : per_band;
        encode_band(image, first, rows, b + 1 == bands, g_bands[b]);
    };
    for (unsigned b = 1; b < bands; ++b) helpers.emplace_back(run, b);
    run(0);
    for (auto& t : helpers) t.join();

    std::size_t data_size = 2 + 4;
    for (unsigned b = 0; b < bands; ++b) {
        if (!g_bands[b].error.empty()) return Outcome<std::string>::fail(g_bands[b].error);
        data_size += g_bands[b].deflated_size;
    }
    if (data_size > 0x7fffffffu) return Outcome<std::string>::fail("image too large");

    std::string png;
    png.reserve(8 + 25 + 12 + data_size + 12);
    png.append("\x89PNG\r\n\x1a\n", 8);

    std::string ihdr("IHDR", 4);
    put32(ihdr, image.width);
    put32(ihdr, image.height);
    ihdr.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filtering, no interlace
    put32(png, 13);
    png += ihdr;
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), 17)));

    // One IDAT chunk: zlib header (deflate, 32K window, fastest), the bands, the Adler-32 of the
    // filtered rows.
    put32(png, static_cast<std::uint32_t>(data_size));
    std::size_t chunk_start = png.size();
    png.append("IDAT\x78\x01", 6);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk_start), 6);
    uLong adler = g_bands[0].adler;
    for (unsigned b = 0; b < bands; ++b) {
        const Band& band = g_bands[b];
        png.append(reinterpret_cast<const char*>(band.deflated.data()), band.deflated_size);
        crc = crc32_combine(crc, band.crc, static_cast<z_off_t>(band.deflated_size));
        if (b > 0) adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_size));
    }
    std::size_t tail = png.size();
    put32(png, static_cast<std::uint32_t>(adler));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(png.data() + tail), 4);
    put32(png, static_cast<std::uint32_t>(crc));

    put32(png, 0);
    png.append("IEND", 4);
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IEND"), 4)));
    return Outcome<std::string>::ok(std::move(png));
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    char* o = out.data();
    std::size_t i = 0, n = bytes.size();
    for (; i + 3 <= n; i += 3, o += 4) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    if (i < n) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(in[i + 1]) << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (i + 1 < n) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

Outcome<CaptureResult> encode_image(RgbaImage image) {
    auto png = encode_png(image);
    give_back_pixel_buffer(std::move(image.pixels));
    if (!png) return Outcome<CaptureResult>::fail("Failed to encode image: " + png.error);
    return Outcome<CaptureResult>::ok(CaptureResult{base64_encode(*png.value), image.width, image.height});
}

}  // namespace vistrel
