/*
 * Collects what the compositor says of its outputs, from wl_output events and, where offered,
 * xdg-output. Outputs are either bound from the registry or added from another owner; describe()
 * then requests the xdg-output of each. The listeners write straight into the WaylandOutput
 * records, so the values are there only after the caller has dispatched the events. release() ends
 * the use of all these objects.
 */
#include "platform/linux/wayland/outputs.hpp"

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client.h"

namespace vistrel {
namespace {

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t transform) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->x = x;
    o->y = y;
    o->transform = transform;
}
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    auto* o = static_cast<WaylandOutput*>(data);
    // An output may announce several modes; only the current one counts.
    if (flags & WL_OUTPUT_MODE_CURRENT) o->mode_width = width, o->mode_height = height;
}
void on_output_done(void*, wl_output*) {}
void on_scale(void* data, wl_output*, std::int32_t factor) { static_cast<WaylandOutput*>(data)->scale = factor; }
// The two null handlers are for events of later wl_output versions, which binding at version 2 at
// most keeps from arriving.
constexpr wl_output_listener kOutputListener{on_geometry, on_mode, on_output_done, on_scale, nullptr, nullptr};

void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->lx = x, o->ly = y, o->logical_known = true;
}
void on_logical_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->lw = w, o->lh = h;
}
void on_xdg_done(void*, zxdg_output_v1*) {}
void on_xdg_name(void* data, zxdg_output_v1*, const char* name) { static_cast<WaylandOutput*>(data)->name = name; }
void on_xdg_description(void*, zxdg_output_v1*, const char*) {}
constexpr zxdg_output_v1_listener kXdgOutputListener{on_logical_position, on_logical_size, on_xdg_done, on_xdg_name,
                                                     on_xdg_description};

}  // namespace

Bounds WaylandOutput::logical() const {
    if (logical_known) return Bounds{double(lx), double(ly), double(lw), double(lh)};
    // Without xdg-output the box is worked out from the scale, with 1 in place of a scale that is
    // not positive: 3840 shown pixels at scale 2 make 1920.
    double s = scale > 0 ? scale : 1;
    return Bounds{double(x), double(y), shown_width() / s, shown_height() / s};
}

bool WaylandOutputs::bind_global(wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
    if (std::strcmp(interface, wl_output_interface.name) != 0) return bind_manager(registry, name, interface, version);
    auto o = std::make_unique<WaylandOutput>();
    o->global = name;
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    // The listener keeps a raw pointer to the record. Each record is allocated on its own, so it
    // stays put when the vector grows.
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    outputs_.push_back(std::move(o));
    return true;
}

bool WaylandOutputs::bind_manager(wl_registry* registry, std::uint32_t name, const char* interface,
                                  std::uint32_t version) {
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) != 0) return false;
    // A second manager is not bound, but still counts as handled.
    if (!manager_)
        manager_ = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
    return true;
}

// Adds no wl_output listener and sets no `global`: the proxy belongs to someone else, and
// release() goes by `global` to leave it alone.
void WaylandOutputs::add_foreign(wl_output* output) {
    auto o = std::make_unique<WaylandOutput>();
    o->output = output;
    outputs_.push_back(std::move(o));
}

bool WaylandOutputs::describe() {
    if (!manager_) return false;
    for (auto& o : outputs_) {
        // Skips outputs already described, so this can be called again after more are added.
        if (o->xdg) continue;
        o->xdg = zxdg_output_manager_v1_get_xdg_output(manager_, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
    }
    return true;
}

// Names come from xdg-output events, so look one up after describe() and a roundtrip. The pointer
// is good until release().
const WaylandOutput* WaylandOutputs::by_name(const std::string& name) const {
    for (auto& o : outputs_)
        if (o->name == name) return o.get();
    return nullptr;
}

void WaylandOutputs::release() {
    for (auto& o : outputs_) {
        // The proxies go before the records are cleared, since their listeners point into those
        // records.
        if (o->xdg) zxdg_output_v1_destroy(o->xdg);
        if (o->global) wl_output_destroy(o->output);  // not a foreign one
    }
    if (manager_) zxdg_output_manager_v1_destroy(manager_);
    outputs_.clear();
    manager_ = nullptr;
}

}  // namespace vistrel
