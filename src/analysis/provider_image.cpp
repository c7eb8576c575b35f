#include "analysis/provider_image.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <glib.h>

#include "analysis/image_codecs.hpp"
#include "analysis/image_scaling.hpp"
#include "platform/png_encode.hpp"

namespace vistrel {
namespace {

// The JPEG qualities tried, in turn, when a picture is over its byte limit.
constexpr int kStepDownQualities[] = {80, 70, 60, 50};
// Each shrinking step aims a tenth under the limit; a handful of steps reaches any limit.
constexpr int kMaxShrinkSteps = 12;
// Pictures up to this many pixels are encoded whole every way to choose the format.
constexpr std::uint64_t kWholeTrialPixels = 512 * 512;
// Larger ones are tried on bands of rows: kBandRows rows (two JPEG block rows) of every kBandStep.
constexpr std::uint32_t kBandRows = 16;
constexpr std::uint32_t kBandStep = 8 * kBandRows;

enum class Format { png, jpeg };

struct Encoded {
    Format format = Format::png;
    std::string bytes;
};

std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

bool fits(std::size_t bytes, const ImageLimits& limits) {
    return !limits.max_base64_bytes || base64_length(bytes) <= limits.max_base64_bytes;
}

bool within(PixelSize size, const ImageLimits& limits) {
    const std::uint32_t long_edge = std::max(size.width, size.height);
    const std::uint32_t short_edge = std::min(size.width, size.height);
    return (!limits.max_long_edge || long_edge <= limits.max_long_edge) &&
        (!limits.max_short_edge || short_edge <= limits.max_short_edge) &&
        (!limits.max_pixels || std::uint64_t(size.width) * size.height <= limits.max_pixels);
}

PixelSize scaled(PixelSize source, double scale) {
    auto side = [&](std::uint32_t length) {
        return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(length * scale)), 1, length);
    };
    return {side(source.width), side(source.height)};
}

// One in kBandStep rows' worth of bands, spread over the whole picture.
RgbaImage sample_bands(const RgbaImage& image) {
    const std::size_t stride = std::size_t(image.width) * 4;
    RgbaImage sample;
    sample.width = image.width;
    for (std::uint32_t top = kBandStep / 2; top + kBandRows <= image.height; top += kBandStep) {
        const auto* band = image.pixels.data() + top * stride;
        sample.pixels.insert(sample.pixels.end(), band, band + kBandRows * stride);
        sample.height += kBandRows;
    }
    return sample;
}

Outcome<Encoded> encode_as_png(const RgbaImage& pixels, PngPacking packing,
                               std::size_t give_up_above = std::size_t(-1)) {
    auto bytes = encode_png_file(pixels, packing, give_up_above);
    if (!bytes) return Outcome<Encoded>::fail(bytes.error);
    return Outcome<Encoded>::ok(Encoded{Format::png, std::move(*bytes.value)});
}

Outcome<Encoded> encode_as_jpeg(const RgbaImage& pixels, int quality) {
    auto bytes = encode_jpeg_file(pixels, quality);
    if (!bytes) return Outcome<Encoded>::fail(bytes.error);
    return Outcome<Encoded>::ok(Encoded{Format::jpeg, std::move(*bytes.value)});
}

bool jpeg_allowed(const RgbaImage& pixels, const ImageLimits& limits) { return !limits.png_only && is_opaque(pixels); }

// The smallest of the candidates: PNG packed for photos, PNG packed for text, and JPEG when it
// is less than half the smaller PNG (PNG keeps text and edges exact). They are tried on the
// whole picture when it is small, and the winner kept; else on a sample of bands, after which
// only the winner is encoded whole. LZ packing is slow on photos, so it stops as soon as it
// cannot win.
struct FormatTrial {
    Format format = Format::png;
    PngPacking packing = kPngForPhotos;
    std::optional<Encoded> whole;
};

