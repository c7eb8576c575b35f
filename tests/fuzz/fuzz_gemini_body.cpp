// Gemini answer bodies.
#include <cstdint>
#include <string>

#include "analysis/stream_decoding.hpp"

// The answer is dropped, so an input fails only by crashing or hanging.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vistrel::gemini_answer(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
