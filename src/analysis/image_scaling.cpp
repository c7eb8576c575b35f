#include "analysis/image_scaling.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/pixel_buffers.hpp"

namespace vistrel {
namespace {

// Fixed point: the weights of one output pixel's footprint sum to exactly 1 << kWeightBits. The
// vertical pass sums up to 255 << 14 per channel and keeps 255 << 7 of it, so that both passes
// multiply 16-bit numbers into 32-bit sums (SSE2's pmaddwd, two taps at a time).
constexpr int kWeightBits = 14;
constexpr std::uint64_t kWeightOne = 1u << kWeightBits;
constexpr int kCarryBits = 7;
constexpr int kFinalShift = 2 * kWeightBits - kCarryBits;
constexpr std::int32_t kCarryHalf = 1 << (kCarryBits - 1);
constexpr std::int32_t kFinalHalf = 1 << (kFinalShift - 1);
// Sources from this size on are shared between two threads.
constexpr std::uint64_t kTwoThreadPixels = 2'000'000;
// The horizontal pass reads taps in pairs: the last pixel's pair runs one pixel past the line.
constexpr std::size_t kLinePadding = 4;

// The source pixels one output pixel covers along one axis, and where their weights start.
struct Footprint {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t weights_at = 0;
};

struct AxisWeights {
    std::vector<Footprint> footprints;  // one per output pixel
    std::vector<std::int16_t> weights;
};

// In units of 1/target of a source pixel, output pixel x covers [x*source, (x+1)*source) and source
// pixel i covers [i*target, (i+1)*target): every overlap is a whole number. The weights are the
// rounded running sums of the overlaps, so each footprint's weights add up to exactly one.
AxisWeights axis_weights(std::uint32_t source, std::uint32_t target) {
    AxisWeights out;
    out.footprints.reserve(target);
    for (std::uint64_t x = 0; x < target; ++x) {
        const std::uint64_t start = x * source, end = start + source;
        Footprint footprint{static_cast<std::uint32_t>(start / target), 0,
                            static_cast<std::uint32_t>(out.weights.size())};
        std::uint64_t covered = 0, given = 0;
        for (std::uint64_t i = footprint.first; i * target < end; ++i) {
            covered += std::min(end, (i + 1) * target) - std::max(start, i * target);
            const std::uint64_t running = (covered * kWeightOne + source / 2) / source;
            out.weights.push_back(static_cast<std::int16_t>(running - given));
            given = running;
            ++footprint.count;
        }
        out.footprints.push_back(footprint);
    }
    return out;
}

// The weighted sum of the source rows under one output row, in 8.7 fixed point per channel.
void sum_rows(const PixelView& source, const AxisWeights& rows, std::uint32_t y, std::int16_t* line) {
    const std::size_t row_bytes = std::size_t(source.width) * 4, stride = source.stride;
    const Footprint& footprint = rows.footprints[y];
    const std::int16_t* weights = rows.weights.data() + footprint.weights_at;
    const std::uint8_t* first_row = source.row(footprint.first);
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= row_bytes; i += 16) {
        __m128i sums[4];
        for (auto& sum : sums) sum = _mm_set1_epi32(kCarryHalf);
        for (std::uint32_t k = 0; k < footprint.count; k += 2) {
            const bool pair = k + 1 < footprint.count;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_row + k * stride + i));
            const __m128i b =
                pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_row + (k + 1) * stride + i)) : zero;
            const __m128i w =
                _mm_set1_epi32(std::uint16_t(weights[k]) | (pair ? std::int32_t(weights[k + 1]) << 16 : 0));
            const __m128i a_low = _mm_unpacklo_epi8(a, zero), a_high = _mm_unpackhi_epi8(a, zero);
            const __m128i b_low = _mm_unpacklo_epi8(b, zero), b_high = _mm_unpackhi_epi8(b, zero);
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi16(a_low, b_low), w));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi16(a_low, b_low), w));
            sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi16(a_high, b_high), w));
            sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi16(a_high, b_high), w));
        }
        for (auto& sum : sums) sum = _mm_srai_epi32(sum, kCarryBits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packs_epi32(sums[0], sums[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i + 8), _mm_packs_epi32(sums[2], sums[3]));
    }
#endif
    for (; i < row_bytes; ++i) {
        std::int32_t sum = kCarryHalf;
        for (std::uint32_t k = 0; k < footprint.count; ++k) sum += weights[k] * first_row[k * stride + i];
        line[i] = static_cast<std::int16_t>(sum >> kCarryBits);
    }
}

void average_columns(const std::int16_t* line, const AxisWeights& columns, std::uint8_t* out) {
    for (const Footprint& footprint : columns.footprints) {
        const std::int16_t* pixel = line + std::size_t(footprint.first) * 4;
        const std::int16_t* weights = columns.weights.data() + footprint.weights_at;
#ifdef __SSE2__
        // Two neighbouring pixels interleaved channel by channel, times their two weights.
        __m128i sum = _mm_set1_epi32(kFinalHalf);
        for (std::uint32_t k = 0; k < footprint.count; k += 2, pixel += 8) {
            const bool pair = k + 1 < footprint.count;
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
            const __m128i w =
                _mm_set1_epi32(std::uint16_t(weights[k]) | (pair ? std::int32_t(weights[k + 1]) << 16 : 0));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)), w));
        }
        sum = _mm_srai_epi32(sum, kFinalShift);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), _mm_setzero_si128());
        const std::int32_t rgba = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &rgba, 4);
#else
        for (int c = 0; c < 4; ++c) {
            std::int32_t sum = kFinalHalf;
            for (std::uint32_t k = 0; k < footprint.count; ++k) sum += weights[k] * pixel[k * 4 + c];
            out[c] = static_cast<std::uint8_t>(sum >> kFinalShift);
        }
#endif
        out += 4;
    }
}

}  // namespace

RgbaImage scale_area_average(const PixelView& source, std::uint32_t width, std::uint32_t height) {
    if (width == source.width && height == source.height) return copy_pixels(source);
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels = take_pixel_buffer(std::size_t(width) * height * 4);
    const AxisWeights columns = axis_weights(source.width, width);
    const AxisWeights rows = axis_weights(source.height, height);
    auto scale_rows = [&](std::uint32_t first, std::uint32_t end) {
        // One source-wide line of column sums, reused for every output row.
        std::vector<std::int16_t> line(std::size_t(source.width) * 4 + kLinePadding);
        for (std::uint32_t y = first; y < end; ++y) {
            sum_rows(source, rows, y, line.data());
            average_columns(line.data(), columns, out.pixels.data() + std::size_t(y) * width * 4);
        }
    };
    // A large source (a whole 4K display is 33 MB) is read by two threads, each for half the rows.
    if (std::uint64_t(source.width) * source.height < kTwoThreadPixels || height < 2) {
        scale_rows(0, height);
        return out;
    }
    std::thread lower_half;
    try {
        lower_half = std::thread(scale_rows, height / 2, height);
    } catch (const std::system_error&) {  // no thread to be had: this one does all the rows
        scale_rows(height / 2, height);
    }
    scale_rows(0, height / 2);
    if (lower_half.joinable()) lower_half.join();
    return out;
}

}  // namespace vistrel