Outcome<FormatTrial> try_formats(const RgbaImage& pixels, bool with_jpeg) {
    const bool whole =
        std::uint64_t(pixels.width) * pixels.height <= kWholeTrialPixels || pixels.height < 2 * kBandStep;
    const RgbaImage sample = whole ? RgbaImage{} : sample_bands(pixels);
    const RgbaImage& trial = whole ? pixels : sample;
    std::optional<Encoded> jpeg;
    if (with_jpeg) {
        auto encoded = encode_as_jpeg(trial, kJpegQuality);
        if (!encoded) return Outcome<FormatTrial>::fail(encoded.error);
        jpeg = std::move(*encoded.value);
    }
    auto png = encode_as_png(trial, kPngForPhotos);
    if (!png) return Outcome<FormatTrial>::fail(png.error);
    FormatTrial out;
    // Text packing matters only if it comes under the photo packing and, when JPEG is ahead, under
    // twice the JPEG.
    std::size_t to_beat = png.value->bytes.size();
    if (jpeg) to_beat = std::min(to_beat, 2 * jpeg->bytes.size());
    if (auto for_text = encode_as_png(trial, kPngForText, to_beat - 1)) {
        png = std::move(for_text);
        out.packing = kPngForText;
    }
    if (jpeg && 2 * jpeg->bytes.size() < png.value->bytes.size()) {
        out.format = Format::jpeg;
        if (whole) out.whole = std::move(jpeg);
    } else if (whole) {
        out.whole = std::move(*png.value);
    }
    return Outcome<FormatTrial>::ok(std::move(out));
}

Outcome<Encoded> encode_smaller(const RgbaImage& pixels, const ImageLimits& limits) {
    auto trial = try_formats(pixels, jpeg_allowed(pixels, limits));
    if (!trial) return Outcome<Encoded>::fail(trial.error);
    if (trial.value->whole) return Outcome<Encoded>::ok(std::move(*trial.value->whole));
    if (trial.value->format == Format::jpeg) return encode_as_jpeg(pixels, kJpegQuality);
    return encode_as_png(pixels, trial.value->packing);
}

// Whether the source's own PNG can go out as it is: no shrinking, within the byte limit, and not
// content that JPEG would carry in less than half.
Outcome<bool> keeps_original(const RgbaImage& source, const std::string& original, const ImageLimits& limits) {
    const PixelSize full{source.width, source.height};
    if (target_size(full, limits) != full) return Outcome<bool>::ok(false);
    if (limits.max_base64_bytes && original.size() > limits.max_base64_bytes) return Outcome<bool>::ok(false);
    if (!jpeg_allowed(source, limits)) return Outcome<bool>::ok(true);
    auto trial = try_formats(source, true);
    if (!trial) return Outcome<bool>::fail(trial.error);
    return Outcome<bool>::ok(trial.value->format == Format::png);
}

// The first encoding that fits at this size: the smaller format, then JPEG of lower qualities.
Outcome<std::optional<Encoded>> encode_within(const RgbaImage& pixels, const ImageLimits& limits,
                                              std::size_t& last_size) {
    using Result = Outcome<std::optional<Encoded>>;
    auto first = encode_smaller(pixels, limits);
    if (!first) return Result::fail(first.error);
    last_size = first.value->bytes.size();
    if (fits(last_size, limits)) return Result::ok(std::move(first.value));
    if (!jpeg_allowed(pixels, limits)) return Result::ok(std::nullopt);
    if (first.value->format == Format::png) {
        auto jpeg = encode_as_jpeg(pixels, kJpegQuality);
        if (!jpeg) return Result::fail(jpeg.error);
        if (fits(jpeg.value->bytes.size(), limits)) return Result::ok(std::move(jpeg.value));
    }
    for (int quality : kStepDownQualities) {
        auto jpeg = encode_as_jpeg(pixels, quality);
        if (!jpeg) return Result::fail(jpeg.error);
        last_size = jpeg.value->bytes.size();
        if (fits(last_size, limits)) return Result::ok(std::move(jpeg.value));
    }
    return Result::ok(std::nullopt);
}

// A size whose encoding should come a tenth under the byte limit, the bytes taken as
// proportional to the pixels.
PixelSize shrink_for_bytes(PixelSize size, std::size_t bytes, const ImageLimits& limits) {
    const double ratio = double(limits.max_base64_bytes) / double(base64_length(bytes));
    PixelSize smaller = scaled(size, std::min(0.9, std::sqrt(ratio * 0.9)));
    if (smaller == size) smaller = {std::max(1u, size.width - 1), std::max(1u, size.height - 1)};
    return smaller;
}

ProviderImage sent(const Encoded& encoded, PixelSize size) {
    return {base64_encode(encoded.bytes), encoded.format == Format::png ? kPngMediaType : kJpegMediaType, size.width,
            size.height};
}

