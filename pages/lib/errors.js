// How an analysis failure is shown in the result card.

export const PRIVACY_COLOR = '#a78bfa';
export const ERROR_COLOR = '#f87171';

/** Returns the lines to show for an error message: the first in colour. The message
 *  itself is only ever inserted as text. */
export function describeError(message) {
  const text = String(message ?? '');
  if (text.includes('PRIVACY_BLOCKED')) {
    return { kind: 'privacy', title: '🔒 Privacy Protected Area', color: PRIVACY_COLOR,
      detail: 'Vistrel does not analyze password managers or sensitive apps.' };
  }
  if (text.includes('NOT_SIGNED_IN')) {
    return { kind: 'signed_out', title: '⚠ Signed out.', color: ERROR_COLOR,
      detail: 'Open Vistrel and sign in again.' };
  }
  if (text.includes('No API key')) {
    return { kind: 'no_key', title: '⚠ No API key configured.', color: ERROR_COLOR,
      detail: 'Open Vistrel and save your Anthropic API key first.' };
  }
  return { kind: 'other', title: `Error: ${text}`, color: ERROR_COLOR, detail: null };
}

/** The text of a thrown value: its message, or its string form. */
export function errorText(err) {
  if (err == null) return 'Unknown error';
  if (typeof err === 'string') return err;
  if (typeof err.message === 'string' && err.message) return err.message;
  return String(err);
}
