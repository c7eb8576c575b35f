// The GNOME 43/44 build of the GNOME Shell extension (its folder is the argument), loaded as
// those versions load it: each file a plain script whose top-level functions are its exports,
// `imports` giving the GI modules and the extension's own files.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import vm from 'node:vm';

const folder = process.argv[2];
const load = (file, globals) => {
    const context = vm.createContext(globals);
    new vm.Script(readFileSync(join(folder, file), 'utf8'), {filename: file}).runInContext(context);
    return context;
};

const metadata = JSON.parse(readFileSync(join(folder, 'metadata.json'), 'utf8'));
assert.deepEqual(metadata['shell-version'], ['43', '44']);

const windows = load('windows.js', {});
for (const name of ['describeWindow', 'windowReport', 'startWindowService'])
    assert.equal(typeof windows[name], 'function', name);

const exported = [];
const Gio = {
    DBus: {session: 'session bus'},
    DBusExportedObject: {
        wrapJSObject: (xml, impl) => ({export: (bus, path) => exported.push(path), unexport: () => exported.pop()}),
    },
};
const extension = load('extension.js', {
    imports: {gi: {Gio, Meta: {WindowType: {}}}, misc: {extensionUtils: {getCurrentExtension: () => ({imports: {windows}})}}},
    global: {},
});
const instance = extension.init();
instance.enable();
assert.deepEqual(exported, ['/com/corvanta/Vistrel/Windows']);
instance.disable();
assert.deepEqual(exported, []);
