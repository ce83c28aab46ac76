// Browser tests of tesselo serve: the built binary against its embedded camera, driven through
// headless Debian chromium by puppeteer-core. Every test has a time-out; nothing waits on a
// fixed delay.
//   TESSELO_PATH       the tesselo binary (default ../../build/dev/tools/tesselo/tesselo)
//   TESSELO_SCREENSHOT where the gallery's screenshot goes (default ../../build/web/gallery.png)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const tesselo = process.env.TESSELO_PATH || path.join(here, '../../build/dev/tools/tesselo/tesselo');
const screenshot = process.env.TESSELO_SCREENSHOT || path.join(here, '../../build/web/gallery.png');
const limit = { timeout: 30000 };

// A tesselo serve on a free port; resolves once it has printed its address.
function startServer(environment = {}) {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'tesselo-web-'));
  const child = spawn(tesselo, ['serve', '--port', '0'], {
    env: { ...process.env, TESSELO_FAST_CLOCK: '1', XDG_STATE_HOME: state, ...environment },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let printed = '';
    child.on('exit', (code) => reject(new Error(`tesselo serve ended with ${code}`)));
    child.stdout.on('data', (chunk) => {
      printed += chunk;
      const found = printed.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (found) {
        resolve({ child, state, address: found[0], origin: `http://127.0.0.1:${found[1]}`, token: found[2] });
      }
    });
  });
}

async function stopServer(server) {
  const ended = new Promise((resolve) => server.child.once('exit', resolve));
  server.child.kill('SIGINT');
  await ended;
  fs.rmSync(server.state, { recursive: true, force: true });
}

async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tesselo-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  return { browser, profile };
}

async function stopBrowser(held) {
  await held.browser.close();
  fs.rmSync(held.profile, { recursive: true, force: true });
}

async function openGallery(browser, server) {
  const page = await browser.newPage();
  page.setDefaultTimeout(20000);
  await page.setViewport({ width: 1100, height: 800 });
  await page.goto(server.address);
  await page.waitForSelector('#gallery .card img');
  return page;
}

// The bytes of a download once chromium has written all `size` of them (the test's time-out
// bounds the wait).
async function downloaded(file, size) {
  while (!fs.existsSync(file) || fs.statSync(file).size < size) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return fs.readFileSync(file);
}

async function cardNames(page) {
  return page.$$eval('#gallery .card', (cards) => cards.map((c) => c.dataset.name));
}

describe('tesselo serve in a browser', () => {
  let server;
  let held;
  let page;

  before(async () => {
    server = await startServer();
    held = await startBrowser();
    page = await openGallery(held.browser, server);
  });
  after(async () => {
    await stopBrowser(held);
    await stopServer(server);
  });

  test('the gallery shows thumbnails that decode at 80 x 60', limit, async () => {
    await page.waitForFunction(() => [...document.querySelectorAll('#gallery img.thumbnail')]
      .every((img) => img.complete && img.naturalWidth > 0));
    const sizes = await page.$$eval('#gallery img.thumbnail', (imgs) => imgs.map((i) => [i.naturalWidth, i.naturalHeight]));
    assert.ok(sizes.length >= 3);
    for (const size of sizes) assert.deepEqual(size, [80, 60]);
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot, fullPage: true });
  });

  test('a file chosen in the file input is uploaded and appears; its download has the same bytes', limit, async () => {
    const local = path.join(server.state, 'holiday photo.jpeg');
    const bytes = Buffer.from(Array.from({ length: 9000 }, (_, i) => (i * 7) & 255));
    fs.writeFileSync(local, bytes);
    const input = await page.$('#upload-input');
    await input.uploadFile(local);
    await page.waitForSelector('#gallery [data-name$="/HOLIDAYP.JPE"]');
    const name = (await cardNames(page)).find((n) => n.endsWith('/HOLIDAYP.JPE'));

    const downloads = fs.mkdtempSync(path.join(server.state, 'downloads-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click(`#gallery [data-name="${name}"] a`);
    await page.waitForSelector('#download-file');
    await page.click('#download-file');
    const written = await downloaded(path.join(downloads, 'HOLIDAYP.JPE'), bytes.length);
    assert.deepEqual(written, bytes);
    await page.goto(server.address);
    await page.waitForSelector('#gallery .card img');
  });

  test('erase asks first, naming what goes, and the file leaves the gallery', limit, async () => {
    const name = (await cardNames(page)).find((n) => n.endsWith('LUMN0002.JPG'));
    await page.click(`#gallery [data-name="${name}"] input[type=checkbox]`);
    const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
      resolve(dialog.message());
      await dialog.accept();
    }));
    await page.click('#erase');
    assert.match(await asked, /LUMN0002\.JPG/);
    await page.waitForFunction((n) => !document.querySelector(`#gallery [data-name="${n}"]`), {}, name);
  });

  test('a capture shows the new picture without a reload', limit, async () => {
    const before = await cardNames(page);
    await page.click('#capture');
    await page.waitForSelector('#gallery .card.fresh');
    const fresh = await page.$eval('#gallery .card.fresh', (card) => card.dataset.name);
    assert.ok(!before.includes(fresh));
    assert.match(fresh, /LUMN\d{4}\.JPG$/);
  });

  test('a feature changed on the camera panel is kept', limit, async () => {
    await page.goto(`${server.origin}/#/camera`);
    await page.waitForSelector('#features select');
    const id = await page.$eval('#features select', (select) => select.id);
    const choice = await page.$eval(`#${id}`, (select) =>
      [...select.options].find((o) => !o.selected).value);
    await page.select(`#${id}`, choice);
    await page.waitForFunction(() => /set to/.test(document.getElementById('status').textContent));
    await page.reload();
    await page.waitForSelector(`#${id}`);
    assert.equal(await page.$eval(`#${id}`, (select) => select.value), choice);
  });
});

describe('tesselo serve with a slow camera', () => {
  test('a slow download shows its progress and is cancelled', limit, async () => {
    const server = await startServer({ TESSELO_DEVICE_DELAY_MS: '150' });
    const held = await startBrowser();
    try {
      const page = await held.browser.newPage();
      page.setDefaultTimeout(25000);
      await page.goto(`${server.address}#/camera`);
      const outcome = page.evaluate(async () => {
        const response = await fetch('/api/download?file=1:DCIM/100LUMNO/PANO0001.BKS');
        return { status: response.status, body: await response.json() };
      });
      await page.waitForSelector('#transfer:not([hidden])');
      assert.match(await page.$eval('#transfer-text', (t) => t.textContent), /Downloading/);
      await page.click('#cancel');
      const { status, body } = await outcome;
      assert.equal(status, 409);
      assert.equal(body.error.status, -100005);
    } finally {
      await stopBrowser(held);
      await stopServer(server);
    }
  });
});