// `whole` is the source as an image of its own when it is one, so that it is not copied to be
// encoded at full size.
Outcome<ProviderImage> prepare(const PixelView& source, const RgbaImage* whole, const ImageLimits& limits) {
    const PixelSize full{source.width, source.height};
    PixelSize size = target_size(full, limits);
    std::optional<RgbaImage> copied;
    for (int step = 0; step <= kMaxShrinkSteps; ++step) {
        if (size == full && !whole) whole = &copied.emplace(copy_pixels(source));
        const RgbaImage shrunk = size == full ? RgbaImage{} : scale_area_average(source, size.width, size.height);
        const RgbaImage& pixels = size == full ? *whole : shrunk;
        std::size_t last_size = 0;
        auto encoded = encode_within(pixels, limits, last_size);
        if (!encoded) return Outcome<ProviderImage>::fail(encoded.error);
        if (*encoded.value) return Outcome<ProviderImage>::ok(sent(**encoded.value, size));
        size = shrink_for_bytes(size, last_size, limits);
    }
    return Outcome<ProviderImage>::fail("the picture does not fit the provider's size limit");
}

}  // namespace

constexpr std::size_t kHostedBase64Budget = 1'450'000;

ImageLimits image_limits(Provider provider) { return provider_row(provider).image_limits; }

ImageLimits hosted_image_limits() {
    ImageLimits limits = image_limits(Provider::claude);
    limits.png_only = true;
    // The service takes PNG only, which does not pack photos: a photo is sent a little smaller
    // than Anthropic's size, so that its request stays within 1.5 MB (about a second on a slow
    // uplink) like every other back end's.
    limits.max_base64_bytes = kHostedBase64Budget;
    return limits;
}

PixelSize target_size(PixelSize source, const ImageLimits& limits) {
    if (source.width == 0 || source.height == 0 || within(source, limits)) return source;
    const double long_edge = std::max(source.width, source.height);
    const double short_edge = std::min(source.width, source.height);
    double scale = 1.0;
    if (limits.max_long_edge) scale = std::min(scale, limits.max_long_edge / long_edge);
    if (limits.max_short_edge) scale = std::min(scale, limits.max_short_edge / short_edge);
    if (limits.max_pixels) scale = std::min(scale, std::sqrt(double(limits.max_pixels) / (long_edge * short_edge)));
    PixelSize size = scaled(source, scale);
    // Rounding may land a pixel over: step down a long-edge pixel at a time.
    while (!within(size, limits) && std::max(size.width, size.height) > 1) {
        scale = std::min(scale, (std::max(size.width, size.height) - 1) / long_edge);
        size = scaled(source, scale);
    }
    return size;
}

Outcome<ProviderImage> prepare_image(const RgbaImage& pixels, const ImageLimits& limits) {
    if (pixels.width == 0 || pixels.height == 0 ||
        pixels.pixels.size() != std::size_t(pixels.width) * pixels.height * 4)
        return Outcome<ProviderImage>::fail("image has no pixels or a wrong pixel count");
    return prepare(whole_view(pixels), &pixels, limits);
}

Outcome<ProviderImage> prepare_image(const PixelView& pixels, const ImageLimits& limits) {
    if (!pixels.data || pixels.width == 0 || pixels.height == 0 || pixels.stride < std::size_t(pixels.width) * 4)
        return Outcome<ProviderImage>::fail("image has no pixels or a wrong pixel count");
    return prepare(pixels, nullptr, limits);
}

Outcome<ProviderImage> prepare_base64_png(const std::string& base64, const ImageLimits& limits) {
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(base64.c_str(), &length), g_free);
    auto pixels = decode_png(std::string_view(reinterpret_cast<const char*>(bytes.get()), length));
    bytes.reset();
    if (!pixels) return Outcome<ProviderImage>::ok({base64, kPngMediaType, 0, 0});
    auto keep = keeps_original(*pixels, base64, limits);
    if (!keep) return Outcome<ProviderImage>::fail(keep.error);
    if (*keep.value) return Outcome<ProviderImage>::ok({base64, kPngMediaType, pixels->width, pixels->height});
    return prepare(whole_view(*pixels), &*pixels, limits);
}

}  // namespace vistrel
