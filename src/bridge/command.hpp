#pragma once
// The command calling convention: a name, one JSON object of arguments, one JSON result or an
// error text. `define_command` turns a typed body into a table row whose arguments are decoded
// (and refused with a text naming the command and the key) before the body runs.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/decode.hpp"
#include "state/app_state.hpp"
#include "util/channel.hpp"
#include "util/command_error.hpp"
#include "util/task_pool.hpp"

namespace vistrel {

class Shell;
struct Platform;

enum class Mode { main, task };

// Everything a command body may use besides its arguments.
struct CallContext {
    AppState& state;
    Platform& platform;
    std::string window;  // label of the calling window ("" when called from outside any window)
};

// How the transport that carried the call turns a channel argument into a Channel.
using ChannelOpener = std::function<ChannelPtr(const Json& channel_value)>;

using PreparedBody = std::function<Json()>;

struct CommandSpec {
    std::string name;
    Mode mode = Mode::task;
    TaskLane lane = TaskLane::quick;
    // Decodes the arguments (throwing DecodeError) and returns the body bound to them.
    std::function<PreparedBody(const Json& args, CallContext& ctx, const ChannelOpener& open)> prepare;
};

namespace detail {

template <class T>
struct ArgDecoder {
    static T decode(const Json* value, const ChannelOpener&) {
        if (!value) throw DecodeError("missing key");
        return decode_value<T>(*value);
    }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
    static std::optional<T> decode(const Json* value, const ChannelOpener& open) {
        if (!value || value->is_null()) return std::nullopt;
        return ArgDecoder<T>::decode(value, open);
    }
};

template <>
struct ArgDecoder<ChannelPtr> {
    static ChannelPtr decode(const Json* value, const ChannelOpener& open);
};

std::string argument_error(const std::string& command, const char* key, const std::string& why);

}  // namespace detail

template <class... Args, class Body>
CommandSpec define_command(std::string name, Mode mode, std::array<const char*, sizeof...(Args)> keys, Body body,
                           TaskLane lane = TaskLane::quick) {
    CommandSpec spec;
    spec.name = name;
    spec.mode = mode;
    spec.lane = lane;
    spec.prepare = [name, keys, body](const Json& args, CallContext& ctx, const ChannelOpener& open) -> PreparedBody {
        auto decode_one = [&]<class T>(std::size_t index) -> T {
            const char* key = keys[index];
            const Json* value = nullptr;
            if (auto it = args.find(key); it != args.end()) value = &*it;
            try {
                return detail::ArgDecoder<T>::decode(value, open);
            } catch (const DecodeError& e) {
                throw DecodeError(detail::argument_error(name, key, e.what()));
            }
        };
        auto decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple<Args...>{decode_one.template operator()<Args>(I)...};
        }
        (std::index_sequence_for<Args...>{});
        return [body, &ctx, decoded = std::move(decoded)]() mutable -> Json {
            return std::apply(
                [&](auto&... a) -> Json {
                    using Result = decltype(body(ctx, std::move(a)...));
                    if constexpr (std::is_void_v<Result>) {
                        body(ctx, std::move(a)...);
                        return nullptr;
                    } else {
                        return Json(body(ctx, std::move(a)...));
                    }
                },
                decoded);
        };
    };
    return spec;
}

}  // namespace vistrel
