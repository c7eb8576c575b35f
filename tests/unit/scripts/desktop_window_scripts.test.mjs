// The code Vistrel runs inside the desktops, on stand-ins for what KWin and GNOME Shell give it:
// KWin's window script (KWin 6 and KWin 5 workspaces) and the GNOME Shell extension's logic. Their
// reports must be the recorded ones in tests/data/window_reports, which the C++ reader's tests read.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {test} from 'node:test';
import vm from 'node:vm';

import {startWindowService, windowReport} from '../../../data/gnome-shell-extension/windows.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..', '..');
const recorded = name => JSON.parse(readFileSync(join(root, 'tests', 'data', 'window_reports', name), 'utf8'));
const kwinScript = readFileSync(join(root, 'src', 'platform', 'linux', 'wayland', 'kwin_window_report.js'), 'utf8');

// Runs the KWin script on a workspace; what it handed to callDBus.
function runKWinScript(workspace) {
    const calls = [];
    vm.runInNewContext(kwinScript, {
        workspace,
        REPORT_SERVICE: ':1.42',
        REPORT_PATH: '/com/corvanta/Vistrel/WindowReport/r1',
        callDBus: (...args) => calls.push(args),
    });
    assert.equal(calls.length, 1);
    const [service, path, iface, method, json] = calls[0];
    assert.deepEqual([service, path, iface, method],
        [':1.42', '/com/corvanta/Vistrel/WindowReport/r1', 'com.corvanta.Vistrel.WindowReport', 'Report']);
    return JSON.parse(json);
}

const rect = (x, y, width, height) => ({x, y, width, height});

// KWin 6: a stacking order, desktops as objects, pids.
function kwin6Workspace() {
    const first = {id: 'd-1'}, second = {id: 'd-2'};
    const window = (props) => ({
        desktopFileName: '', resourceClass: '', resourceName: '', caption: '', pid: 0, minimized: false,
        hidden: false, deleted: false, onAllDesktops: false, desktops: [first], activities: [],
        specialWindow: false, desktopWindow: false, dock: false, active: false, ...props,
    });
    const firefox = window({desktopFileName: 'firefox', resourceClass: 'firefox', resourceName: 'Navigator',
        caption: 'Docs — Mozilla Firefox', pid: 202, frameGeometry: rect(300, 300, 800, 600), active: true});
    return {
        currentDesktop: {id: 'd-1'}, currentActivity: 'work', activeWindow: firefox,
        stackingOrder: [
            window({desktopFileName: 'org.kde.plasmashell', resourceClass: 'plasmashell', caption: 'Desktop — Plasma',
                pid: 150, frameGeometry: rect(0, 0, 1920, 1080), specialWindow: true, desktopWindow: true,
                onAllDesktops: true}),
            window({desktopFileName: 'org.kde.konsole', resourceClass: 'konsole', resourceName: 'konsole',
                caption: '~ : bash — Konsole', pid: 200, frameGeometry: rect(0, 0, 960, 1080)}),
            window({desktopFileName: 'org.kde.kate', resourceClass: 'kate', caption: 'notes.txt — Kate', pid: 201,
                frameGeometry: rect(0, 0, 1920, 1080), desktops: [second]}),
            window({desktopFileName: 'org.kde.dolphin', resourceClass: 'dolphin', caption: 'Home — Dolphin', pid: 203,
                frameGeometry: rect(100, 100, 900, 700), minimized: true}),
            firefox,
            window({desktopFileName: 'com.corvanta.vistrel', resourceClass: 'com.corvanta.vistrel', caption: 'Vistrel',
                pid: 4242, frameGeometry: rect(0, 0, 1920, 1080), onAllDesktops: true}),
            window({desktopFileName: 'org.kde.plasmashell', resourceClass: 'plasmashell', caption: 'Panel', pid: 150,
                frameGeometry: rect(0, 1040, 1920, 40), specialWindow: true, dock: true, onAllDesktops: true}),
            window({desktopFileName: 'org.keepassxc.KeePassXC', resourceClass: 'keepassxc', caption: 'Passwords',
                pid: 204, frameGeometry: rect(0, 0, 800, 600), onAllDesktops: true, activities: ['private']}),
            window({desktopFileName: 'org.kde.ark', resourceClass: 'ark', resourceName: 'ark',
                caption: 'Extracting — Ark', pid: 205, frameGeometry: rect(500, 500, 400, 200),
                activities: ['work']}),
        ],
    };
}

// KWin 5: clientList() in the order the windows came, stackingOrder numbers, desktops by number,
// no pid.
function kwin5Workspace() {
    const window = (props) => ({
        desktopFileName: '', resourceClass: '', resourceName: '', caption: '', minimized: false, hidden: false,
        onAllDesktops: false, desktop: 1, activities: [], specialWindow: false, desktopWindow: false, dock: false,
        active: false, ...props,
    });
    const konsole = window({desktopFileName: 'org.kde.konsole', resourceClass: 'konsole', resourceName: 'konsole',
        caption: '~ : bash — Konsole', frameGeometry: rect(0, 0, 960, 1080), stackingOrder: 2, active: true});
    const clients = [
        window({desktopFileName: 'firefox', resourceClass: 'firefox', resourceName: 'Navigator',
            caption: 'Docs — Mozilla Firefox', frameGeometry: rect(300, 300, 800, 600), stackingOrder: 5}),
        konsole,
        window({desktopFileName: 'com.corvanta.vistrel', resourceClass: 'com.corvanta.vistrel', caption: 'Vistrel',
            frameGeometry: rect(0, 0, 1920, 1080), stackingOrder: 7, desktop: -1, onAllDesktops: true}),
        window({desktopFileName: 'org.kde.kate', resourceClass: 'kate', caption: 'notes.txt — Kate',
            frameGeometry: rect(0, 0, 1920, 1080), stackingOrder: 3, desktop: 2}),
        window({desktopFileName: 'org.kde.plasmashell', resourceClass: 'plasmashell', caption: 'Desktop — Plasma',
            frameGeometry: rect(0, 0, 1920, 1080), stackingOrder: 0, desktop: -1, onAllDesktops: true,
            specialWindow: true, desktopWindow: true}),
    ];
    return {currentDesktop: 1, currentActivity: 'work', activeClient: konsole, clientList: () => clients};
}

