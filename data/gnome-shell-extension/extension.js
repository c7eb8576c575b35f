// Vistrel's window extension, GNOME 45 and later (ES modules). The logic is in windows.js.
import Gio from 'gi://Gio';
import Meta from 'gi://Meta';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {startWindowService} from './windows.js';

export default class VistrelWindowsExtension extends Extension {
    enable() {
        this._service = startWindowService(Gio, Meta, global);
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}
