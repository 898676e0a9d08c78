// Drives Debian's chromium, headless, with the unpacked Zorvane extension:
// opens each page and calls zorvaneCapture(tabId) in the extension's service
// worker over the DevTools protocol. Prints one JSON array to stdout, one
// entry per page: {page, answer} or {page, error}.
//
//   node chromiumcapture.mjs CONFIG.json
// CONFIG: {modules, chromium, extension, userDataDir, extensionId, pages: [...],
//          waitFor: an expression each page must make true before its capture}
// A page is its address, or {url, frame}: then the capture is of the page's
// frame whose address (as the browser reports it) ends with frame, as when
// the menu is opened inside that frame.
import { spawn } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const require = createRequire(path.join(config.modules, 'noop.js'));
const puppeteer = require('puppeteer-core');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function devToolsAddress(userDataDir, browser) {
  const file = path.join(userDataDir, 'DevToolsActivePort');
  for (let i = 0; i < 300; i++) {
    if (browser.exitCode !== null)
      throw new Error(`chromium ended with ${browser.exitCode}`);
    if (existsSync(file)) {
      const [port] = readFileSync(file, 'utf8').split('\n');
      if (port)
        return `http://127.0.0.1:${port}`;
    }
    await sleep(100);
  }
  throw new Error('chromium did not open its DevTools port');
}

const browserProcess = spawn(config.chromium, [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${config.userDataDir}`, '--remote-debugging-port=0',
  `--disable-extensions-except=${config.extension}`, `--load-extension=${config.extension}`,
  'about:blank',
], { stdio: ['ignore', 'ignore', 'inherit'] });

const results = [];
let browser;
try {
  browser = await puppeteer.connect({ browserURL: await devToolsAddress(config.userDataDir, browserProcess),
                                      defaultViewport: null });
  const workerTarget = await browser.waitForTarget(
    (t) => t.type() === 'service_worker' && t.url().startsWith(`chrome-extension://${config.extensionId}/`),
    { timeout: 30000 });
  const worker = await workerTarget.worker();
  for (const page of config.pages) {
    const url = typeof page === 'string' ? page : page.url;
    const frame = typeof page === 'string' ? null : page.frame;
    const tab = await browser.newPage();
    await tab.goto(url, { waitUntil: 'load' });
    if (config.waitFor)
      await tab.waitForFunction(config.waitFor, { timeout: 30000 });
    try {
      const answer = await worker.evaluate(async (url, frame) => {
        const tabs = await chrome.tabs.query({});
        const found = tabs.find((t) => t.url === url);
        if (!found)
          throw new Error(`no tab shows ${url}`);
        if (!frame)
          return globalThis.zorvaneCapture(found.id);
        const frames = await chrome.webNavigation.getAllFrames({ tabId: found.id });
        const inner = frames.find((f) => f.frameId !== 0 && f.url.endsWith(frame));
        if (!inner)
          throw new Error(`no frame of ${url} shows ${frame}`);
        return globalThis.zorvaneCapture(found.id, inner.frameId);
      }, tab.url(), frame);
      results.push({ page, answer });
    } catch (error) {
      results.push({ page, error: String(error.message || error) });
    }
    await tab.close();
  }
} catch (error) {
  results.push({ error: String(error.message || error) });
} finally {
  if (browser)
    await browser.disconnect();
  browserProcess.kill('SIGTERM');
}
process.stdout.write(JSON.stringify(results) + '\n');
