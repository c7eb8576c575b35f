// Copying from the card: the clipboard, and copy buttons that show for a moment that they copied.
const COPIED_MS = 1500;

export async function writeClipboard(text) {
  if (navigator.clipboard && navigator.clipboard.writeText) {
    try { await navigator.clipboard.writeText(text); return; } catch { /* fall back below */ }
  }
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.style.position = 'fixed';
  ta.style.opacity = '0';
  document.body.append(ta);
  ta.select();
  try { document.execCommand('copy'); } finally { ta.remove(); }
}

// Copies `text()` when `button` is pressed, and marks it copied for a moment; nothing when empty.
export function copyOnClick(button, text) {
  let copiedTimer = null;
  button.addEventListener('click', async (e) => {
    e.stopPropagation();
    const value = text();
    if (!value) return;
    try { await writeClipboard(value); } catch (err) { console.error('copy failed:', err); return; }
    button.classList.add('copied');
    clearTimeout(copiedTimer);
    copiedTimer = setTimeout(() => button.classList.remove('copied'), COPIED_MS);
  });
}

// A small copy button of its own (a code block's, an extraction's).
export function copyButton(text, className, title) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = `card-btn ${className}`;
  b.title = title;
  b.setAttribute('aria-label', title);
  b.textContent = '⎘';
  copyOnClick(b, text);
  return b;
}
