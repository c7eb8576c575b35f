#pragma once
// The windows of a KDE Plasma session (KWin 5.27 and 6), which KWin tells a script of its own but
// no Wayland client. Vistrel writes a small script (kwin_window_report.js) to a private file, has
// KWin load and run it through its scripting interface on the session bus
//   org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript(path, plugin) -> id
//   org.kde.KWin /Scripting/Script<id> (KWin 6) or /<id> (KWin 5) org.kde.kwin.Script.run()
//   org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript(plugin)
// and the script calls back com.corvanta.Vistrel.WindowReport.Report(json) on an object that
// Vistrel exports for that one run, which answers KWin's connection only.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/linux/wayland/window_report.hpp"

namespace vistrel {

// How long a report may take: KWin reads the script from its file and runs it on its main thread,
// which a busy compositor may hold for a moment.
inline constexpr std::chrono::milliseconds kKWinReportWait{1500};

// Whether KWin owns its name on the session bus.
bool kwin_running();

// The script KWin runs, reporting to `service` (a bus name) at `path`.
std::string kwin_report_script(std::string_view service, std::string_view path);

// One run of the script: its report's text, or why there is none ("KWin did not report its
// windows" after `wait`).
Outcome<std::string> kwin_window_report(std::chrono::milliseconds wait = kKWinReportWait);

}  // namespace vistrel
