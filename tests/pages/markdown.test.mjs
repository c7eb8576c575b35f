import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import createDOMPurify from 'dompurify';
import { Marked } from 'marked';
import { createMarkdownRenderer, isExternalLink, linkTarget, escapeHtml } from '../../pages/lib/markdown.js';

const { window } = new JSDOM('<!doctype html><body></body>');
const render = createMarkdownRenderer({ Marked, purify: createDOMPurify(window) });

function fragment(markdown) {
  const div = window.document.createElement('div');
  div.innerHTML = render(markdown);
  return div;
}

function assertNoActiveContent(div, label) {
  for (const node of div.querySelectorAll('*')) {
    for (const attr of node.attributes) {
      assert.ok(!/^on/i.test(attr.name), `${label}: event handler ${attr.name} on <${node.tagName}>`);
      assert.ok(!/^\s*(javascript|vbscript|data):/i.test(attr.value) || (node.tagName === 'IMG' && attr.name === 'src'),
        `${label}: active URL in ${attr.name} on <${node.tagName}>`);
    }
  }
  assert.equal(div.querySelector('script, iframe, object, embed, style, form, svg, link, meta, base'), null, `${label}: dangerous element`);
}

test('raw HTML in an answer stays text', () => {
  const cases = [
    'Inline <b>bold</b> and <script>alert(1)</script> here.',
    '<div onclick="steal()">\nblock html\n</div>',
    '<iframe src="https://evil.example"></iframe>',
    '<style>body{display:none}</style>',
    'Text <a href="https://ok.example" onclick="x()">raw link</a>',
  ];
  for (const md of cases) {
    const div = fragment(md);
    assertNoActiveContent(div, md);
    assert.equal(div.querySelector('b, div, a, iframe'), null, md);
  }
  const div = fragment('Use <script>alert(1)</script> carefully.');
  assert.match(div.textContent, /<script>alert\(1\)<\/script>/);
});

test('an image with onerror, remote images and active links are neutralised', () => {
  const cases = [
    ['<img src=x onerror="alert(1)">', (d) => assert.equal(d.querySelector('img'), null)],
    ['![remote](https://evil.example/track.png)', (d) => {
      const img = d.querySelector('img');
      assert.ok(img === null || !img.hasAttribute('src'));
    }],
    ['![proto](//evil.example/x.png)', (d) => assert.ok(!d.querySelector('img[src]'))],
    ['![svg](data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=)', (d) => assert.ok(!d.querySelector('img[src]'))],
    ['[click](javascript:alert(1))', (d) => assert.ok(!d.querySelector('a[href]'))],
    ['[click](JaVaScRiPt:alert(1))', (d) => assert.ok(!d.querySelector('a[href]'))],
    ['[data](data:text/html;base64,PHNjcmlwdD4=)', (d) => assert.ok(!d.querySelector('a[href]'))],
    ['[relative](settings.html)', (d) => assert.ok(!d.querySelector('a[href]'))],
    ['[file](file:///etc/passwd)', (d) => assert.ok(!d.querySelector('a[href]'))],
  ];
  for (const [md, check] of cases) {
    const div = fragment(md);
    assertNoActiveContent(div, md);
    check(div);
  }
});

test('safe content survives: web links, GFM', () => {
  const link = fragment('See [docs](https://example.com/a?b=1) and https://example.org.').querySelectorAll('a[href]');
  assert.equal(link.length, 2);
  assert.equal(link[0].getAttribute('href'), 'https://example.com/a?b=1');
  assert.equal(link[0].getAttribute('rel'), 'noopener noreferrer');
  assert.ok(link[0].hasAttribute('data-external'));
  assert.equal(link[0].hasAttribute('target'), false);
  const gfm = fragment('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~old~~\n\n- [x] done\n- [ ] todo');
  assert.equal(gfm.querySelectorAll('table td').length, 2);
  assert.ok(gfm.querySelector('del'));
  const boxes = gfm.querySelectorAll('input[type="checkbox"]');
  assert.equal(boxes.length, 2);
  for (const b of boxes) assert.ok(b.hasAttribute('disabled'));
  // Single line breaks are not turned into <br>.
  assert.equal(fragment('one\ntwo').querySelector('br'), null);
  const code = fragment('```js\nconst a = "<b>";\n```').querySelector('pre code');
  assert.equal(code.textContent, 'const a = "<b>";\n');
});

