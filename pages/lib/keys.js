// The provider table of the keys view and the rules a key must pass before saving.
import { trimWhiteSpace } from './text.js';

const ANTHROPIC_PREFIX = 'sk-ant-';
const OPENAI_PREFIX = 'sk-';
const GOOGLE_PREFIX = 'AIza';

/**
 * Every provider, in the core's order (src/analysis/providers.cpp): its name in the persona modal,
 * the models its field suggests, and, for those with a key (not the local server), the key view's
 * label, placeholder, commands (named after the key file) and the check a key must pass.
 */
const ALL_PROVIDERS = Object.freeze([
  {
    id: 'claude', modelName: 'Claude (Anthropic)',
    models: ['claude-opus-4-8', 'claude-sonnet-4-5', 'claude-haiku-4-5'],
    key: {
      file: 'api_key', label: 'Claude (Anthropic)', prefix: ANTHROPIC_PREFIX,
      validate: (k) => k.startsWith(ANTHROPIC_PREFIX),
    },
  },
  {
    id: 'openai', modelName: 'GPT-4o (OpenAI)',
    models: ['gpt-4o', 'gpt-4o-mini', 'gpt-4.1', 'gpt-4.1-mini'],
    key: {
      file: 'openai_key', label: 'GPT (OpenAI)', prefix: OPENAI_PREFIX, validate: (k) => k.startsWith(OPENAI_PREFIX),
    },
  },
  {
    id: 'gemini', modelName: 'Gemini (Google)',
    models: ['gemini-2.0-flash', 'gemini-2.5-flash', 'gemini-2.5-pro'],
    key: { file: 'gemini_key', label: 'Gemini (Google)', prefix: GOOGLE_PREFIX, validate: (k) => k.length > 8 },
  },
  {
    id: 'aiand', modelName: 'Gemma (ai&)',
    models: ['google/gemma-4-31b-it'],
    key: {
      file: 'aiand_key', label: 'Gemma (ai&)', prefix: OPENAI_PREFIX, validate: (k) => k.startsWith(OPENAI_PREFIX),
    },
  },
  { id: 'local', modelName: 'Local model', models: null, key: null },
]);

/** The providers with a key, as the keys view lists them. */
export const PROVIDERS = Object.freeze(ALL_PROVIDERS.filter((p) => p.key).map(({ id, key }) => Object.freeze({
  id, label: key.label, placeholder: `${key.prefix}...`,
  getCmd: `get_${key.file}`, setCmd: `set_${key.file}`, deleteCmd: `delete_${key.file}`,
  validate: key.validate,
})));

export function providerById(id) {
  return PROVIDERS.find((p) => p.id === id) ?? null;
}

/** Whether `input` (trimmed) is an acceptable key for provider `id`. */
export function validateKey(id, input) {
  const p = providerById(id);
  if (!p || typeof input !== 'string') return false;
  const key = trimWhiteSpace(input);
  return key !== '' && p.validate(key);
}

/** Providers not yet saved, in table order. */
export function unsavedProviders(savedIds) {
  const saved = new Set(savedIds);
  return PROVIDERS.filter((p) => !saved.has(p.id));
}

export const MODEL_NAMES = Object.freeze(Object.fromEntries(ALL_PROVIDERS.map((p) => [p.id, p.modelName])));

/** Models offered in each provider's model field (any other name may be typed). */
export const MODEL_SUGGESTIONS = Object.freeze(Object.fromEntries(
  ALL_PROVIDERS.filter((p) => p.models).map((p) => [p.id, Object.freeze([...p.models])])));

/** The local server counts as a held key once its address and its model are set. */
export function localReady(settings) {
  return !!settings && typeof settings.url === 'string' && settings.url.trim() !== ''
    && typeof settings.model === 'string' && settings.model.trim() !== '';
}

/**
 * What a test of the local server says: the number of models found, or, when the server lists
 * none, that it has none to answer with (a key of the text catalogue and how it shows).
 */
