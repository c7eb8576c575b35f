// Answer Markdown to safe HTML. The Markdown parser and the sanitiser are handed in,
// so that the pages use the embedded copies and the tests use the npm ones.
//
// Rules: raw HTML in an answer is shown as text, never as markup; links keep only
// http(s) and mailto targets (the page opens them in the user's browser); images load
// only from inline data: pictures, never from a remote address.

export function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** True for link targets that may be opened outside the app. */
export function isExternalLink(href) {
  if (typeof href !== 'string') return false;
  let url;
  try {
    url = new URL(href.trim());
  } catch {
    return false; // relative links would navigate inside the app
  }
  return url.protocol === 'http:' || url.protocol === 'https:' || url.protocol === 'mailto:';
}

/** True for image sources that need no network: base64 raster data URLs. */
export function isInlineImage(src) {
  return typeof src === 'string'
    && /^data:image\/(?:png|jpeg|jpg|gif|webp);base64,[A-Za-z0-9+/=\s]*$/.test(src.trim());
}

// Blocks that take their direction from their own text (dir="auto"), so that an Arabic or Hebrew
// paragraph reads right to left in an English card and the other way round. Blocks nested inside
// one follow it: a list item or a quoted line keeps its list's or its quote's side.
const DIRECTED_BLOCKS = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'DL', 'BLOCKQUOTE',
  'PRE', 'TABLE']);

function insideDirectedBlock(node) {
  for (let p = node.parentElement; p; p = p.parentElement) if (p.hasAttribute('dir')) return true;
  return false;
}

const FORBID_TAGS = ['style', 'form', 'button', 'textarea', 'select', 'option', 'iframe',
  'frame', 'object', 'embed', 'link', 'meta', 'base', 'svg', 'math', 'video', 'audio', 'source', 'picture'];
const FORBID_ATTR = ['style', 'srcset', 'target', 'formaction', 'action', 'ping', 'dir'];

function installHooks(purify) {
  if (purify.__vistrelHooks) return;
  purify.__vistrelHooks = true;
  purify.addHook('afterSanitizeAttributes', (node) => {
    const name = node.nodeName;
    if (DIRECTED_BLOCKS.has(name) && !insideDirectedBlock(node)) node.setAttribute('dir', 'auto');
    if (name === 'A') {
      const href = node.getAttribute('href');
      if (href != null && isExternalLink(href)) {
        node.setAttribute('rel', 'noopener noreferrer');
        node.setAttribute('data-external', '');
      } else {
        node.removeAttribute('href');
      }
    } else if (name === 'IMG') {
      const src = node.getAttribute('src');
      if (!isInlineImage(src)) {
        node.removeAttribute('src');
        node.setAttribute('data-blocked', '');
      }
    } else if (name === 'INPUT') {
      if ((node.getAttribute('type') || '').toLowerCase() !== 'checkbox') {
        node.setAttribute('type', 'checkbox');
      }
      node.setAttribute('disabled', '');
    }
  });
}

/**
 * createMarkdownRenderer({ Marked, purify }) -> (text) => safe HTML string
 * `Marked` is marked's class, `purify` a DOMPurify instance bound to a window.
 */
export function createMarkdownRenderer({ Marked, purify }) {
  const md = new Marked({
    renderer: {
      // Raw HTML becomes visible text.
      html(token) {
        const text = escapeHtml(token.text ?? token.raw ?? '');
        return token.block ? `<p>${text}</p>\n` : text;
      },
    },
  });
  installHooks(purify);
  return function renderMarkdown(text) {
    const html = md.parse(String(text ?? ''), { async: false });
    return purify.sanitize(html, {
      USE_PROFILES: { html: true },
      FORBID_TAGS,
      FORBID_ATTR,
      ALLOW_DATA_ATTR: false,
      ADD_ATTR: ['data-external', 'data-blocked'],
    });
  };
}
