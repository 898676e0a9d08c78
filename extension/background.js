// The extension's background: the page context-menu entry and the toolbar
// action both send the tab's page (or the frame the menu was opened in) to
// Zorvane's native host, which opens the Zorvane window on it.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST_NAME = 'org.zorvane.host';
const MENU_ID = 'zorvane-capture';
const MENU_TITLE = 'Zorvane下载Flash';

// Runs in the page's own world (where the recorder keeps the originals of
// replaced movies), in one frame: what that document says of itself - its
// address, title, <base href> and the markup of its OBJECT/EMBED elements in
// document order. An element inside another one travels inside its parent's
// markup. The page's scripts run in this world too and may have replaced
// anything used here, so every part of the answer is the page's word only.
function collectPage() {
  const replaced = window.__zvOriginals;
  const originalMarkup = (element) => {
    if (!replaced)
      return element.outerHTML;
    const live = Array.from(element.getElementsByTagName('*'));
    if (!live.some((e) => replaced.has(e)))
      return element.outerHTML;
    const clone = element.cloneNode(true);
    const cloned = Array.from(clone.getElementsByTagName('*'));
    const swaps = [];
    live.forEach((e, i) => {
      const copy = replaced.get(e);
      if (copy)
        swaps.push([cloned[i], copy]);
    });
    for (const [player, copy] of swaps)
      player.replaceWith(copy.cloneNode(true));
    return clone.outerHTML;
  };
  const movies = [];
  let inside = null;
  for (const element of document.getElementsByTagName('*')) {
    if (inside && inside.contains(element))
      continue;
    inside = null;
    const copy = replaced ? replaced.get(element) : undefined;
    const name = element.localName;
    if (copy) {
      movies.push(originalMarkup(copy));
      inside = element;
    } else if (name === 'object' || name === 'embed') {
      movies.push(originalMarkup(element));
      inside = element;
    }
  }
  const base = document.querySelector('base[href]');
  return {
    url: String(document.location.href),
    title: String(document.title),
    baseHref: base ? String(base.getAttribute('href')) : '',
    movies,
  };
}

// The browser's own word on what a frame of the tab shows now (frame 0: the
// tab's page), never the page's.
async function browserAddress(tabId, frameId) {
  let url;
  try {
    if (frameId === 0) {
      url = (await api.tabs.get(tabId)).url;
    } else {
      const frame = await api.webNavigation.getFrame({ tabId, frameId });
      url = frame ? frame.url : undefined;
    }
  } catch (error) {
    throw new Error(`Zorvane cannot read this page: ${error.message}`);
  }
  if (typeof url !== 'string' || url === '')
    throw new Error('Zorvane cannot read this page: the browser does not tell its address');
  return url;
}

// What the page's world answered, if it has the form collectPage gives;
// otherwise null. Shape only: the host checks the content.
function pageAnswer(value) {
  if (!value || typeof value !== 'object')
    return null;
  const { url, title, baseHref, movies } = value;
  if (typeof url !== 'string' || typeof title !== 'string' || typeof baseHref !== 'string'
      || !Array.isArray(movies) || !movies.every((m) => typeof m === 'string'))
    return null;
  return { url, title, baseHref, movies: Array.from(movies) };
}

// The message for the host: under "browser" what the browser says (the
// address of the captured document, which frame it is and the cookies it
// holds for the movies' addresses), under "page" what the page's own world
// says. The host takes the address from "browser" and
// refuses the message when the page claims another one.
async function readPage(tabId, frameId) {
  const before = await browserAddress(tabId, frameId);
  let results;
  try {
    results = await api.scripting.executeScript({
      target: { tabId, frameIds: [frameId] },
      world: 'MAIN',
      func: collectPage,
    });
  } catch (error) {
    throw new Error(`Zorvane cannot read this page: ${error.message}`);
  }
  const page = pageAnswer(results && results[0] && results[0].result);
  if (!page)
    throw new Error('Zorvane cannot read this page: the page gave no answer');
  // The frame may have gone to another document while it was read.
  if (await browserAddress(tabId, frameId) !== before)
    throw new Error('Zorvane cannot read this page: it changed while it was read');
  const cookies = await cookiesFor(movieAddresses(page, before));
  return { browser: { url: before, frameId, cookies }, page };
}

// At most this many addresses are asked for cookies per capture.
const MAX_COOKIE_ADDRESSES = 64;

