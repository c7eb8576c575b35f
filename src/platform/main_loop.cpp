/*
 * Hands a heap copy of the callable to GLib as the data of an idle or timeout source that fires
 * once.
 */
#include "platform/main_loop.hpp"

#include <glib.h>

namespace vistrel {
namespace {

gboolean run_posted(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, so the callable is freed even if it never ran.
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main_loop(std::function<void()> fn, int priority) {
    g_idle_add_full(priority, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

void post_to_main_loop_after(unsigned delay_ms, std::function<void()> fn, int priority) {
    g_timeout_add_full(priority, delay_ms, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

}  // namespace vistrel