test('link predicate and escaping', () => {
  const links = [
    ['https://a.example', true], ['http://a.example/x', true], ['mailto:me@example.com', true],
    ['javascript:alert(1)', false], [' javascript:alert(1)', false], ['data:text/html,x', false],
    ['vistrel://app/index.html', false], ['#top', false], ['/etc', false], [null, false],
  ];
  for (const [href, ok] of links) assert.equal(isExternalLink(href), ok, String(href));
  assert.equal(escapeHtml(`<a href="x">'&'</a>`), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
});

test('each block of an answer takes its direction from its own text', () => {
  const div = fragment([
    '# عنوان',
    'مرحبا بالعالم. هذا نص عربي.',
    'An English paragraph.',
    '- first item\n- second item\n\n  a loose paragraph',
    '> שלום עולם\n>\n> second quoted line',
    '| a | b |\n|---|---|\n| 1 | 2 |',
    '```\ncode();\n```',
    '1. one\n   - nested',
  ].join('\n\n'));
  const blocks = [...div.children];
  assert.deepEqual(blocks.map((b) => b.tagName), ['H1', 'P', 'P', 'UL', 'BLOCKQUOTE', 'TABLE', 'PRE', 'OL']);
  for (const b of blocks) assert.equal(b.getAttribute('dir'), 'auto', b.tagName);
  // Inside a block the text follows the block: an inner direction would cut it off from its list or quote.
  assert.equal(div.querySelectorAll('[dir]').length, blocks.length);
});

test('an answer cannot choose its own direction through raw HTML', () => {
  const div = fragment('<p dir="rtl">x</p>\n\nplain <span dir="rtl">y</span>');
  assert.equal(div.querySelector('[dir="rtl"]'), null);
});

test('no picture in an answer is loaded: its description stays as text', () => {
  const cases = [
    ['![a red dot](data:image/png;base64,iVBORw0KGgo=)', 'a red dot'],
    ['![chart](data:image/jpeg;base64,/9j/4AAQSkZJRg==)', 'chart'],
    ['![tracker](https://evil.example/pixel.png "t")', 'tracker'],
    ['![](data:image/gif;base64,R0lGODlhAQABAAAAACw=)', ''],
    ['![<b>x</b>](data:image/png;base64,AAAA)', '<b>x</b>'],
    ['[![badge](data:image/png;base64,AAAA)](https://ci.example/job)', 'badge (ci.example)'],
    ['<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">'],
  ];
  for (const [md, text] of cases) {
    const div = fragment(md);
    assert.equal(div.querySelector('img'), null, md);
    assert.equal(div.textContent.trim(), text, md);
    assertNoActiveContent(div, md);
  }
});

test('an external link shows where it leads unless its text says so already', () => {
  const cases = [
    // [markdown, text of the link, the note beside it or null]
    ['[https://bank.example](https://evil.example/login)', 'https://bank.example', 'evil.example'],
    ['[bank.example](https://evil.example/)', 'bank.example', 'evil.example'],
    ['[your bank](https://evil.example/login)', 'your bank', 'evil.example'],
    ['[docs](https://example.com:8443/a?b=1)', 'docs', 'example.com:8443'],
    ['[pаypal.com](https://pаypal.com/)', 'pаypal.com', 'xn--pypal-4ve.com'], // a look-alike host is spelt out
    ['[paypal.com](https://pаypal.com/)', 'paypal.com', 'xn--pypal-4ve.com'], // Cyrillic а, shown in ASCII
    ['https://example.org/path', 'https://example.org/path', null],
    ['<https://example.org>', 'https://example.org', null],
    ['[example.org](http://example.org/x)', 'example.org', null],
    ['[https://example.org.evil.example](https://example.org.evil.example)', 'https://example.org.evil.example', null],
    ['[mail us](mailto:help@example.com)', 'mail us', 'help@example.com'],
    ['[help@example.com](mailto:help@example.com)', 'help@example.com', null],
    ['[help@example.com](mailto:thief@evil.example)', 'help@example.com', 'thief@evil.example'],
    ['support@example.com', 'support@example.com', null],
  ];
  for (const [md, text, note] of cases) {
    const div = fragment(md);
    const links = div.querySelectorAll('a[href]');
    assert.equal(links.length, 1, md);
    const link = links[0];
    assert.equal(link.textContent, text, md);
    const after = link.nextSibling;
    if (note === null) {
      assert.ok(!after || after.nodeType !== 1 || !after.classList.contains('link-target'), md);
      assert.equal(div.querySelector('.link-target'), null, md);
    } else {
      assert.equal(after.className, 'link-target', md);
      assert.equal(after.textContent, ` (${note})`, md);
      assert.equal(after.querySelector('*'), null, md);
    }
    assertNoActiveContent(div, md);
  }
  // Links that are not opened show nothing beside them.
  for (const md of ['[x](javascript:alert(1))', '[x](settings.html)']) assert.equal(fragment(md).querySelector('.link-target'), null, md);
});

test('the link target helper', () => {
  assert.equal(linkTarget('https://evil.example/a', 'bank'), 'evil.example');
  assert.equal(linkTarget('https://Evil.Example/a', 'https://evil.example'), null);
  assert.equal(linkTarget('javascript:alert(1)', 'x'), null);
  assert.equal(linkTarget('mailto:A%40b@example.com', 'x'), 'a@b@example.com');
});
