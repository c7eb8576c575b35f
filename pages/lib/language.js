// The response-language list and adopting the system language on first start.

export const LANGUAGE_OPTIONS = Object.freeze([
  { value: '', name: null, subtag: null },
  { value: 'English', name: 'English', subtag: 'en' },
  { value: 'French', name: 'Français', subtag: 'fr' },
  { value: 'Spanish', name: 'Español', subtag: 'es' },
  { value: 'German', name: 'Deutsch', subtag: 'de' },
  { value: 'Italian', name: 'Italiano', subtag: 'it' },
  { value: 'Portuguese', name: 'Português', subtag: 'pt' },
  { value: 'Dutch', name: 'Nederlands', subtag: 'nl' },
  { value: 'Polish', name: 'Polski', subtag: 'pl' },
  { value: 'Russian', name: 'Русский', subtag: 'ru' },
  { value: 'Japanese', name: '日本語', subtag: 'ja' },
  { value: 'Chinese', name: '中文', subtag: 'zh' },
  { value: 'Korean', name: '한국어', subtag: 'ko' },
  { value: 'Arabic', name: 'العربية', subtag: 'ar' },
  { value: 'Hindi', name: 'हिन्दी', subtag: 'hi' },
  { value: 'Turkish', name: 'Türkçe', subtag: 'tr' },
  { value: 'Swedish', name: 'Svenska', subtag: 'sv' },
  { value: 'Norwegian', name: 'Norsk', subtag: 'no' },
  { value: 'Danish', name: 'Dansk', subtag: 'da' },
  { value: 'Finnish', name: 'Suomi', subtag: 'fi' },
]);

/** The setting value adopted from the system language tag ("fr-CA" -> "French"), or "". */
export function languageFromSystem(tag) {
  const primary = String(tag ?? '').split('-')[0].toLowerCase();
  if (!primary) return '';
  const hit = LANGUAGE_OPTIONS.find((o) => o.subtag === primary);
  return hit ? hit.value : '';
}
