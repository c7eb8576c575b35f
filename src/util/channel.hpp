#pragma once
#include <memory>

#include "util/json.hpp"

namespace vistrel {

// A stream of JSON messages from a command to the page that called it. Messages arrive in the order
// sent; a send after the page is gone is dropped silently.
class Channel {
public:
    virtual ~Channel() = default;
    virtual void send(const Json& message) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace vistrel
