// The extension's background: the page context-menu entry and the toolbar
// action both send the tab's page to Zorvane's native host, which opens the
// Zorvane window on it.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST_NAME = 'org.zorvane.host';
const MENU_ID = 'zorvane-capture';
const MENU_TITLE = 'Zorvane下载Flash';

// Runs in the page's own world (where the recorder keeps the originals of
// replaced movies): the top-level page's address, title, <base href> and the
// markup of its OBJECT/EMBED elements in document order. An element inside
// another one travels inside its parent's markup.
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

async function readPage(tabId) {
  let results;
  try {
    results = await api.scripting.executeScript({
      target: { tabId, frameIds: [0] },
      world: 'MAIN',
      func: collectPage,
    });
  } catch (error) {
    throw new Error(`Zorvane cannot read this page: ${error.message}`);
  }
  const page = results && results[0] && results[0].result;
  if (!page || typeof page.url !== 'string')
    throw new Error('Zorvane cannot read this page: the page gave no answer');
  return page;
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

// Sends the tab's top-level page to the host. Resolves to the host's answer
// ({ok: true, rows: N}) once the Zorvane window lists the page's movies;
// rejects with an Error that says what went wrong.
globalThis.zorvaneCapture = async function zorvaneCapture(tabId) {
  if (!Number.isInteger(tabId))
    throw new Error('zorvaneCapture needs the id of a tab');
  const page = await readPage(tabId);
  return askHost(page);
};

function captureFromUi(tab) {
  if (!tab || tab.id === undefined)
    return;
  globalThis.zorvaneCapture(tab.id).catch((error) => console.error(error.message));
}

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({ id: MENU_ID, title: MENU_TITLE, contexts: ['page'] });
});
api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === MENU_ID)
    captureFromUi(tab);
});
api.action.onClicked.addListener(captureFromUi);
