#pragma once
// The one result type of fallible functions: a value, or the text of why there is none.
// Exceptions stay inside command bodies; everything below them returns an Outcome.
#include <optional>
#include <string>
#include <utility>

namespace vistrel {

template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;

    static Outcome ok(T v) { return Outcome{std::move(v), {}}; }
    static Outcome fail(std::string why) { return Outcome{std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};

// An operation that yields nothing but may fail. (Spelled out everywhere, with no short alias:
// Xlib defines `Status` as a macro.)
template <>
struct Outcome<void> {
    bool done = false;
    std::string error;

    static Outcome ok() { return Outcome{true, {}}; }
    static Outcome fail(std::string why) { return Outcome{false, std::move(why)}; }
    explicit operator bool() const { return done; }
};

}  // namespace vistrel
