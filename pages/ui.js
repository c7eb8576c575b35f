// Small DOM helpers shared by the main window's modules. Texts always go in as text.

const SVG_NS = 'http://www.w3.org/2000/svg';

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v == null || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('on') && typeof v === 'function') node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children) if (c != null) node.append(c);
  return node;
}

const ICONS = {
  trash: ['M3 4.5h10', 'M6.5 4.5V3h3v1.5', 'M4.5 4.5l.7 8.6a1 1 0 0 0 1 .9h3.6a1 1 0 0 0 1-.9l.7-8.6', 'M7 7v4.5', 'M9 7v4.5'],
  pencil: ['M10.8 2.7l2.5 2.5', 'M3 13l.6-3.1L11.4 2.1a1 1 0 0 1 1.4 0l1.1 1.1a1 1 0 0 1 0 1.4L6.1 12.4z'],
};

export function icon(name) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  for (const d of ICONS[name] ?? []) {
    const p = document.createElementNS(SVG_NS, 'path');
    p.setAttribute('d', d);
    p.setAttribute('fill', 'none');
    p.setAttribute('stroke', 'currentColor');
    p.setAttribute('stroke-width', '1.3');
    p.setAttribute('stroke-linecap', 'round');
    p.setAttribute('stroke-linejoin', 'round');
    svg.append(p);
  }
  return svg;
}

// The open modals, the last opened on top: Escape closes the top one.
const openModals = [];
if (typeof document !== 'undefined') {
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || openModals.length === 0) return;
    e.preventDefault();
    openModals[openModals.length - 1].close();
  });
}

/** Wires a modal: ✕, Cancel, Escape and a click on the backdrop close it. */
export function setupModal(modal, onClose) {
  const handle = {
    open: () => {
      modal.classList.add('open');
      if (!openModals.includes(handle)) openModals.push(handle);
    },
    close: () => {
      const at = openModals.indexOf(handle);
      if (at >= 0) openModals.splice(at, 1);
      modal.classList.remove('open');
      if (onClose) onClose();
    },
    isOpen: () => modal.classList.contains('open'),
  };
  for (const b of modal.querySelectorAll('.modal-close, .modal-cancel')) b.addEventListener('click', handle.close);
  modal.addEventListener('mousedown', (e) => { if (e.target === modal) handle.close(); });
  return handle;
}

let confirmation = null; // the modal's handle, made at the first question
let settle = null; // answers the question shown
function answer(value) {
  const resolve = settle;
  settle = null;
  if (resolve) resolve(value);
}

/**
 * Asks before something is deleted, in the page's #confirm-modal: resolves true on the OK button,
 * false on Cancel, ✕, Escape or a click beside it. Texts go in as text.
 */
export function confirmDialog({ title, text, ok }) {
  const $ = (id) => document.getElementById(id);
  if (!confirmation) {
    confirmation = setupModal($('confirm-modal'), () => answer(false));
    $('confirm-ok').addEventListener('click', () => { answer(true); confirmation.close(); });
  }
  answer(false); // a question still open is dropped
  $('confirm-title').textContent = title;
  $('confirm-text').textContent = text;
  $('confirm-ok').textContent = ok;
  return new Promise((resolve) => {
    settle = resolve;
    confirmation.open();
    $('confirm-cancel').focus();
  });
}

/** Sets a translated text and remembers its key so that later language switches keep it. */
export function setI18n(node, key, t) {
  node.setAttribute('data-i18n', key);
  node.textContent = t(key);
}
