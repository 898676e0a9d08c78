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
// address of the captured document and which frame it is), under "page" what
// the page's own world says. The host takes the address from "browser" and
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
  return { browser: { url: before, frameId }, page };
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
