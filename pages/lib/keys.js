// The provider table of the keys view and the rules a key must pass before saving.
import { trimWhiteSpace } from './text.js';

const ANTHROPIC_PREFIX = 'sk-ant-';
const OPENAI_PREFIX = 'sk-';
const GOOGLE_PREFIX = 'AIza';

export const PROVIDERS = Object.freeze([
  Object.freeze({
    id: 'claude', label: 'Claude (Anthropic)', placeholder: `${ANTHROPIC_PREFIX}...`,
    getCmd: 'get_api_key', setCmd: 'set_api_key', deleteCmd: 'delete_api_key',
    validate: (k) => k.startsWith(ANTHROPIC_PREFIX),
  }),
  Object.freeze({
    id: 'openai', label: 'GPT (OpenAI)', placeholder: `${OPENAI_PREFIX}...`,
    getCmd: 'get_openai_key', setCmd: 'set_openai_key', deleteCmd: 'delete_openai_key',
    validate: (k) => k.startsWith(OPENAI_PREFIX),
  }),
  Object.freeze({
    id: 'gemini', label: 'Gemini (Google)', placeholder: `${GOOGLE_PREFIX}...`,
    getCmd: 'get_gemini_key', setCmd: 'set_gemini_key', deleteCmd: 'delete_gemini_key',
    validate: (k) => k.length > 8,
  }),
  Object.freeze({
    id: 'aiand', label: 'Gemma (ai&)', placeholder: `${OPENAI_PREFIX}...`,
    getCmd: 'get_aiand_key', setCmd: 'set_aiand_key', deleteCmd: 'delete_aiand_key',
    validate: (k) => k.startsWith(OPENAI_PREFIX),
  }),
]);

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

export const MODEL_NAMES = Object.freeze({
  claude: 'Claude (Anthropic)', openai: 'GPT-4o (OpenAI)', gemini: 'Gemini (Google)', aiand: 'Gemma (ai&)',
});

/** The persona modal's name of a provider id; unknown ids are shown as they are. */
export function modelName(id) {
  return Object.prototype.hasOwnProperty.call(MODEL_NAMES, id) ? MODEL_NAMES[id] : id;
}

/** A stored key answer counts as saved when it is a non-empty text. */
export function isStoredKey(value) {
  return typeof value === 'string' && value !== '';
}
