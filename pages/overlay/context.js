// The overlay page's elements and the state its modules share.
const $ = (id) => document.getElementById(id);

export const els = {
  screenshotLayer: $('screenshot-layer'),
  dimLayer: $('dim-layer'),
  highlightCanvas: $('highlight-canvas'),
  drawCanvas: $('draw-canvas'),
  hint: $('hint'),
  card: $('result-card'),
  cardBody: $('card-body'),
  cardSummary: $('card-summary'),
  summaryBody: $('summary-body'),
  moreBtn: $('more-btn'),
  cardDetail: $('card-detail'),
  detailBody: $('detail-body'),
  cardStreaming: $('card-streaming'),
  cardError: $('card-error'),
  cardScroll: $('card-scroll'),
  cardContext: $('card-context'),
  cardModel: $('card-model'),
  cardTurns: $('card-turns'),
  askForm: $('card-ask'),
  askInput: $('ask-input'),
  quickBar: $('quick-actions'),
  translatePicker: $('translate-picker'),
  translateTarget: $('translate-target'),
  translateGo: $('translate-go'),
  copyBtn: $('copy-card'),
  closeBtn: $('close-card'),
};

export const page = {
  state: 'loading',
  mode: 'circle',
  points: [],
  cachedWindow: null,
  origin: [0, 0],
  debug: false,
  fullText: '',
  selection: null,
  cardPlaced: false, // moved or resized by the user: kept where it is, only held on screen
  analysis: null, // the first answer's analysis that the card currently shows
  conversation: null, // its turns, with the follow-ups
  language: '', // the answer-language setting read for the analysis
  generation: 0,
};

// The first answer shows in the card's fixed elements; each follow-up gets its own below.
export const firstView = {
  body: els.cardBody, summary: els.cardSummary, summaryBody: els.summaryBody, more: els.moreBtn,
  detail: els.cardDetail, detailBody: els.detailBody, streaming: els.cardStreaming, error: els.cardError,
};

export const ignore = () => {};
export const quiet = (p) => p.catch(ignore);

export function span(text, cls) {
  const s = document.createElement('span');
  if (cls) s.className = cls;
  s.textContent = text;
  return s;
}
