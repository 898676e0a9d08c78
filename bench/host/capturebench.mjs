// Times zorvaneCapture(tabId) in Debian's chromium, headless, with the
// unpacked extension: what the context-menu entry and the toolbar action run,
// from the call to the host's answer (sent once the Zorvane window lists the
// page). Prints {"ms": [...]} with one figure per run.
//
//   node capturebench.mjs CONFIG.json
// CONFIG: {modules, chromium, extension, userDataDir, extensionId, page, runs}
import { spawn } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const require = createRequire(path.join(config.modules, 'noop.js'));
const puppeteer = require('puppeteer-core');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const browserProcess = spawn(config.chromium, [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${config.userDataDir}`, '--remote-debugging-port=0',
  `--disable-extensions-except=${config.extension}`, `--load-extension=${config.extension}`, 'about:blank',
], { stdio: ['ignore', 'ignore', 'ignore'] });

let browser;
try {
  const portFile = path.join(config.userDataDir, 'DevToolsActivePort');
  for (let i = 0; i < 300 && !existsSync(portFile); i++)
    await sleep(100);
  const [port] = readFileSync(portFile, 'utf8').split('\n');
  browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const target = await browser.waitForTarget(
    (t) => t.type() === 'service_worker' && t.url().startsWith(`chrome-extension://${config.extensionId}/`));
  const worker = await target.worker();
  const tab = await browser.newPage();
  await tab.goto(config.page, { waitUntil: 'load' });
  const ms = [];
  for (let run = 0; run < config.runs; run++) {
    const elapsed = await worker.evaluate(async (url) => {
      const found = (await chrome.tabs.query({})).find((t) => t.url === url);
      const start = performance.now();
      const answer = await globalThis.zorvaneCapture(found.id);
      if (!answer.ok)
        throw new Error('capture failed');
      return performance.now() - start;
    }, tab.url());
    ms.push(elapsed);
  }
  process.stdout.write(JSON.stringify({ ms }) + '\n');
} finally {
  if (browser)
    await browser.disconnect();
  browserProcess.kill('SIGTERM');
}
