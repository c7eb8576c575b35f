// The answer renderer used by the overlay, built on the embedded marked and DOMPurify.
import { Marked } from './vendor/marked.esm.js';
import DOMPurify from './vendor/purify.es.mjs';
import { createMarkdownRenderer } from './lib/markdown.js';

export const renderMarkdown = createMarkdownRenderer({ Marked, purify: DOMPurify });
