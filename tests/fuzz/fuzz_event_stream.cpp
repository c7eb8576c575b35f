// Event-stream bodies in arbitrary chunks: the own-key and hosted decoders must never fail, and
// the chunking must not change what they produce.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/stream_decoding.hpp"

using namespace vistrel;

namespace {

struct Collected {
    std::vector<StreamEvent> own;
    std::optional<std::string> own_error;
    std::vector<StreamEvent> hosted;
    bool operator==(const Collected&) const = default;
};

Collected decode(std::string_view body, const std::vector<std::size_t>& cuts) {
    Collected c;
    OwnKeyStreamDecoder own([&](const StreamEvent& e) { c.own.push_back(e); });
    HostedStreamDecoder hosted([&](const StreamEvent& e) { c.hosted.push_back(e); });
    bool hosted_open = true;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        own.feed(body.substr(from, at - from));
        if (hosted_open) hosted_open = hosted.feed(body.substr(from, at - from));
        from = at;
    }
    own.feed(body.substr(from));
    if (hosted_open) hosted_open = hosted.feed(body.substr(from));
    own.finish(0);
    if (hosted_open) hosted.finish();
    c.own_error = own.error();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the chunk size; the rest is the body.
    const std::size_t step = 1 + data[0] % 17;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < body.size(); at += step) cuts.push_back(at);

    const Collected whole = decode(body, {});
    const Collected split = decode(body, cuts);
    if (!(whole == split)) std::abort();

    // Only deltas before a provider's error; otherwise the done event carries exactly the deltas joined.
    const std::size_t deltas = whole.own.size() - (whole.own_error ? 0 : 1);
    std::string joined;
    for (std::size_t i = 0; i < deltas && i < whole.own.size(); ++i) {
        if (whole.own[i].kind != StreamEvent::Kind::delta) std::abort();
        joined += whole.own[i].text;
    }
    if (!whole.own_error &&
        (whole.own.empty() || whole.own.back().kind != StreamEvent::Kind::done || whole.own.back().text != joined))
        std::abort();
    return 0;
}
