// Answer Markdown to safe HTML. The Markdown parser and the sanitiser are handed in,
// so that the pages use the embedded copies and the tests use the npm ones.
//
// Rules: raw HTML in an answer is shown as text, never as markup; links keep only
// http(s) and mailto targets (the page opens them in the user's browser), and each shows
// where it leads beside its text unless the text already says so; pictures are never
// loaded (a model has none to add to an explanation, and a decoder is a way in): their
// description stays as text.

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

// The host a link's text names, when the text is an address ("https://bank.example/x",
// "bank.example") or a mail address, as the reader sees it; null for ordinary words.
function hostNamedBy(text) {
  const t = String(text ?? '').trim();
  if (/\s/.test(t) || t === '') return null;
  if (/^[^@/:]+@[^@/:]+$/.test(t)) return t.toLowerCase();
  for (const candidate of [t, `https://${t}`]) {
    try {
      const url = new URL(candidate);
      // Only a host written out as it is counts: "pаypal.com" with a Cyrillic "а" names
      // xn--pypal-4ve.com, which the reader does not see.
      if ((url.protocol === 'http:' || url.protocol === 'https:') && url.hostname.includes('.')
        && t.toLowerCase().includes(url.host)) return url.host;
    } catch { /* not an address */ }
  }
  return null;
}

/**
 * Where an external link leads, as the reader should see it beside the link: the host of a web
 * address (in its ASCII form, so look-alike letters show), the address of a mail link. Null when
 * the link's own text already names exactly that, or the link is not external.
 */
export function linkTarget(href, text) {
  if (!isExternalLink(href)) return null;
  const url = new URL(href.trim());
  const target = url.protocol === 'mailto:' ? decodeURIComponent(url.pathname).toLowerCase() : url.host;
  if (!target) return null;
  return hostNamedBy(text) === target ? null : target;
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
  'frame', 'object', 'embed', 'link', 'meta', 'base', 'svg', 'math', 'video', 'audio', 'source', 'picture',
  'img'];
const FORBID_ATTR = ['style', 'srcset', 'target', 'formaction', 'action', 'ping', 'dir'];

// Puts " (host)" right after the link, as text of its own: the sanitiser walks on to it (a
// plain span), and a click on it opens nothing.
function showTarget(link, href) {
  const target = linkTarget(href, link.textContent);
  if (!target) return;
  const note = link.ownerDocument.createElement('span');
  note.className = 'link-target';
  note.textContent = ` (${target})`;
  link.after(note);
}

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
        showTarget(node, href);
      } else {
        node.removeAttribute('href');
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
      // A picture is never loaded: its description stays.
      image(token) {
        return escapeHtml(token.text ?? '');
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
      ADD_ATTR: ['data-external'],
    });
  };
}
