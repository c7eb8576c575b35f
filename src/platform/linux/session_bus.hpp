#pragma once
// Short synchronous D-Bus calls for the desktop back ends, which ask the desktop's own services
// (KWin, GNOME Shell, the accessibility registry) what Wayland tells no client. Every call has a
// timeout: a service that hangs costs the caller that long and no more.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/outcome.hpp"

namespace vistrel {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The session bus (the process's shared connection), or why there is none.
Outcome<BusPtr> session_bus();

struct BusMethod {
    const char* destination;
    const char* path;
    const char* interface;
    const char* method;
};

// Calls `method` with `parameters` (a floating reference is taken; nullptr for none) and checks
// the answer's type. Fails with "<method>: <the bus's error>" or after `timeout_ms`.
Outcome<VariantPtr> call_bus_method(GDBusConnection* bus, const BusMethod& method, GVariant* parameters,
                                    const GVariantType* reply_type, int timeout_ms);

// The unique name that owns `name` on the bus now, or nothing when no one does.
std::optional<std::string> bus_name_owner(GDBusConnection* bus, const char* name, int timeout_ms = 500);

// Dispatches what arrives for `context` (which the calling thread must be able to acquire) until
// `done` says so or `wait` has passed.
void iterate_until(GMainContext* context, const std::function<bool()>& done, std::chrono::milliseconds wait);

}  // namespace vistrel
