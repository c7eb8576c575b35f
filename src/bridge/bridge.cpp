/*
 * Carries a call to its command body and turns refusals, results and exceptions into a
 * CommandOutcome. invoke checks the window's permission, the name, the shape of the arguments and
 * then their decoding, and a refusal replies at once on the caller's thread. A prepared body then
 * goes through run_body, either right there or on the task pool. invoke_and_wait builds on invoke
 * and blocks until the reply comes.
 */
#include "bridge/bridge.hpp"

#include <future>
#include <memory>

#include "bridge/window_allow_list.hpp"
#include "state/slot.hpp"

namespace vistrel {

namespace detail {

// The texts thrown here name neither command nor key; the caller in define_command adds both
// through argument_error.
ChannelPtr ArgDecoder<ChannelPtr>::decode(const Json* value, const ChannelOpener& open) {
    if (!value) throw DecodeError("missing key");
    if (!open) throw DecodeError("channels are not available to this caller");
    ChannelPtr channel = open(*value);
    if (!channel) throw DecodeError("expected a channel, found " + json_type_name(*value));
    return channel;
}

std::string argument_error(const std::string& command, const char* key, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + why;
}

}  // namespace detail

// Handlers are tried in order, so the two specific ones come first and pass their texts on without
// the "internal error: " prefix.
CommandOutcome run_body(const PreparedBody& body) {
    try {
        return {true, body(), {}};
    } catch (const CommandError& e) {
        return {false, nullptr, e.what()};
    } catch (const PoisonedLock& e) {
        return {false, nullptr, e.what()};
    } catch (const std::exception& e) {
        // A fault inside a body; report it rather than take the process down.
        return {false, nullptr, std::string("internal error: ") + e.what()};
    }
}

Bridge::Bridge(std::vector<CommandSpec> table, AppState& state, Platform& platform, TaskPool& pool)
    : table_(std::move(table)), state_(state), platform_(platform), pool_(pool) {
    // The map points into table_, so the table must not grow or be reordered after this. For a
    // repeated name, emplace keeps the first row.
    for (const auto& spec : table_) by_name_.emplace(spec.name, &spec);
}

std::vector<std::string> Bridge::command_names() const {
    std::vector<std::string> names;
    for (const auto& spec : table_) names.push_back(spec.name);
    return names;
}

void Bridge::invoke(Invocation call, Reply reply) {
    // Tested before the lookup, so a window gets the same refusal whether or not the command
    // exists.
    if (call.window && !window_may_call(*call.window, call.command)) {
        reply({false, nullptr, call.command + " is not allowed in window " + *call.window});
        return;
    }
    auto found = by_name_.find(call.command);
    if (found == by_name_.end()) {
        reply({false, nullptr, "command " + call.command + " not found"});
        return;
    }
    const CommandSpec& spec = *found->second;
    if (!call.args.is_object()) {
        reply({false, nullptr,
               "invalid args for command `" + spec.name + "`: expected an object, found " + json_type_name(call.args)});
        return;
    }
    // The context lives as long as the body that refers to it.
    auto ctx = std::make_shared<CallContext>(CallContext{state_, platform_, call.window.value_or("")});
    PreparedBody body;
    try {
        // Arguments are decoded here, before any body runs; the returned body holds a reference to
        // *ctx.
        body = spec.prepare(call.args, *ctx, call.open_channel);
    } catch (const DecodeError& e) {
        reply({false, nullptr, e.what()});
        return;
    } catch (const std::exception& e) {  // e.g. a transport that cannot open the channel
        reply({false, nullptr, "invalid args for command `" + spec.name + "`: " + e.what()});
        return;
    }
    if (spec.mode == Mode::main) {
        reply(run_body(body));
        return;
    }
    // `ctx` is captured although the lambda never names it again: invoke may return before the
    // body runs, and this copy keeps the context alive.
    pool_.submit(spec.lane, [ctx, body = std::move(body), reply = std::move(reply)] { reply(run_body(body)); });
}

CommandOutcome Bridge::invoke_and_wait(Invocation call) {
    // Shared because a Reply is a std::function, which needs a copyable callable, and a promise
    // can only be moved.
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    invoke(std::move(call), [promise](CommandOutcome outcome) { promise->set_value(std::move(outcome)); });
    // Already filled for a refusal or a main command; for a task command this waits for the
    // worker.
    return future.get();
}

}  // namespace vistrel
