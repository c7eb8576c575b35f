// Who answers an analysis, as the card names it: from the analysis's "answering" event
// ({ provider, model, server }), sent before the request goes out.

// The names of the providers with a key of their own, by provider id.
const PROVIDER_NAMES = Object.freeze({
  claude: Object.freeze({ company: 'Anthropic', product: 'Claude' }),
  openai: Object.freeze({ company: 'OpenAI', product: 'OpenAI' }),
  gemini: Object.freeze({ company: 'Google', product: 'Gemini' }),
  aiand: Object.freeze({ company: 'ai&', product: 'ai&' }),
});

/** A catalogue text with its [name] markers ("[provider]", "[host]") filled in; the first letter
 *  made a capital, as a name put first in a sentence ("the local server") needs. */
export function fillIn(template, values) {
  const text = String(template).replace(/\[(\w+)\]/g, (whole, name) => (name in values ? String(values[name]) : whole));
  return text.charAt(0).toLocaleUpperCase() + text.slice(1);
}

/** Who answers: the company ("Anthropic") or the product ("Claude"); the local server and the
 *  hosted service by their catalogue names. */
export function providerName(provider, t, form = 'company') {
  const known = PROVIDER_NAMES[provider];
  if (known) return known[form];
  if (provider === 'local') return t('card_local_server');
  if (provider === 'hosted') return t('card_hosted_service');
  return t('card_unknown_provider');
}

/** "api.example.com:8443" of an origin or address; null when there is none. */
export function hostOf(server) {
  const match = /^[a-z][a-z0-9+.-]*:\/\/([^/?#]+)/i.exec(String(server ?? '').trim());
  return match ? match[1].replace(/^[^@]*@/, '') : null;
}

/** The event read safely: { provider, model, server } of strings, or null for anything else. */
export function readAnswering(ev) {
  if (!ev || typeof ev !== 'object' || ev.type !== 'answering' || typeof ev.provider !== 'string') return null;
  const text = (v) => (typeof v === 'string' ? v : '');
  return { provider: ev.provider, model: text(ev.model), server: text(ev.server) };
}

/** The card footer's note of who answered: "model · Anthropic", "model · host" for a local
 *  server, the hosted service's name; '' when nothing is known. */
export function answeredBy(answering, t) {
  if (!answering) return '';
  const { provider, model } = answering;
  if (provider === 'hosted') return providerName(provider, t);
  const where = provider === 'local' ? hostOf(answering.server) ?? providerName(provider, t) : providerName(provider, t);
  return model ? `${model} · ${where}` : where;
}
