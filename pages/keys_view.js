// The API keys sub-view and its "add key" modal. Key values never enter the page beyond
// the masked field the user types in: loading only learns whether a key is stored.
import { invoke } from './bridge.js';
import { shared } from './main_context.js';
import { el, icon, setupModal } from './ui.js';
import { PROVIDERS, providerById, validateKey, unsavedProviders, isStoredKey } from './lib/keys.js';
import { trimWhiteSpace } from './lib/text.js';

const $ = (id) => document.getElementById(id);
let modal;

function afterChange() {
  $('key-add').disabled = shared.savedProviders.length === PROVIDERS.length;
  shared.counts.keys = shared.savedProviders.length;
  shared.hooks.refreshLabels();
  shared.hooks.recomputeBanner();
}

function appendRow(id) {
  const p = providerById(id);
  const remove = el('button', { class: 'icon-btn danger', type: 'button', title: 'Remove key' }, icon('trash'));
  const row = el('div', { class: 'row', 'data-provider': id },
    el('span', { class: 'key-dot' }),
    el('div', { class: 'row-main' }, el('div', { class: 'row-title', text: p.label }),
      el('div', { class: 'row-sub mono', text: '••••••••••••' })),
    remove);
  remove.addEventListener('click', async () => {
    try {
      await invoke(p.deleteCmd);
    } catch (err) {
      console.error('Failed to remove key:', err);
      return;
    }
    shared.savedProviders = shared.savedProviders.filter((x) => x !== id);
    row.remove();
    afterChange();
  });
  $('key-list').append(row);
}

export async function loadKeys() {
  for (const p of PROVIDERS) {
    let value = null;
    try { value = await invoke(p.getCmd); } catch { continue; }
    if (isStoredKey(value) && !shared.savedProviders.includes(p.id)) {
      shared.savedProviders.push(p.id);
      appendRow(p.id);
    }
    value = null;
  }
  afterChange();
}

// ---------- modal ----------
const field = () => $('provider-key');
const select = () => $('provider-select');

function validate() {
  $('provider-save').disabled = !(select().value && validateKey(select().value, field().value));
}
function setMasked(masked) {
  field().type = masked ? 'password' : 'text';
  $('provider-eye').textContent = masked ? '👁' : '🙈';
}
function openModal() {
  const free = unsavedProviders(shared.savedProviders);
  select().replaceChildren(...free.map((p) => el('option', { value: p.id, text: p.label })));
  field().value = '';
  setMasked(true);
  field().placeholder = free[0] ? free[0].placeholder : '';
  $('provider-save').disabled = true;
  modal.open();
  setTimeout(() => field().focus(), 50);
}
async function save() {
  const id = select().value;
  const key = trimWhiteSpace(field().value);
  if (!id || !validateKey(id, key)) return;
  const p = providerById(id);
  try {
    await invoke(p.setCmd, { key });
  } catch (err) {
    console.error('Failed to save key:', err);
    return;
  }
  field().value = '';
  if (!shared.savedProviders.includes(id)) {
    shared.savedProviders.push(id);
    appendRow(id);
  }
  afterChange();
  modal.close();
}

export function initKeysView() {
  modal = setupModal($('provider-modal'), () => { field().value = ''; setMasked(true); });
  $('key-add').addEventListener('click', openModal);
  select().addEventListener('change', () => {
    const p = providerById(select().value);
    field().placeholder = p ? p.placeholder : '';
    field().value = '';
    validate();
  });
  field().addEventListener('input', validate);
  field().addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !$('provider-save').disabled) { e.preventDefault(); save(); }
  });
  $('provider-eye').addEventListener('click', () => setMasked(field().type !== 'password'));
  $('provider-save').addEventListener('click', save);
}
