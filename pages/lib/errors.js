// How an analysis failure is shown in the result card: the command's error text sorted into what
// happened, a short message in the interface's language that says what to do, and the provider's
// own words beneath it.

import { fillIn, hostOf, providerName } from './answer_source.js';

export const PRIVACY_COLOR = '#a78bfa';
export const ERROR_COLOR = '#f87171';

// The host a transfer error names (libcurl's texts: "Failed to connect to HOST port N ...",
// "Could not resolve host: HOST").
function hostInMessage(text) {
  const match = /(?:connect to|resolve host:?)\s+([^\s:;,]+)(?:\s+port\s+(\d+))?/i.exec(text);
  if (!match) return null;
  return match[2] ? `${match[1]}:${match[2]}` : match[1];
}

// What the provider said, from an error body: the message of a JSON error, else the text itself.
function providerWords(body) {
  const text = String(body ?? '').trim();
  try {
    const json = JSON.parse(text);
    const error = json && typeof json === 'object' ? json.error ?? json : null;
    const message = typeof error === 'string' ? error : error && (error.message ?? error.status);
    if (typeof message === 'string' && message.trim()) return message.trim();
  } catch { /* not JSON: the text as it came */ }
  return text;
}

const STATUS_ERROR = /^(?:(\w+) )?API error \((\d{3}|stream)[^)]*\):?\s*([\s\S]*)$/;
const NO_CONNECTION = /couldn'?t connect|could not connect|failed to connect|connection refused|resolve host|resolve proxy|timed out|timeout|network is unreachable|no route to host/i;

function statusKind(status, words) {
  if (status === 'stream') {
    if (/overloaded/i.test(words)) return 'overloaded';
    if (/rate.?limit/i.test(words)) return 'rate_limited';
    return 'other';
  }
  const code = Number(status);
  if (code === 401 || code === 403) return 'key_rejected';
  if (code === 429) return 'rate_limited';
  if (code >= 500) return 'overloaded'; // 529 is Anthropic's "overloaded"
  return 'other';
}

/**
 * Sorts an error text into { kind, provider, host, source }. `answering` is the analysis's
 * "answering" event ({ provider, server }), or null when the request never went out. `source`
 * is the provider's or the network's own words to show beneath the message (null for the
 * application's own refusals). Kinds: privacy, signed_out, no_key, key_rejected, rate_limited,
 * overloaded, no_connection, dropped, other.
 */
export function classifyError(message, answering) {
  const text = String(message ?? '').trim();
  const asked = answering && typeof answering === 'object' ? answering : {};
  let provider = typeof asked.provider === 'string' && asked.provider ? asked.provider : null;
  const result = (kind, source, extra = {}) => ({ kind, provider, host: null, source, ...extra });
  if (text.includes('PRIVACY_BLOCKED')) return result('privacy', null);
  if (text.includes('NOT_SIGNED_IN')) return result('signed_out', null);
  if (text.includes('No API key')) return result('no_key', null);
  if (text.startsWith('Stream error:')) return result('dropped', text.slice('Stream error:'.length).trim());
  const status = STATUS_ERROR.exec(text);
  if (status) {
    if (!provider && status[1] && status[1].toLowerCase() === 'gemini') provider = 'gemini';
    const words = providerWords(status[3]) || text;
    return result(statusKind(status[2], words), words);
  }
  if (text.startsWith('Request failed:') && NO_CONNECTION.test(text)) {
    const source = text.slice('Request failed:'.length).trim();
    return result('no_connection', source, { host: hostOf(asked.server) ?? hostInMessage(source) });
  }
  return result('other', text || null);
}

// Each kind's title and hint keys; the texts may name [provider], [host] and the keys view ([keys]).
const KIND_TEXTS = Object.freeze({
  privacy: ['card_error_privacy', 'card_error_privacy_hint'],
  signed_out: ['card_error_signed_out', 'card_error_signed_out_hint'],
  no_key: ['card_error_no_key', 'card_error_no_key_hint'],
  key_rejected: ['card_error_key_rejected', 'card_error_key_rejected_hint'],
  rate_limited: ['card_error_rate_limited', 'card_error_rate_limited_hint'],
  overloaded: ['card_error_overloaded', 'card_error_overloaded_hint'],
  no_connection: ['card_error_no_connection', 'card_error_no_connection_hint'],
  dropped: ['card_error_dropped', 'card_error_dropped_hint'],
  other: ['card_error_other', 'card_error_other_hint'],
});

/**
 * What the card shows for an error: { kind, title, hint, source, color, retry, keys }. `t` is the
 * catalogue's lookup. The texts are only ever inserted as text.
 */
export function describeError(message, answering, t) {
  const c = classifyError(message, answering);
  const [titleKey, hintKey] = KIND_TEXTS[c.kind];
  const values = {
    provider: providerName(c.provider, t),
    host: c.host ?? providerName(c.provider, t),
    keys: t('api_keys_btn'),
  };
  return {
    kind: c.kind,
    title: fillIn(t(titleKey), values),
    hint: fillIn(t(hintKey), values),
    source: c.source,
    color: c.kind === 'privacy' ? PRIVACY_COLOR : ERROR_COLOR,
    retry: c.kind !== 'privacy',
    // The keys view of the main window is where a missing or refused key is put right.
    keys: c.kind === 'key_rejected' || c.kind === 'no_key',
  };
}

/** The text of a thrown value: its message, or its string form. */
export function errorText(err) {
  if (err == null) return 'Unknown error';
  if (typeof err === 'string') return err;
  if (typeof err.message === 'string' && err.message) return err.message;
  return String(err);
}
