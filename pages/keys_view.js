// The API keys sub-view and its "add key" modal. Key values never enter the page beyond
// the masked field the user types in: loading only learns whether a key is stored.
import { invoke } from './bridge.js';
import { shared } from './main_context.js';
import { el, icon, setupModal } from './ui.js';
import {
  PROVIDERS, providerById, canSaveKey, keyProblem, unsavedProviders, isStoredKey, MODEL_SUGGESTIONS, localReady,
  withLocal, localTestStatus, localSaveStatus,
  allKeysSaved, localAddressNotice,
} from './lib/keys.js';
import { t } from './i18n.js';
import { trimWhiteSpace } from './lib/text.js';

const $ = (id) => document.getElementById(id);
let modal;

function afterChange() {
  $('key-add').disabled = allKeysSaved(shared.savedProviders);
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
  await loadModels();
  await loadLocal();
  afterChange();
}

// A name longer than its field can be read whole: in the field's tooltip (the default shown when
// the field is empty), and by scrolling in it.
function titleShowsValue(input) { input.title = input.value || input.placeholder; }
function showWholeValue(input) {
  input.addEventListener('input', () => titleShowsValue(input));
  titleShowsValue(input);
}

// ---------- model choice ----------
async function loadModels() {
  let settings;
  try { settings = await invoke('get_model_settings'); } catch { return; }
  const rows = PROVIDERS.map((p) => {
    const s = settings && settings[p.id] ? settings[p.id] : { model: null, default: '' };
    const listId = `models-${p.id}`;
    const input = el('input', {
      class: 'input mono', type: 'text', id: `model-${p.id}`, list: listId, autocomplete: 'off', spellcheck: 'false',
      placeholder: s.default ?? '', 'aria-label': p.label,
    });
    input.value = typeof s.model === 'string' ? s.model : '';
    showWholeValue(input);
    input.addEventListener('change', async () => {
      try {
        await invoke('set_model_setting', { provider: p.id, model: input.value });
      } catch (err) {
        console.error('Failed to save model:', err);
      }
    });
    const list = el('datalist', { id: listId },
      ...(MODEL_SUGGESTIONS[p.id] ?? []).map((m) => el('option', { value: m })));
    return el('div', { class: 'model-row' }, el('span', { class: 'model-name', text: p.label }), input, list);
  });
  $('model-list').replaceChildren(...rows);
}

// ---------- local model server ----------
let localHasKey = false;

function localStatus(text, kind) {
  const status = $('local-status');
  status.textContent = text;
  status.className = `card-hint ${kind}`;
  status.hidden = !text;
}
// Says under the address when the server is not this computer (and when the way there is unencrypted).
function showAddressNotice() {
  const key = localAddressNotice($('local-url').value);
  $('local-url-notice').textContent = key ? t(key) : '';
  $('local-url-notice').hidden = !key;
}
// Fills the fields from the stored settings (on loading; a save leaves what the user typed).
function fillLocal(settings) {
  $('local-url').value = settings.url ?? '';
  $('local-model').value = settings.model ?? '';
  titleShowsValue($('local-model'));
  $('local-only').checked = !!settings.only;
  applyLocal(settings);
}
function applyLocal(settings) {
  localHasKey = !!settings.has_key;
  $('local-key').value = '';
  $('local-key').placeholder = localHasKey ? '••••••••••••' : '';
  $('local-key-remove').hidden = !localHasKey;
  showAddressNotice();
  shared.savedProviders = withLocal(shared.savedProviders, localReady(settings));
}
async function removeLocalKey() {
  try {
    await invoke('delete_local_key');
    applyLocal(await invoke('get_local_settings'));
    afterChange();
  } catch (err) {
    localStatus(String(err), 'failed');
  }
}
async function loadLocal() {
  try { fillLocal(await invoke('get_local_settings')); } catch { /* shown empty */ }
}
async function testLocal() {
  const key = trimWhiteSpace($('local-key').value);
  localStatus(t('local_testing'), '');
  try {
    const models = await invoke('list_local_models', { url: $('local-url').value, key: key || null });
    $('local-models').replaceChildren(...models.map((m) => el('option', { value: m })));
    if (!$('local-model').value && models.length > 0) {
      $('local-model').value = models[0];
      titleShowsValue($('local-model'));
      await saveLocal();
    }
    const status = localTestStatus(models);
    localStatus(status.count > 0 ? `${t(status.key)} ${status.count}` : t(status.key), status.kind);
  } catch (err) {
    localStatus(String(err), 'failed');
  }
}
// Saved as each field is left, like the model fields above: nothing typed is lost on Back. A
// refused value stays in its field with the reason under it.
async function saveLocal() {
  const key = trimWhiteSpace($('local-key').value);
  let saved;
  try {
    await invoke('set_local_settings', {
      url: $('local-url').value, model: $('local-model').value, only: $('local-only').checked,
    });
    if (key) await invoke('set_local_key', { key });
    saved = await invoke('get_local_settings');
    applyLocal(saved);
  } catch (err) {
    console.error('Failed to save local model:', err);
    localStatus(String(err), 'failed');
    return;
  }
  const status = localSaveStatus(saved);
  localStatus(t(status.key), status.kind);
  afterChange();
}

// ---------- modal ----------
const field = () => $('provider-key');
const select = () => $('provider-select');

// Save waits for a key of the chosen provider's form; the line under the field says why it waits.
function validate() {
  const id = select().value;
  $('provider-save').disabled = !(id && canSaveKey(id, field().value));
  const problem = keyProblem(id, field().value);
  const line = $('provider-key-problem');
  line.textContent = problem ? `${t(problem.key)} ${problem.detail}` : '';
  line.hidden = !problem;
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
  validate();
  modal.open();
  setTimeout(() => field().focus(), 50);
}
async function save() {
  const id = select().value;
  const key = trimWhiteSpace(field().value);
  if (!id || !canSaveKey(id, key)) return;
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
  modal = setupModal($('provider-modal'), () => { field().value = ''; setMasked(true); validate(); });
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
  $('local-test').addEventListener('click', testLocal);
  for (const id of ['local-url', 'local-model', 'local-key', 'local-only']) $(id).addEventListener('change', saveLocal);
  showWholeValue($('local-model'));
  $('local-key-remove').addEventListener('click', removeLocalKey);
  $('local-url').addEventListener('input', showAddressNotice);
}
