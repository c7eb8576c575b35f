import { test } from 'node:test';
import assert from 'node:assert/strict';
import { windowSourceNotice } from '../../pages/lib/window_source.js';

const id = 'windows@vistrel.corvanta.com';

test('the notice says why the window under a selection is unknown, and how to change it', () => {
  const cases = [
    [{ reach: 'stack', gnome_extension: null, extension_id: null }, null],
    [{ reach: 'stack', gnome_extension: 'active', extension_id: id }, null],
    [{ reach: 'active', gnome_extension: null, extension_id: null }, null],
    [{ reach: 'none', gnome_extension: null, extension_id: null },
      { desc: 'window_source_none', enable: false, command: null }],
    [{ reach: 'active', gnome_extension: 'disabled', extension_id: id },
      { desc: 'window_source_disabled', enable: true, command: `gnome-extensions enable ${id}` }],
    [{ reach: 'none', gnome_extension: 'absent', extension_id: id },
      { desc: 'window_source_absent', enable: false, command: `gnome-extensions enable ${id}` }],
    [{ reach: 'none', gnome_extension: 'failed', extension_id: id },
      { desc: 'window_source_failed', enable: false, command: null }],
    [null, null],
    ['stack', null],
  ];
  for (const [source, notice] of cases) assert.deepEqual(windowSourceNotice(source), notice, JSON.stringify(source));
});

test('an id that is not a plain extension id is never put in the command', () => {
  const notice = windowSourceNotice({ reach: 'none', gnome_extension: 'disabled', extension_id: 'x; rm -rf ~' });
  assert.equal(notice.command, null);
  assert.equal(notice.enable, true);
});
