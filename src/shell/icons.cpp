/*
 * Decodes the embedded images into the default icon list for GTK windows, then writes one of them
 * to the user's cache directory and returns that path.
 */
#include "shell/icons.hpp"

#include <gtk/gtk.h>

#include "util/files.hpp"

namespace vistrel {

std::string install_icons() {
    GList* pixbufs = nullptr;
    for (const auto& icon : embedded_icons()) {
        GInputStream* stream =
            g_memory_input_stream_new_from_data(icon.bytes.data(), static_cast<gssize>(icon.bytes.size()), nullptr);
        // An image that cannot be decoded is left out and the others are still used.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr))
            pixbufs = g_list_append(pixbufs, pixbuf);
        g_object_unref(stream);
    }
    if (pixbufs) gtk_window_set_default_icon_list(pixbufs);
    // GTK holds its own references to the pixbufs, so the list gives up the ones made here.
    g_list_free_full(pixbufs, g_object_unref);

    // The tray host reads its icon from a file.
    auto tray = find_embedded(embedded_icons(), "32x32.png");
    if (!tray) return {};
    fs::path dir = fs::path(g_get_user_cache_dir()) / "com.corvanta.vistrel" / "icons";
    std::error_code ec;
    // The error code is not read: if the folder is missing, the write below fails and the result
    // is empty.
    fs::create_directories(dir, ec);
    fs::path file = dir / "vistrel-tray.png";
    if (!write_file_atomic(file, *tray, FileAccess::readable_by_others)) return {};
    return file.string();
}

}  // namespace vistrel