test('the KWin script reports a KWin 6 workspace bottom to top', () => {
    assert.deepEqual(runKWinScript(kwin6Workspace()), recorded('kwin6.json'));
});

test('the KWin script reports a KWin 5 workspace with its stacking numbers', () => {
    assert.deepEqual(runKWinScript(kwin5Workspace()), recorded('kwin5.json'));
});

test('the KWin script reports its own failure instead of nothing', () => {
    const broken = {get stackingOrder() { throw new Error('workspace gone'); }};
    assert.deepEqual(runKWinScript(broken), {error: 'Error: workspace gone'});
});

// ---- GNOME Shell ----

const Meta = {WindowType: {NORMAL: 0, DESKTOP: 1, DOCK: 2, DIALOG: 3}};

function metaWindow(props) {
    const p = {type: Meta.WindowType.NORMAL, sandboxed: null, gtk: null, cls: null, instance: null, title: null,
        pid: -1, minimized: false, allWorkspaces: false, workspace: 'ws1', showing: true, ...props};
    return {
        stacking: p.stacking,
        minimized: p.minimized,
        get_frame_rect: () => p.frame,
        get_pid: () => p.pid,
        is_on_all_workspaces: () => p.allWorkspaces,
        located_on_workspace: ws => ws === p.workspace,
        get_sandboxed_app_id: () => p.sandboxed,
        get_gtk_application_id: () => p.gtk,
        get_wm_class: () => p.cls,
        get_wm_class_instance: () => p.instance,
        get_title: () => p.title,
        showing_on_its_workspace: () => p.showing && !p.minimized,
        get_window_type: () => p.type,
    };
}

function gnomeShell() {
    const firefox = metaWindow({stacking: 4, sandboxed: 'org.mozilla.firefox', cls: 'firefox', instance: 'Navigator',
        title: 'Docs — Mozilla Firefox', pid: 301, frame: rect(200, 100, 1200, 900)});
    const windows = [
        firefox,
        metaWindow({stacking: 0, type: Meta.WindowType.DESKTOP, cls: 'Gjs', title: 'Desktop Icons', pid: 310,
            frame: rect(0, 0, 1920, 1080), allWorkspaces: true}),
        metaWindow({stacking: 1, gtk: 'org.gnome.TextEditor', cls: 'org.gnome.TextEditor',
            instance: 'gnome-text-editor', title: 'notes.txt', pid: 300, frame: rect(0, 0, 1000, 800)}),
        metaWindow({stacking: 2, gtk: 'org.gnome.Nautilus', cls: 'org.gnome.Nautilus', title: 'Home', pid: 302,
            frame: rect(0, 0, 900, 700), workspace: 'ws2'}),
        metaWindow({stacking: 3, gtk: 'org.gnome.Calculator', cls: 'gnome-calculator', title: 'Calculator', pid: 303,
            frame: rect(50, 50, 360, 600), minimized: true}),
        metaWindow({stacking: 5, gtk: 'com.corvanta.vistrel', cls: 'com.corvanta.vistrel', title: 'Vistrel',
            pid: 4242, frame: rect(0, 0, 1920, 1080)}),
    ];
    return {
        display: {
            focus_window: firefox,
            sort_windows_by_stacking: list => [...list].sort((a, b) => a.stacking - b.stacking),
        },
        workspace_manager: {get_active_workspace: () => 'ws1'},
        get_window_actors: () => windows.map(w => ({get_meta_window: () => w})),
    };
}

test('the GNOME Shell extension reports the windows bottom to top', () => {
    assert.deepEqual(windowReport(gnomeShell(), Meta), recorded('gnome.json'));
});

test('the GNOME Shell extension answers on the session bus and reports failures', () => {
    const exported = [];
    const Gio = {
        DBus: {session: 'session bus'},
        DBusExportedObject: {
            wrapJSObject(xml, implementation) {
                const object = {
                    xml, implementation, at: null,
                    export(bus, path) { this.at = [bus, path]; },
                    unexport() { this.at = null; },
                };
                exported.push(object);
                return object;
            },
        },
    };
    const shell = gnomeShell();
    const service = startWindowService(Gio, Meta, shell);
    const [object] = exported;
    assert.deepEqual(object.at, ['session bus', '/com/corvanta/Vistrel/Windows']);
    assert.match(object.xml, /<interface name="com.corvanta.Vistrel.Windows">/);
    assert.match(object.xml, /<method name="Windows">\s*<arg type="s" name="report" direction="out"\/>/);
    assert.deepEqual(JSON.parse(object.implementation.Windows()), recorded('gnome.json'));

    shell.get_window_actors = () => { throw new Error('no actors'); };
    assert.deepEqual(JSON.parse(object.implementation.Windows()), {error: 'Error: no actors'});
    service.stop();
    assert.equal(object.at, null);
});
