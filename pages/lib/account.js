// The account card's texts that depend on what the core reports.

/**
 * The question asked about a sign-in link that came unasked: "Sign in as <address>?", or the
 * unknown-account question when the link's token names no address. `t` looks up a text key.
 */
export function signInOfferQuestion(offer, t) {
  const email = offer && typeof offer.email === 'string' ? offer.email.trim() : '';
  return email ? `${t('account_offer_prefix')} ${email}?` : t('account_offer_unknown');
}
