// The page side of the command bridge: named commands with JSON arguments, channels for
// streamed results and broadcast events from the core.
//
//   invoke(cmd, args)        -> Promise of the command's JSON result; rejects with the error text
//   new Channel(onMessage)   -> pass it inside args; the core calls onMessage once per message, in order
//   listen(name, handler)    -> subscribes to a broadcast event; returns the unsubscribe function
//   closeCurrentWindow()     -> asks the shell to close this window (not granted to every window)
//   onWindowOpened(handler)  -> called with { backdrop, veiled } each time the shell opens this page's window
//                               (a window built ahead keeps its page loaded between openings)
//   openFileDialog(options)  -> the shell's file-open dialog; a path or null (main window only)

const channels = new Map();
const listeners = new Map();
let nextChannelId = 1;
let openedHandler = null;

function parseMaybeJson(value) {
  if (typeof value !== 'string') return value;
  try { return JSON.parse(value); } catch { return value; }
}

function ensureGlobal() {
  if (typeof window === 'undefined') return;
  if (window.__vistrel && window.__vistrel.__ready) return;
  const api = {
    __ready: true,
    channel(id, message) {
      const ch = channels.get(Number(id));
      if (!ch) return;
      try { ch.onmessage(parseMaybeJson(message)); } catch (err) { console.error('channel handler failed:', err); }
    },
    opened(info) {
      if (!openedHandler) return;
      const opening = info && typeof info === 'object' ? info : {};
      try { openedHandler(opening); } catch (err) { console.error('opening handler failed:', err); }
    },
    emit(name, payload) {
      const set = listeners.get(name);
      if (!set) return;
      for (const handler of [...set]) {
        try { handler(payload === undefined ? null : payload); } catch (err) { console.error('event handler failed:', err); }
      }
    },
  };
  Object.defineProperty(window, '__vistrel', { value: Object.freeze(api), writable: false, configurable: false });
}
ensureGlobal();

// The shell tells openings only to a page that says it listens: the page's scripts may run after
// the shell has seen the page load.
export function onWindowOpened(handler) {
  openedHandler = typeof handler === 'function' ? handler : null;
  if (openedHandler) invoke('plugin:window|listening').catch((err) => console.error('shell not listening:', err));
}

export class Channel {
  constructor(onmessage) {
    this.id = nextChannelId++;
    this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
    channels.set(this.id, this);
  }
  /** Stops delivery to this channel. */
  close() { channels.delete(this.id); }
  toJSON() { return { __channel__: this.id }; }
}

function handler() {
  const h = typeof window !== 'undefined' && window.webkit && window.webkit.messageHandlers
    && window.webkit.messageHandlers.vistrel;
  return h || null;
}

function asErrorText(value) {
  if (typeof value === 'string') return value;
  if (value && typeof value.message === 'string') return value.message;
  try { return JSON.stringify(value); } catch { return String(value); }
}

export async function invoke(cmd, args = {}) {
  const h = handler();
  if (!h) throw 'The Vistrel core is not reachable from this page';
  // JSON round trip: channels become {"__channel__": id}, undefined members vanish.
  const wireArgs = JSON.parse(JSON.stringify(args ?? {}));
  let reply;
  try {
    reply = await h.postMessage({ cmd, args: wireArgs });
  } catch (err) {
    throw asErrorText(err);
  }
  reply = parseMaybeJson(reply);
  if (reply && typeof reply === 'object' && Object.prototype.hasOwnProperty.call(reply, 'error')) {
    throw asErrorText(reply.error);
  }
  if (reply && typeof reply === 'object' && Object.prototype.hasOwnProperty.call(reply, 'ok')) {
    return reply.ok === undefined ? null : reply.ok;
  }
  return reply ?? null;
}

export function listen(name, fn) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  const entry = (payload) => fn(payload);
  listeners.get(name).add(entry);
  return () => { listeners.get(name)?.delete(entry); };
}

/** Closing a window from its own page is a shell facility; windows without that grant
 *  are refused and must use their own command instead. */
export function closeCurrentWindow() {
  return invoke('plugin:window|close');
}

export async function openFileDialog(options) {
  const result = await invoke('plugin:dialog|open', { options });
  if (Array.isArray(result)) return result[0] ?? null;
  return typeof result === 'string' && result !== '' ? result : null;
}
