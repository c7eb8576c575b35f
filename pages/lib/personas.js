// Persona records: match texts, the modal's fields, and building the saved record.

export const BROWSER_PREFIX = 'browser:';

/** The match line of a persona row: "browser: notion" or "app: figma". */
export function matchText(appNameMatch) {
  const m = String(appNameMatch ?? '');
  return m.startsWith(BROWSER_PREFIX) ? `browser: ${m.slice(BROWSER_PREFIX.length)}` : `app: ${m}`;
}

/** Splits a stored match into the modal's type and its two fields. */
export function parseMatch(appNameMatch) {
  const m = String(appNameMatch ?? '');
  if (m.startsWith(BROWSER_PREFIX)) return { type: 'browser', app: '', website: m.slice(BROWSER_PREFIX.length) };
  return { type: 'app', app: m, website: '' };
}

/** The match value of the visible field: trimmed, lower case. */
export function matchValue(type, appField, websiteField) {
  const raw = type === 'browser' ? websiteField : appField;
  return String(raw ?? '').trim().toLowerCase();
}

export function canSavePersona(name, type, appField, websiteField) {
  return String(name ?? '').trim() !== '' && matchValue(type, appField, websiteField) !== '';
}

/** Whether a persona's preferred provider has no saved key (the empty "no provider" value never has). */
export function providerKeyMissing(model, savedProviders) {
  const id = String(model ?? '');
  return id !== '' && !(savedProviders ?? []).includes(id);
}

/**
 * The AI selector of the persona modal: one entry per saved provider, and the persona's own
 * provider kept in front (marked `keyMissing`) when its key has been removed, so that saving
 * without touching the selector keeps what was stored. With nothing to offer, the single empty
 * entry. `selected` is the stored provider, else the first entry.
 */
export function modelChoices(savedProviders, model) {
  const saved = savedProviders ?? [];
  const stored = String(model ?? '');
  const options = saved.map((id) => ({ value: id, keyMissing: false }));
  if (providerKeyMissing(stored, saved)) options.unshift({ value: stored, keyMissing: true });
  if (options.length === 0) return { options: [{ value: '', keyMissing: false }], selected: '' };
  return { options, selected: stored !== '' ? stored : options[0].value };
}

/** The file name part of a path (after the last "/"). */
export function documentName(path) {
  const p = String(path ?? '');
  return p.slice(p.lastIndexOf('/') + 1);
}

/** A random version-4 UUID in lower-case hex with hyphens. */
export function uuidV4(getRandomValues) {
  const b = new Uint8Array(16);
  getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** The persona record, fields in their stored order. */
export function buildPersona({ id, name, type, appField, websiteField, description, documents, model, now }) {
  const value = matchValue(type, appField, websiteField);
  return {
    id,
    app_name_match: type === 'browser' ? `${BROWSER_PREFIX}${value}` : value,
    display_name: String(name ?? '').trim(),
    persona_directive: String(description ?? '').trim(),
    documents: (documents ?? []).map((d) => ({ name: d.name, text: d.text })),
    model: model ?? '',
    created_at: now.toISOString(),
  };
}
