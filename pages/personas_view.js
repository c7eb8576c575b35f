// The personas sub-view and the persona editor.
import { invoke, openFileDialog } from './bridge.js';
import { t } from './i18n.js';
import { shared } from './main_context.js';
import { el, icon, setupModal, setI18n } from './ui.js';
import { modelName } from './lib/keys.js';
import {
  matchText, parseMatch, canSavePersona, documentName, uuidV4, buildPersona, modelChoices, providerKeyMissing,
} from './lib/personas.js';

const $ = (id) => document.getElementById(id);
let modal;
const editor = { type: 'app', documents: [], editingId: null };

export async function loadPersonas() {
  let list = [];
  try { list = await invoke('get_custom_personas'); } catch { list = []; }
  if (!Array.isArray(list)) list = [];
  const rows = $('persona-list');
  rows.replaceChildren();
  $('personas-empty').hidden = list.length !== 0;
  for (const p of list) rows.append(personaRow(p));
  shared.counts.personas = list.length;
  shared.hooks.refreshLabels();
}

function personaRow(p) {
  const edit = el('button', { class: 'icon-btn', type: 'button', title: t('persona_edit_title'), 'data-i18n-title': 'persona_edit_title' }, icon('pencil'));
  const del = el('button', { class: 'icon-btn danger', type: 'button', title: t('persona_delete_title'), 'data-i18n-title': 'persona_delete_title' }, icon('trash'));
  edit.addEventListener('click', () => openModal(p));
  del.addEventListener('click', async () => {
    try { await invoke('delete_custom_persona', { id: p.id }); } catch (err) { console.error('Failed to delete persona:', err); }
    await loadPersonas();
  });
  return el('div', { class: 'row' },
    el('div', { class: 'row-main' },
      el('div', { class: 'row-title', dir: 'auto', text: String(p.display_name ?? '') }),
      el('div', { class: 'row-sub', text: matchText(p.app_name_match) })),
    edit, del);
}

// ---------- modal ----------
function validate() {
  $('persona-save').disabled = !canSavePersona($('persona-name').value, editor.type, $('persona-app').value, $('persona-website').value);
}
function setType(type) {
  editor.type = type;
  for (const b of document.querySelectorAll('#persona-type .seg')) b.classList.toggle('active', b.getAttribute('data-type') === type);
  $('persona-app-field').hidden = type !== 'app';
  $('persona-website-field').hidden = type !== 'browser';
  validate();
}
function renderDocs() {
  const box = $('persona-docs');
  box.replaceChildren();
  editor.documents.forEach((d, i) => {
    const x = el('button', { class: 'icon-btn', type: 'button', title: 'Remove' , text: '✕' });
    x.addEventListener('click', () => { editor.documents.splice(i, 1); renderDocs(); });
    box.append(el('div', { class: 'doc' }, el('span', { text: '📄' }), el('span', { class: 'doc-name', text: d.name }), x));
  });
}
function rebuildModelSelect(model) {
  const sel = $('persona-model');
  const { options, selected } = modelChoices(shared.savedProviders, model);
  sel.replaceChildren(...options.map((o) => el('option', { value: o.value, text: modelLabel(o) })));
  sel.value = selected;
  showKeyMissing();
}
function modelLabel(option) {
  if (option.value === '') return 'No API keys added yet';
  const name = modelName(option.value);
  return option.keyMissing ? `${name} — ${t('persona_model_no_key')}` : name;
}
function showKeyMissing() {
  $('persona-model-missing').hidden = !providerKeyMissing($('persona-model').value, shared.savedProviders);
}
function openModal(persona) {
  editor.editingId = persona ? persona.id : null;
  setI18n($('persona-modal-title'), persona ? 'persona_modal_edit_title' : 'persona_modal_add_title', t);
  $('persona-name').value = persona ? String(persona.display_name ?? '') : '';
  $('persona-description').value = persona ? String(persona.persona_directive ?? '') : '';
  editor.documents = persona && Array.isArray(persona.documents)
    ? persona.documents.map((d) => ({ name: d.name, text: d.text })) : [];
  rebuildModelSelect(persona ? persona.model : '');
  const m = parseMatch(persona ? persona.app_name_match : '');
  $('persona-app').value = m.app;
  $('persona-website').value = m.website;
  renderDocs();
  setType(m.type);
  modal.open();
  setTimeout(() => $('persona-name').focus(), 50);
}
async function attach() {
  let path = null;
  try {
    path = await openFileDialog({
      multiple: false, directory: false, filters: [{ name: 'Document', extensions: ['pdf', 'txt', 'md'] }],
    });
  } catch (err) {
    console.error('Failed to read document:', err);
    return;
  }
  if (!path) return;
  try {
    const text = await invoke('extract_document_text', { path });
    editor.documents.push({ name: documentName(path), text: String(text ?? '') });
    renderDocs();
  } catch (err) {
    console.error('Failed to read document:', err);
  }
}
function randomUuid() {
  if (globalThis.crypto && typeof crypto.randomUUID === 'function') {
    try { return crypto.randomUUID(); } catch { /* not a secure context */ }
  }
  return uuidV4((b) => crypto.getRandomValues(b));
}
async function save() {
  if ($('persona-save').disabled) return;
  const persona = buildPersona({
    id: editor.editingId ?? randomUuid(),
    name: $('persona-name').value,
    type: editor.type,
    appField: $('persona-app').value,
    websiteField: $('persona-website').value,
    description: $('persona-description').value,
    documents: editor.documents,
    model: $('persona-model').value,
    now: new Date(),
  });
  try {
    await invoke('save_custom_persona', { persona });
  } catch (err) {
    console.error('Failed to save persona:', err);
    return;
  }
  modal.close();
  await loadPersonas();
}

export function initPersonasView() {
  modal = setupModal($('persona-modal'));
  $('persona-add').addEventListener('click', () => openModal(null));
  for (const b of document.querySelectorAll('#persona-type .seg')) {
    b.addEventListener('click', () => setType(b.getAttribute('data-type')));
  }
  for (const id of ['persona-name', 'persona-app', 'persona-website']) $(id).addEventListener('input', validate);
  $('persona-model').addEventListener('change', showKeyMissing);
  $('persona-attach').addEventListener('click', attach);
  $('persona-save').addEventListener('click', save);
}
