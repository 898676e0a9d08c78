// Runs in the page's own world before any of its scripts. A Flash emulator
// (Ruffle's polyfill or extension) takes each Flash OBJECT/EMBED out of the
// DOM: it first creates its own element, then moves the children over and
// finally calls replaceWith. A deep copy of every OBJECT/EMBED is taken when
// such an element is created (before anything is moved) and tied to it on
// replaceWith, so that the capture can send the page's own markup.
(function () {
  'use strict';
  if (window.__zvOriginals)
    return;
  const copies = new WeakMap();
  const replaced = new WeakMap();
  const isPlayerName = (name) => {
    name = String(name).toLowerCase();
    return name.startsWith('ruffle-object') || name.startsWith('ruffle-embed');
  };
  const recordAll = (doc) => {
    for (const element of doc.querySelectorAll('object, embed')) {
      if (!copies.has(element))
        copies.set(element, element.cloneNode(true));
    }
  };
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name) {
    if (isPlayerName(name))
      recordAll(this);
    return createElement.apply(this, arguments);
  };
  const replaceWith = Element.prototype.replaceWith;
  Element.prototype.replaceWith = function () {
    const copy = copies.get(this);
    const next = arguments[0];
    if (copy && arguments.length === 1 && next instanceof Element && isPlayerName(next.localName))
      replaced.set(next, copy);
    return replaceWith.apply(this, arguments);
  };
  Object.defineProperty(window, '__zvOriginals', { value: replaced });
})();
