// Every language table of the catalogue, by UI language code.
import en from './en.js';
import fr from './fr.js';
import ar from './ar.js';
import da from './da.js';
import de from './de.js';
import es from './es.js';
import fi from './fi.js';
import hi from './hi.js';
import it from './it.js';
import ja from './ja.js';
import ko from './ko.js';
import nl from './nl.js';
import no from './no.js';
import pl from './pl.js';
import pt from './pt.js';
import ru from './ru.js';
import sv from './sv.js';
import tr from './tr.js';
import zh from './zh.js';

export const TABLES = Object.freeze({
  en, fr, ar, da, de, es, fi, hi, it, ja, ko, nl, no, pl, pt, ru, sv, tr, zh,
});
