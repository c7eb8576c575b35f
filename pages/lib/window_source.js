// What the main window says when the desktop cannot tell which application is under a selection:
// from `get_window_source`'s answer, the notice's text key, whether it offers to turn GNOME Shell's
// extension on, and the command that does it in a terminal; null when nothing needs saying.
const EXTENSION_TEXTS = Object.freeze({
  absent: 'window_source_absent',
  disabled: 'window_source_disabled',
  failed: 'window_source_failed',
});

export function windowSourceNotice(source) {
  if (!source || typeof source !== 'object') return null;
  const extension = source.gnome_extension;
  if (Object.hasOwn(EXTENSION_TEXTS, extension)) {
    const id = typeof source.extension_id === 'string' && /^[\w.@-]+$/.test(source.extension_id) ? source.extension_id : null;
    return {
      desc: EXTENSION_TEXTS[extension],
      enable: extension === 'disabled',
      command: extension !== 'failed' && id ? `gnome-extensions enable ${id}` : null,
    };
  }
  if (source.reach === 'none') return { desc: 'window_source_none', enable: false, command: null };
  return null;
}
