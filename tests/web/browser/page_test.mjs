// The web page in headless Chromium (Debian's chromium, driven by puppeteer-core): each case of the
// table packed through the page downloads the native sfxrun-pack's bytes; a damaged container
// dropped on it is reported as damaged and a sound one as sound; after loading, the page makes no
// network request. Screenshots of the page in both languages go to SHOTS when given.
// Usage: node page_test.mjs SITE NATIVE_PACK WORKDIR [SHOTS]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { fakePe } from '../fake_pe.mjs';

const [site, nativePack, work, shots] = process.argv.slice(2).map((p) => p && path.resolve(p));
let failures = 0;
const check = (name, ok, detail = '') => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures++;
};

fs.rmSync(work, { recursive: true, force: true });
const input = path.join(work, 'in');
const downloads = path.join(work, 'downloads');
fs.mkdirSync(input, { recursive: true });
fs.mkdirSync(downloads);
const file = (name, data, stamp) => {
  const p = path.join(input, name);
  fs.writeFileSync(p, data);
  fs.utimesSync(p, stamp, stamp);
  return p;
};
const readme = file('Readme.txt', 'a line of text that compresses well\n'.repeat(2000), 1700000000);
const noise = file('noise.bin', Buffer.from(Array.from({ length: 40000 }, (_, i) => ((i * 2654435761) >>> 13) & 255)), 1700000050);
const setup = file('setup.exe', fakePe(0x14C, fs.readFileSync(process.execPath).subarray(0, 200000)), 1700000100);
const setup64 = file('setup64.exe', fakePe(0x8664, fs.readFileSync(process.execPath).subarray(0, 200000)), 1700000100);
const hyouji = file('表示.txt', 'ひょうじ\n', 1700000150);
const kidou = file('起動.exe', fakePe(0x14C, fs.readFileSync(process.execPath).subarray(0, 150000)), 1700000200);
const script = file('run.sh', '#!/bin/sh\necho ran\n', 1700000250);
const icon = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../resources/icon/stub-256.png');

// name, files, page options, the command line's options for the same container.
const CASES = [
  { name: 'win32', files: [readme, noise, setup], target: 'windows', args: ['--windows'] },
  { name: 'win32-stored', files: [readme, noise, setup], target: 'windows', store: true, args: ['--windows', '--store'] },
  { name: 'win64', files: [readme, setup64], target: 'windows64', args: ['--windows64'] },
  { name: 'posix', files: [readme, script], target: 'posix', args: [] },
  { name: 'chosen-by-program', files: [readme, setup64], target: 'auto', args: [] },
  { name: 'japanese-932', files: [hyouji, readme, kidou], target: 'windows', codePage: '932', args: ['--windows', '--codepage=932'] },
  {
    name: 'icon-and-strings', files: [readme, setup64], target: 'windows64', icon, strings: { ProductName: 'テスト製品', CompanyName: 'sfxrun' },
    args: ['--windows64', `--icon=${icon}`, '--version-string=ProductName=テスト製品', '--version-string=CompanyName=sfxrun'],
  },
  { name: 'program-marked', files: [setup, readme], target: 'windows', program: 'setup.exe', args: ['--windows', '--program=setup.exe'] },
];

