#pragma once
// The outputs of a Wayland connection as wl_output and xdg-output describe them: name, position,
// mode, scale, transform and the logical box in desktop points. The caller's registry listener hands
// each global to bind_global (or bind_manager where the outputs are someone else's, GDK's), then
// describe() asks xdg-output, whose answers come with the caller's next roundtrip.
#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/linux/wayland/output_transform.hpp"

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace vistrel {

struct WaylandOutput {
    std::uint32_t global = 0;  // the registry's name; 0 for an output bound elsewhere
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    std::int32_t x = 0, y = 0;  // wl_output's position, device pixels
    std::int32_t mode_width = 0, mode_height = 0;  // the panel's, before the transform
    std::int32_t scale = 1;
    OutputTransform transform = 0;
    bool logical_known = false;
    std::int32_t lx = 0, ly = 0, lw = 0, lh = 0;  // xdg-output's logical box, points

    // The size in device pixels as the user sees the output (a rotated panel's sides swapped).
    std::int32_t shown_width() const { return swaps_sides(transform) ? mode_height : mode_width; }
    std::int32_t shown_height() const { return swaps_sides(transform) ? mode_width : mode_height; }

    // The logical box, or one made from wl_output's position, mode and scale without xdg-output.
    Bounds logical() const;
};

class WaylandOutputs {
public:
    WaylandOutputs() = default;
    ~WaylandOutputs() { release(); }
    WaylandOutputs(const WaylandOutputs&) = delete;
    WaylandOutputs& operator=(const WaylandOutputs&) = delete;

    // Binds the global when it is an output or the xdg-output manager; whether it was one of them.
    bool bind_global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    // Binds the global only when it is the xdg-output manager.
    bool bind_manager(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    // An output bound and listened to elsewhere (GDK's): described here, left to its owner.
    void add_foreign(wl_output* output);

    // Asks xdg-output for each output's logical box and name; whether the compositor offers it.
    bool describe();

    const std::vector<std::unique_ptr<WaylandOutput>>& list() const { return outputs_; }
    const WaylandOutput* by_name(const std::string& name) const;

    // Destroys what was bound here; due before the connection goes.
    void release();

private:
    zxdg_output_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
};

}  // namespace vistrel
