// The start-up assembly shared by the application and vistrel-invoke: the display kind the session
// names, the desktop made for it, and the core wired to one platform.
#include <gtest/gtest.h>

#include "app/core_assembly.hpp"
#include "platform/headless_shell.hpp"
#include "support/scoped_env.hpp"

namespace vistrel {
namespace {

using testing::ScopedEnv;

TEST(CoreAssembly, DisplayKindFromTheSessionsEnvironment) {
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
        ScopedEnv x11("DISPLAY", ":1");
        EXPECT_EQ(session_display_kind(), DisplayKind::wayland);
    }
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "");
        ScopedEnv x11("DISPLAY", ":1");
        EXPECT_EQ(session_display_kind(), DisplayKind::x11);
    }
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        ScopedEnv x11("DISPLAY", std::nullopt);
        EXPECT_EQ(session_display_kind(), std::nullopt);
    }
}

TEST(CoreAssembly, WithoutADisplayTheDesktopSaysSo) {
    auto desktop = make_desktop(std::nullopt);
    auto displays = desktop->displays();
    EXPECT_FALSE(displays.value);
    EXPECT_EQ(displays.error, "no display: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

TEST(CoreAssembly, ThePlatformReachesTheShellAndTheChosenDesktop) {
    HeadlessShell shell;
    CoreAssembly core(shell);
    EXPECT_EQ(&core.platform.shell, &shell);
    EXPECT_EQ(core.platform.desktop, nullptr);
    auto desktop = make_desktop(std::nullopt);
    Desktop* chosen = desktop.get();
    core.use_desktop(std::move(desktop));
    EXPECT_EQ(core.platform.desktop, chosen);
    EXPECT_FALSE(core.bridge.command_names().empty());
}

}  // namespace
}  // namespace vistrel
