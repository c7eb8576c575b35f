// What Vistrel's GNOME Shell extension does, shared by its two entry points (extension.js for
// GNOME 45 and later, legacy/extension.js for 43 and 44; the build turns the exports of this file
// into plain functions for the latter). It exports one object on the user's session bus, inside
// GNOME Shell's own connection (so callers reach it at org.gnome.Shell):
//
//   /com/corvanta/Vistrel/Windows  com.corvanta.Vistrel.Windows.Windows() -> s
//
// which answers with a window report (see platform/linux/wayland/window_report.hpp in Vistrel's
// sources): every window from the bottom of the stack to the top, its frame, names, title and
// process, whether it is shown and whether it has the focus. Nothing here changes the desktop.

const OBJECT_PATH = '/com/corvanta/Vistrel/Windows';
const INTERFACE_XML = `<node>
  <interface name="com.corvanta.Vistrel.Windows">
    <method name="Windows">
      <arg type="s" name="report" direction="out"/>
    </method>
  </interface>
</node>`;

// The desktop's own surfaces, which are never what the user points at.
function isDesktopPart(window, Meta) {
    const type = window.get_window_type();
    return type === Meta.WindowType.DESKTOP || type === Meta.WindowType.DOCK;
}

export function describeWindow(window, context) {
    const {Meta, workspace, focused} = context;
    const frame = window.get_frame_rect();
    const pid = window.get_pid();
    const onWorkspace = window.is_on_all_workspaces() || window.located_on_workspace(workspace);
    return {
        app_id: window.get_sandboxed_app_id() || window.get_gtk_application_id() || '',
        class: window.get_wm_class() || '',
        instance: window.get_wm_class_instance() || '',
        title: window.get_title() || '',
        pid: pid > 0 ? pid : null,
        x: frame.x,
        y: frame.y,
        width: frame.width,
        height: frame.height,
        shown: !window.minimized && onWorkspace && window.showing_on_its_workspace(),
        desktop_part: isDesktopPart(window, Meta),
        active: window === focused,
    };
}

// The report of every window, bottom to top, as the shell stacks them now.
export function windowReport(shell, Meta) {
    const display = shell.display;
    const windows = shell.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(window => window);
    const context = {
        Meta,
        workspace: shell.workspace_manager.get_active_workspace(),
        focused: display.focus_window,
    };
    return {windows: display.sort_windows_by_stacking(windows).map(w => describeWindow(w, context))};
}

// Exports the object; the returned service's stop() takes it off the bus again.
export function startWindowService(Gio, Meta, shell) {
    const object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, {
        Windows() {
            try {
                return JSON.stringify(windowReport(shell, Meta));
            } catch (e) {
                return JSON.stringify({error: String(e)});
            }
        },
    });
    object.export(Gio.DBus.session, OBJECT_PATH);
    return {
        stop() {
            object.unexport();
        },
    };
}
