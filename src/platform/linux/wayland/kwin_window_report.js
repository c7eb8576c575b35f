// Run by KWin (5.27 and 6) for Vistrel: reports the windows from the bottom of the stack to the
// top, in the window report form that platform/linux/wayland/window_report.hpp reads, by calling
// Report on the object Vistrel exported for this one run. Vistrel puts REPORT_SERVICE and
// REPORT_PATH before this text.
(function () {
    function windowsBottomToTop() {
        if (workspace.stackingOrder) return workspace.stackingOrder;  // KWin 6
        return workspace.windowList ? workspace.windowList() : workspace.clientList();  // KWin 5
    }

    // KWin 6 names the current desktop by an object, KWin 5 by its number.
    function onCurrentDesktop(w) {
        if (w.onAllDesktops) return true;
        var current = workspace.currentDesktop;
        if (typeof current === "number") return w.desktop === current || w.desktop === -1;
        var desktops = w.desktops || [];
        for (var i = 0; i < desktops.length; ++i)
            if (desktops[i] === current || (current && desktops[i].id === current.id)) return true;
        return false;
    }

    function onCurrentActivity(w) {
        var activities = w.activities || [];
        return activities.length === 0 || activities.indexOf(workspace.currentActivity) >= 0;
    }

    function describe(w) {
        var g = w.frameGeometry || w.geometry;
        return {
            app_id: w.desktopFileName || "",
            class: w.resourceClass || "",
            instance: w.resourceName || "",
            title: w.caption || "",
            pid: typeof w.pid === "number" && w.pid > 0 ? w.pid : null,
            x: g.x, y: g.y, width: g.width, height: g.height,
            stacking: typeof w.stackingOrder === "number" ? w.stackingOrder : null,
            shown: !w.minimized && !w.hidden && !w.deleted && onCurrentDesktop(w) && onCurrentActivity(w),
            desktop_part: !!(w.specialWindow || w.desktopWindow || w.dock),
            active: !!w.active || w === (workspace.activeWindow || workspace.activeClient)
        };
    }

    var report;
    try {
        var windows = windowsBottomToTop();
        var described = [];
        for (var i = 0; i < windows.length; ++i) described.push(describe(windows[i]));
        report = {windows: described};
    } catch (e) {
        report = {error: String(e)};
    }
    callDBus(REPORT_SERVICE, REPORT_PATH, "com.corvanta.Vistrel.WindowReport", "Report", JSON.stringify(report));
})();
