// Vistrel's window extension, GNOME 43 and 44 (the older extension format). The logic is the
// same windows.js as for later versions, made into a plain script by the build.
/* exported init */
const {Gio, Meta} = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class VistrelWindowsExtension {
    enable() {
        this._service = Me.imports.windows.startWindowService(Gio, Meta, global);
    }

    disable() {
        if (this._service) this._service.stop();
        this._service = null;
    }
}

function init() {
    return new VistrelWindowsExtension();
}