export function localTestStatus(models) {
  const count = Array.isArray(models) ? models.length : 0;
  if (count === 0) return { key: 'local_no_models', count, kind: 'failed' };
  return { key: 'local_models_found', count, kind: 'ok' };
}

/** What saving the local server says: saved, or saved with an address but no model to use. */
export function localSaveStatus(settings) {
  const hasUrl = !!settings && typeof settings.url === 'string' && settings.url.trim() !== '';
  if (hasUrl && !localReady(settings)) return { key: 'local_model_missing', kind: 'failed' };
  return { key: 'local_saved', kind: 'ok' };
}

/** The saved set after the local server's set-up changed: "local" last, present when ready. */
export function withLocal(savedIds, ready) {
  const others = (savedIds ?? []).filter((id) => id !== 'local');
  return ready ? [...others, 'local'] : others;
}

/** Whether every key provider is saved (the local server is not one of them). */
export function allKeysSaved(savedIds) {
  const saved = new Set(savedIds ?? []);
  return PROVIDERS.every((p) => saved.has(p.id));
}

/** The persona modal's name of a provider id; unknown ids are shown as they are. */
export function modelName(id) {
  return Object.prototype.hasOwnProperty.call(MODEL_NAMES, id) ? MODEL_NAMES[id] : id;
}

/** A stored key answer counts as saved when it is a non-empty text. */
export function isStoredKey(value) {
  return typeof value === 'string' && value !== '';
}

/** Whether `host` (a URL's hostname) is this computer: localhost, a name under it, 127.0.0.0/8 or ::1. */
export function isLoopbackHost(host) {
  const h = String(host ?? '').toLowerCase().replace(/\.$/, '');
  if (h === 'localhost' || h.endsWith('.localhost')) return true;
  if (h === '[::1]' || h === '::1' || /^\[::ffff:7f[0-9a-f]{2}:[0-9a-f]{1,4}\]$/.test(h)) return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

/**
 * The notice shown under the local server's address when it is not this computer: the text key
 * for plain http (pictures and key unencrypted on the network) or for https; null when the address
 * is this computer, empty or not an address at all (the core explains those on saving).
 */
export function localAddressNotice(url) {
  let parsed;
  try { parsed = new URL(String(url ?? '').trim()); } catch { return null; }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
  if (isLoopbackHost(parsed.hostname)) return null;
  return parsed.protocol === 'http:' ? 'local_remote_http' : 'local_remote_https';
}

// The forms of the providers' keys, most specific first: an Anthropic key also starts with "sk-".
const KEY_FORMS = Object.freeze([
  { prefix: ANTHROPIC_PREFIX, providers: ['claude'] },
  { prefix: GOOGLE_PREFIX, providers: ['gemini'] },
  { prefix: OPENAI_PREFIX, providers: ['openai', 'aiand'] },
]);

/** The providers whose keys have the form of `input` (trimmed), in table order; empty when none. */
export function providersOfKeyForm(input) {
  const key = trimWhiteSpace(input);
  const form = KEY_FORMS.find((f) => key.startsWith(f.prefix));
  return form ? [...form.providers] : [];
}

/**
 * Why a key cannot be saved for provider `id`, for the line under the field: it has the form of
 * another provider's key ({ key: 'key_other_provider', detail: their names }), or it lacks the
 * form of this provider's ({ key: 'key_expected_prefix', detail: the prefix }); null when the key
 * may be saved or nothing is typed yet.
 */
export function keyProblem(id, input) {
  const p = providerById(id);
  const key = trimWhiteSpace(input);
  if (!p || key === '') return null;
  const owners = providersOfKeyForm(key);
  if (owners.length > 0 && !owners.includes(id)) {
    return { key: 'key_other_provider', detail: owners.map((o) => providerById(o).label).join(', ') };
  }
  if (p.validate(key)) return null;
  return { key: 'key_expected_prefix', detail: p.placeholder };
}

/** Whether the key may be saved for provider `id`: it passes the provider's check and is not
 *  another provider's key (a Gemini key has no fixed form, an Anthropic one does). */
export function canSaveKey(id, input) {
  return validateKey(id, input) && keyProblem(id, input) === null;
}
