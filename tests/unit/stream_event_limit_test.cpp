// The framer keeps an event block that is not complete yet only up to kMaxEventBlockBytes.
#include <gtest/gtest.h>

#include "analysis/stream_decoding.hpp"

using namespace vistrel;

namespace {

struct Fed {
    bool stopped = false;  // feed returned false
    std::size_t most_buffered = 0;  // the framer's largest buffer between feeds
    std::vector<std::size_t> payload_sizes;
};

// Feeds `head`, then `total` bytes of 'a' in pieces of 64 KiB, then `tail`.
Fed feed(EventStreamFramer& framer, const std::string& head, std::size_t total, const std::string& tail) {
    Fed fed;
    auto on_payload = [&](std::string_view p) {
        fed.payload_sizes.push_back(p.size());
        return true;
    };
    auto one = [&](std::string_view bytes) {
        if (!fed.stopped && !framer.feed(bytes, on_payload)) fed.stopped = true;
        fed.most_buffered = std::max(fed.most_buffered, framer.buffered());
    };
    one(head);
    const std::string piece(64u << 10, 'a');
    for (std::size_t sent = 0; sent < total && !fed.stopped; sent += piece.size()) one(piece);
    one(tail);
    return fed;
}

}  // namespace

TEST(EventBlockLimit, ALineWithoutEndStopsTheStreamAtTheLimit) {
    struct Case {
        std::string head;
    } cases[] = {
        {"data: "},  // a payload that never ends
        {": ping\n"},  // a comment line, then a line that never ends
        {"data: {\"a\":1}\nevent: "},  // a block whose payload is complete but the block is not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EventStreamFramer framer;
        Fed fed = feed(framer, c.head, 64u << 20, "\n\n");
        EXPECT_TRUE(fed.stopped);
        EXPECT_TRUE(framer.too_large());
        EXPECT_LE(fed.most_buffered, kMaxEventBlockBytes);
        EXPECT_TRUE(fed.payload_sizes.empty());
        EXPECT_EQ(framer.buffered(), 0u);
    }
}

TEST(EventBlockLimit, LongEventsBelowTheLimitAndManySmallOnesPass) {
    EventStreamFramer one_long;
    Fed fed = feed(one_long, "data: ", 3u << 20, "\n\n");
    EXPECT_FALSE(fed.stopped);
    EXPECT_FALSE(one_long.too_large());
    EXPECT_EQ(fed.payload_sizes, std::vector<std::size_t>{3u << 20});

    // Far more than the limit in all, in complete blocks: only what is incomplete counts.
    EventStreamFramer many;
    std::string block = "data: " + std::string(1000, 'x') + "\n\n";
    std::size_t payloads = 0;
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(many.feed(block, [&](std::string_view) { return ++payloads, true; }));
    EXPECT_EQ(payloads, 10000u);
    EXPECT_FALSE(many.too_large());
}
