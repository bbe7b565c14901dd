// The timing loop of bench/web.sh: the native converter (on disk and on
// tmpfs), the page and the browser's floor, in turn, on the board in folder
// WORK.
//
//   node bench/web_time.mjs CONVERTER WORK ROUNDS USERS
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const project = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(project, 'web/test/package.json'));
const puppeteer = require('puppeteer-core');

const [converter, work, roundsText, usersText] = process.argv.slice(2);
const rounds = Number(roundsText);
const pageDir = path.join(project, 'build/web/page');
const board = path.join(work, 'user.bbs');

// The same board in a folder on tmpfs, where the native converter pays
// no disk: the fairest match for a page whose Users goes to memory or the
// browser's own storage first.
const shm = fs.mkdtempSync('/dev/shm/t2w-bench-web-');
fs.copyFileSync(board, path.join(shm, 'user.bbs'));

function nativeRun(dir = work) {
  fs.rmSync(path.join(dir, 'Users'), { force: true });
  const t0 = process.hrtime.bigint();
  const r = spawnSync('sh', ['-c', `exec '${converter}' >/dev/null`], { cwd: dir });
  const t1 = process.hrtime.bigint();
  if (r.status !== 0) {
    throw new Error(`the converter failed: ${r.stderr}`);
  }
  return Number(t1 - t0) / 1e9;
}

const server = http.createServer((request, response) => {
  const name = request.url === '/' ? 'index.html' : request.url.slice(1);
  if (name === 'floor.html') {
    // The browser's floor: a page that does nothing but offer a Blob.
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!DOCTYPE html><html lang="en"><meta charset="utf-8"><title>floor</title>' +
                 '<a id="floor" download="Floor">Floor</a></html>');
    return;
  }
  const file = path.join(pageDir, path.basename(name));
  if (!fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  const type = name.endsWith('.html') ? 'text/html' : name.endsWith('.css') ? 'text/css'
                                                                            : 'text/javascript';
  response.writeHead(200, { 'content-type': type });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: process.env.T2W_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: asRoot ? ['--no-sandbox'] : [],
});
const page = await browser.newPage();
const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
const cdp = await page.createCDPSession();
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await page.waitForSelector('body[data-ready=worker]');
const usersBytes = Number(usersText) * 1266;
const floorPage = await browser.newPage();
await floorPage.goto(`http://127.0.0.1:${server.address().port}/floor.html`);

// What any page pays to save a file of Users' size: from the click on a
// link to a ready Blob of that size (made before the clock starts) until
// the file is whole in the download folder.
async function floorRun() {
  const saved = path.join(downloads, 'Floor');
  fs.rmSync(saved, { force: true });
  // A page in the background is throttled: each is brought forward for
  // its own run.
  await floorPage.bringToFront();
  await floorPage.evaluate((size) => {
    const link = document.getElementById('floor');
    if (link.href) {
      URL.revokeObjectURL(link.href);
    }
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 4096) {
      bytes[i] = i % 251;
    }
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  }, usersBytes);
  const t0 = process.hrtime.bigint();
  await floorPage.click('#floor');
  while (!(fs.existsSync(saved) && fs.statSync(saved).size === usersBytes)) {
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// From choosing the file until Users is saved in the download folder and
// every view (report, findings, chart, table) is drawn, on this process's
// clock; the link is clicked as soon as it is offered, as an operator
// would.  Also the page's own marks: the file chosen, the users converted
// (Users complete in the private storage), the views drawn.
async function pageRun() {
  const saved = path.join(downloads, 'Users');
  fs.rmSync(saved, { force: true });
  await page.bringToFront();
  await page.evaluate(() => {
    document.getElementById('source').value = '';
    document.body.dataset.state = 'idle';
    performance.clearMarks();
  });
  const input = await page.$('input#source');
  const t0 = process.hrtime.bigint();
  await input.uploadFile(board);
  await page.waitForSelector('a#download-users[href]', { timeout: 120000 });
  const offered = process.hrtime.bigint();
  await page.click('a#download-users');
  let savedAt = 0n;
  let shownAt = 0n;
  while (savedAt === 0n || shownAt === 0n) {
    if (savedAt === 0n && fs.existsSync(saved) && fs.statSync(saved).size === usersBytes) {
      savedAt = process.hrtime.bigint();
    }
    if (shownAt === 0n && (await page.$('body[data-state=done]'))) {
      shownAt = process.hrtime.bigint();
    }
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  const marks = await page.evaluate(() => Object.fromEntries(
    performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])));
  const seconds = (t) => Number(t - t0) / 1e9;
  const end = savedAt > shownAt ? savedAt : shownAt;
  return {
    total: seconds(end),
    offered: seconds(offered),
    saved: seconds(savedAt),
    convert: (marks['t2w-converted'] - marks['t2w-chosen']) / 1000,
    views: (marks['t2w-shown'] - marks['t2w-converted']) / 1000,
  };
}

nativeRun();
nativeRun(shm);
await pageRun();
await floorRun();
const native = [];
const nativeShm = [];
const web = [];
const floor = [];
const ratios = [];
const overFloor = [];
const offerOverShm = [];
for (let i = 0; i < rounds; ++i) {
  native.push(nativeRun());
  nativeShm.push(nativeRun(shm));
  web.push(await pageRun());
  floor.push(await floorRun());
  ratios.push(web[i].total / native[i]);
  overFloor.push(web[i].saved / (floor[i] + web[i].offered));
  offerOverShm.push(web[i].offered / nativeShm[i]);
}
await browser.close();
server.close();
fs.rmSync(shm, { recursive: true, force: true });

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  const m = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return `${m.toFixed(3)} (${v[0].toFixed(3)}-${v[v.length - 1].toFixed(3)})`;
};
const part = (key) => median(web.map((w) => w[key]));
console.log('# wall seconds, median (min-max)');
console.log(`native converter  ${median(native)}  process start to exit: Users written and renamed`);
console.log(`web page          ${part('total')}  file chosen to Users saved and views drawn`);
console.log(`native on tmpfs   ${median(nativeShm)}  the same, the folder on tmpfs`);
console.log(`browser's floor   ${median(floor)}  a ready Blob of Users' size: click to file saved`);
console.log(`ratio page/native ${median(ratios)}`);
console.log(`ratio saved/(floor+offer)    ${median(overFloor)}  Users saved, against the floor ` +
            'plus the time to the offer');
console.log(`ratio offer/native on tmpfs  ${median(offerOverShm)}  Download Users offered, ` +
            'against the native run on tmpfs');
console.log('# where the page\'s time goes (page\'s marks, and this clock from the file chosen)');
console.log(`  read and convert, Users in private storage  ${part('convert')}`);
console.log(`  report, findings, chart and table drawn     ${part('views')}`);
console.log(`  Download Users offered at                   ${part('offered')}`);
console.log(`  Users saved in the download folder at       ${part('saved')}`);
