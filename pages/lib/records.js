// Builders for the records the overlay sends to the core.

/** ISO 8601 UTC with milliseconds, e.g. 2025-03-01T09:15:30.123Z. */
export function isoMillis(date) {
  return date.toISOString();
}

function appName(win) {
  return win && typeof win.app_name === 'string' ? win.app_name : 'Unknown';
}
function windowTitle(win) {
  return win && typeof win.title === 'string' ? win.title : 'Unknown';
}
/** The application's other names (class, app id, program...) that the core matches too. */
function otherNames(win) {
  const names = win && Array.isArray(win.app_names) ? win.app_names.filter((n) => typeof n === 'string') : [];
  return names.length > 0 ? { app_names: names } : {};
}

/** Picks the window for an analysis: the one under the selection when it names an
 *  application, otherwise the window cached when the overlay opened. */
export function chooseWindow(cached, atPoint) {
  if (atPoint && typeof atPoint.app_name === 'string' && atPoint.app_name !== '' && atPoint.app_name !== 'Unknown') {
    return atPoint;
  }
  return cached ?? null;
}

export function buildAnalyzeRequest(picture, win, language) {
  // The picture is either the selection on the overlay's frozen picture, which the core cuts
  // itself, or a capture's PNG.
  const image = picture && picture.selection
    ? { selection: picture.selection }
    : { base64_image: picture.base64_image };
  return {
    ...image,
    app_name: appName(win),
    window_title: windowTitle(win),
    ...otherNames(win),
    user_question: null,
    language: language ? language : null,
  };
}

export function buildHistoryEntry(now, capture, win, fullText) {
  return {
    id: String(now.getTime()),
    timestamp: isoMillis(now),
    app_name: appName(win),
    window_title: windowTitle(win),
    result_text: fullText,
    screenshot_base64: capture.base64_image,
  };
}

/** The context line under the card: "App — Title", or empty when no window is known. */
export function contextLine(win) {
  if (!win) return '';
  return `${appName(win)} — ${win.title ?? ''}`;
}
