// Installs the Firefox build of the Zorvane extension into Debian's
// firefox-esr, headless, over WebDriver BiDi, opens a page and reports what
// the extension's page recorder sees there. Prints one JSON object:
// {id, recorder, originals: [outerHTML of the element each player replaced]}.
//
//   node firefoxload.mjs CONFIG.json
// CONFIG: {modules, firefox, extension, page, waitFor}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const require = createRequire(path.join(config.modules, 'noop.js'));
const puppeteer = require('puppeteer-core');

const browser = await puppeteer.launch({ browser: 'firefox', executablePath: config.firefox, headless: true });
const result = {};
try {
  result.id = await browser.installExtension(config.extension);
  const tab = await browser.newPage();
  await tab.goto(config.page, { waitUntil: 'load' });
  if (config.waitFor)
    await tab.waitForFunction(config.waitFor, { timeout: 30000 });
  result.recorder = await tab.evaluate(() => typeof window.__zvOriginals);
  result.originals = await tab.evaluate(() => Array.from(document.querySelectorAll('ruffle-object, ruffle-embed'))
    .map((player) => { const copy = window.__zvOriginals.get(player); return copy ? copy.outerHTML : null; }));
} catch (error) {
  result.error = String(error.message || error);
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(result) + '\n');
