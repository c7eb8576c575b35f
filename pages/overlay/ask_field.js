// The card's question field and quick actions.
import { catalogue, t } from '../i18n.js';
import { QUICK_ACTIONS, quickQuestion } from '../lib/conversation.js';
import { languageNameOf } from '../lib/overlay_state.js';
import { els, page } from './context.js';

const { askForm, askInput, quickBar } = els;

export function renderAsk() {
  const c = page.conversation;
  askInput.placeholder = c && c.answered().length > 0 ? t('follow_up_placeholder') : t('ask_placeholder');
  askInput.setAttribute('aria-label', askInput.placeholder);
  quickBar.replaceChildren(...QUICK_ACTIONS.map((action) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'quick-btn';
    b.dataset.action = action.id;
    b.textContent = t(action.label);
    return b;
  }));
}
export function showAsk(visible) {
  askForm.hidden = !visible;
  if (visible) renderAsk();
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
    const action = QUICK_ACTIONS.find((x) => x.id === b.dataset.action);
    if (action) ask(quickQuestion(action, t, page.language, languageNameOf(catalogue.code)));
  });
}
