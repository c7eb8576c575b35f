// The card's question field and quick actions; "Translate" first asks for the target language.
import { catalogue, t } from '../i18n.js';
import { LANGUAGE_CODES } from '../lib/i18n.js';
import { QUICK_ACTIONS, quickQuestion, quickLabel, defaultTranslateTarget } from '../lib/conversation.js';
import { languageNameOf } from '../lib/overlay_state.js';
import { els, page } from './context.js';

const { askForm, askInput, quickBar, translatePicker, translateTarget, translateGo } = els;

export function renderAsk() {
  const c = page.conversation;
  askInput.placeholder = c && c.answered().length > 0 ? t('follow_up_placeholder') : t('ask_placeholder');
  askInput.setAttribute('aria-label', askInput.placeholder);
  quickBar.replaceChildren(...QUICK_ACTIONS.map((action) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'quick-btn';
    b.id = `quick-${action.id}`;
    b.dataset.action = action.id;
    b.textContent = t(action.label);
    return b;
  }));
}
export function showAsk(visible) {
  askForm.hidden = !visible;
  translatePicker.hidden = true;
  if (visible) renderAsk();
}
// Typing goes to the question field once an answer is there, unless the user is in another field.
export function focusAsk() {
  if (askForm.hidden) return;
  const active = document.activeElement;
  if (active && active !== document.body && active !== askInput && active.matches('input, select, textarea')) return;
  askInput.focus({ preventScroll: true });
}

// The languages to translate into, the likely one chosen.
function openTranslatePicker() {
  const chosen = defaultTranslateTarget(page.language);
  translateTarget.replaceChildren(...Object.keys(LANGUAGE_CODES).map((name) => {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    option.selected = name === chosen;
    return option;
  }));
  translatePicker.hidden = false;
  translateTarget.focus();
}

const QUICK = Object.fromEntries(QUICK_ACTIONS.map((action) => [action.id, action]));

function askQuick(ask, action, target) {
  const question = quickQuestion(action, t, target, languageNameOf(catalogue.code));
  return ask(question, { label: quickLabel(action, t, target), plain: action.id === 'extract' });
}

// Questions typed or picked go to `ask`, which says whether it took them.
export function wireAskField(ask) {
  askForm.addEventListener('submit', (e) => {
    e.preventDefault();
    if (ask(askInput.value)) askInput.value = '';
  });
  quickBar.addEventListener('click', (e) => {
    const b = e.target.closest ? e.target.closest('button[data-action]') : null;
    if (!b) return;
    e.stopPropagation();
    const action = QUICK[b.dataset.action];
    if (!action) return;
    if (action.id === 'translate') openTranslatePicker();
    else askQuick(ask, action);
  });
  const translate = () => {
    if (askQuick(ask, QUICK.translate, translateTarget.value)) translatePicker.hidden = true;
  };
  translateGo.addEventListener('click', (e) => { e.stopPropagation(); translate(); });
  translateTarget.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    translate();
  });
}