// The http(s) addresses the movies' markup names in its attributes (src,
// data, a PARAM's value, ...), resolved as the page resolves them: the ones
// a download of its movies may fetch. The markup is the page's word; it only
// chooses which addresses the browser is asked about.
function movieAddresses(page, pageUrl) {
  let base;
  try {
    base = new URL(page.baseHref || pageUrl, pageUrl);
  } catch (error) {
    base = new URL(pageUrl);
  }
  const entities = { amp: '&', quot: '"', apos: "'", lt: '<', gt: '>' };
  const decode = (text) => text.replace(/&(amp|quot|apos|lt|gt);|&#(\d+);|&#x([0-9a-f]+);/gi, (all, name, dec, hex) => {
    if (name)
      return entities[name.toLowerCase()];
    const code = dec ? Number(dec) : parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all;
  });
  const attribute = /\s(?:src|data|value|movie|href)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;
  const addresses = new Set();
  for (const markup of page.movies) {
    for (const match of markup.matchAll(attribute)) {
      const text = decode((match[1] ?? match[2] ?? match[3] ?? '').trim());
      if (text === '')
        continue;
      let address;
      try {
        address = new URL(text, base);
      } catch (error) {
        continue;
      }
      if (address.protocol !== 'http:' && address.protocol !== 'https:')
        continue;
      address.hash = '';
      addresses.add(address.href);
      if (addresses.size >= MAX_COOKIE_ADDRESSES)
        return Array.from(addresses);
    }
  }
  return Array.from(addresses);
}

// The browser's own cookies for each address (cookies.getAll), once each,
// in the form the host takes. Only the browser answers here, never the page.
async function cookiesFor(addresses) {
  const seen = new Map();
  for (const url of addresses) {
    let cookies;
    try {
      cookies = await api.cookies.getAll({ url });
    } catch (error) {
      continue; // an address the browser will not answer for
    }
    for (const c of cookies) {
      const key = `${c.name}\u0000${c.domain}\u0000${c.path}\u0000${c.hostOnly}`;
      if (seen.has(key))
        continue;
      const cookie = { name: c.name, value: c.value, domain: c.domain, hostOnly: c.hostOnly === true,
                       path: c.path || '/', secure: c.secure === true,
                       sameSite: typeof c.sameSite === 'string' ? c.sameSite : 'unspecified' };
      if (!c.session && typeof c.expirationDate === 'number')
        cookie.expirationDate = c.expirationDate;
      seen.set(key, cookie);
    }
  }
  return Array.from(seen.values());
}

async function askHost(message) {
  let answer;
  try {
    answer = await api.runtime.sendNativeMessage(HOST_NAME, message);
  } catch (error) {
    const reason = String((error && error.message) || error);
    // Chromium: "Specified native messaging host not found."; Firefox: "No
    // such native application org.zorvane.host".
    if (/not found|no such native application/i.test(reason))
      throw new Error(`Zorvane is not installed for this browser (run "zorvane-host --register"): ${reason}`);
    throw new Error(`Zorvane's host failed: ${reason}`);
  }
  if (!answer || typeof answer !== 'object')
    throw new Error('Zorvane failed: its host gave no answer');
  if (answer.ok !== true)
    throw new Error(`Zorvane failed: ${answer.error || 'its host gave no reason'}`);
  return answer;
}

// Sends a document of the tab to the host: the tab's page, or with frameId
// the document of that frame. Resolves to the host's answer ({ok: true, rows:
// N}) once the Zorvane window lists the document's movies; rejects with an
// Error that says what went wrong.
globalThis.zorvaneCapture = async function zorvaneCapture(tabId, frameId = 0) {
  if (!Number.isInteger(tabId))
    throw new Error('zorvaneCapture needs the id of a tab');
  if (!Number.isInteger(frameId) || frameId < 0)
    throw new Error('zorvaneCapture needs the id of a frame');
  return askHost(await readPage(tabId, frameId));
};

function captureFromUi(tab, frameId = 0) {
  if (!tab || tab.id === undefined)
    return;
  globalThis.zorvaneCapture(tab.id, frameId).catch((error) => console.error(error.message));
}

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({ id: MENU_ID, title: MENU_TITLE, contexts: ['page', 'frame'] });
});
// The menu opened inside a frame captures that frame's document.
api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === MENU_ID)
    captureFromUi(tab, Number.isInteger(info.frameId) ? info.frameId : 0);
});
api.action.onClicked.addListener(captureFromUi);