// A static server for the page's folder.
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
  const p = path.join(site, name);
  if (!p.startsWith(site) || !fs.existsSync(p) || !fs.statSync(p).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': TYPES[path.extname(p)] || 'application/octet-stream' }).end(fs.readFileSync(p));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const profile = fs.mkdtempSync(path.join(work, 'profile-'));
const browser = await puppeteer.launch({
  executablePath: process.env.SFXRUN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`],
});
const cdp = await browser.target().createCDPSession();
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
const completed = new Map();
cdp.on('Browser.downloadWillBegin', (e) => completed.set(e.guid, { name: e.suggestedFilename, done: false }));
cdp.on('Browser.downloadProgress', (e) => {
  if (e.state === 'completed' && completed.has(e.guid)) completed.get(e.guid).done = true;
});
const downloaded = async (name) => {
  for (let i = 0; i < 600; i++) {
    if ([...completed.values()].some((d) => d.name === name && d.done)) return fs.readFileSync(path.join(downloads, name));
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
};

const page = await browser.newPage();
const lateRequests = [];
let loaded = false;
page.on('request', (request) => {
  if (loaded && /^(https?|wss?|ftp):/.test(request.url())) lateRequests.push(request.url());
});
page.on('pageerror', (error) => check('no script error on the page', false, error.message));

async function open(language) {
  loaded = false;
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === '1', { timeout: 30000 });
  loaded = true;
  if (language) await page.click(`#lang-${language}`);
}

async function packOnPage(c, output) {
  const chooser = await page.$('#files');
  await chooser.uploadFile(...c.files);
  await page.select('#target', c.target);
  if (c.store) await page.click('#store');
  await page.select('#codepage', c.codePage || '');
  if (c.icon) await (await page.$('#icon')).uploadFile(c.icon);
  for (const [key, value] of Object.entries(c.strings || {})) await page.type(`#v-${key}`, value);
  if (c.program) {
    const index = c.files.findIndex((f) => path.basename(f) === c.program);
    await page.click(`#members tbody tr:nth-child(${index + 1}) input[type=radio]`);
  }
  await page.$eval('#output', (element, value) => { element.value = value; }, output);
  await page.click('#pack-button');
  await page.waitForFunction(() => document.body.dataset.packed || document.body.dataset.failed, { timeout: 60000 });
}

const started = Date.now();
for (const c of CASES) {
  await open();
  const output = `${c.name}.exe`;
  await packOnPage(c, output);
  const failed = await page.evaluate(() => document.body.dataset.failed ? document.getElementById('pack-messages').textContent : null);
  const bytes = failed === null ? await downloaded(output) : null;
  const nativeOut = path.join(work, `${c.name}.native.exe`);
  const native = spawnSync(nativePack, ['-q', ...c.args, '-o', nativeOut, ...c.files], { encoding: 'utf8' });
  check(`${c.name}: the download is the native program's container`,
    bytes !== null && native.status === 0 && Buffer.compare(bytes, fs.readFileSync(nativeOut)) === 0,
    failed || native.stderr || (bytes ? `${bytes.length} bytes against ${fs.statSync(nativeOut).size}` : 'no download'));
}

// A container dropped to be checked: sound, then damaged (a member said to lie past the end).
const sound = fs.readFileSync(path.join(work, 'win32.native.exe'));
const damaged = Buffer.from(sound);
damaged.writeInt32LE(0x7ffffff0, damaged.length - 264 - 536 + 520);
fs.writeFileSync(path.join(work, 'sound.exe'), sound);
fs.writeFileSync(path.join(work, 'damaged.exe'), damaged);
for (const [name, want] of [['sound.exe', 'runs'], ['damaged.exe', 'damaged']]) {
  await open();
  await (await page.$('#container')).uploadFile(path.join(work, name));
  await page.waitForFunction(() => document.body.dataset.checked, { timeout: 30000 });
  const state = await page.evaluate(() => [document.body.dataset.checked, document.getElementById('check-list').textContent]);
  check(`check ${name}: reported as ${want}`, state[0] === want && /stub/.test(state[1]), state.join(' / '));
}

// The page in each language, with members, options and a finished pack on it.
for (const language of ['ja', 'en']) {
  await open(language);
  await page.setViewport({ width: 1000, height: 900 });
  await packOnPage(CASES.find((c) => c.name === 'japanese-932'), language === 'ja' ? 'セットアップ.exe' : 'setup.exe');
  await (await page.$('#icon')).uploadFile(icon);
  const text = await page.$eval('#pack-button', (b) => b.textContent);
  check(`${language}: the page speaks ${language}`, text === (language === 'ja' ? '作成' : 'Pack'), text);
  if (shots) await page.screenshot({ path: path.join(shots, `web-${language}.png`), fullPage: true });
}

check('no network request after the page loaded', lateRequests.length === 0, lateRequests.join(' '));
console.log(`browser cases took ${((Date.now() - started) / 1000).toFixed(1)} s`);
await browser.close();
server.close();
console.log(`${failures} failure(s)`);
process.exit(failures === 0 ? 0 : 1);
