// Events to pages: to one window's page while it is the same page, or to every page.
#include "shell/gtk_shell.hpp"
#include "shell/page_script.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

void GtkShell::deliver(const std::string& label, std::uint64_t serial, const std::string& script) {
    auto* w = find(label);
    if (!w || w->serial != serial) return;  // the page is gone
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkShell::emit(std::string_view event, const Json& payload) {
    std::string script = "window.__vistrel&&window.__vistrel.emit(" + script_json(Json(std::string(event))) + "," +
        script_json(payload) + ")";
    auto send = [this, script] {
        for (auto& [label, w] : windows_)
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
    };
    if (on_main())
        send();
    else
        post(send);
}

}  // namespace vistrel
