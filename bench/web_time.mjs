// The timing loop of bench/web.sh: the native converter and the page, in
// turn, on the board in folder WORK.
//
//   node bench/web_time.mjs CONVERTER WORK ROUNDS
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const project = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(project, 'web/test/package.json'));
const puppeteer = require('puppeteer-core');

const [converter, work, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const pageDir = path.join(project, 'build/web/page');
const board = path.join(work, 'user.bbs');

function nativeRun() {
  fs.rmSync(path.join(work, 'Users'), { force: true });
  const t0 = process.hrtime.bigint();
  const r = spawnSync('sh', ['-c', `exec '${converter}' >/dev/null`], { cwd: work });
  const t1 = process.hrtime.bigint();
  if (r.status !== 0) {
    throw new Error(`the converter failed: ${r.stderr}`);
  }
  return Number(t1 - t0) / 1e9;
}

const server = http.createServer((request, response) => {
  const name = request.url === '/' ? 'index.html' : request.url.slice(1);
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
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await page.waitForSelector('body[data-ready=worker]');

// From the change event of the file input to the moment Download Users is
// offered, as the page's own clock sees it; the round ends once the page
// has shown everything (done).
async function pageRun() {
  await page.evaluate(() => {
    const input = document.getElementById('source');
    input.value = '';
    document.body.dataset.state = 'idle';
    window.benchStart = 0;
    window.benchReady = 0;
    input.addEventListener('change', () => {
      window.benchStart = performance.now();
    }, { capture: true, once: true });
    const link = document.getElementById('download-users');
    const watch = new MutationObserver(() => {
      if (link.hasAttribute('href')) {
        window.benchReady = performance.now();
        watch.disconnect();
      }
    });
    watch.observe(link, { attributes: true });
  });
  const input = await page.$('input#source');
  await input.uploadFile(board);
  await page.waitForSelector('body[data-state=done] a#download-users[href]', { timeout: 120000 });
  return page.evaluate(() => (window.benchReady - window.benchStart) / 1000);
}

nativeRun();
await pageRun();
const native = [];
const web = [];
const ratios = [];
for (let i = 0; i < rounds; ++i) {
  native.push(nativeRun());
  web.push(await pageRun());
  ratios.push(web[i] / native[i]);
}
await browser.close();
server.close();

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  const m = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return `${m.toFixed(3)} (${v[0].toFixed(3)}-${v[v.length - 1].toFixed(3)})`;
};
console.log('# wall seconds, median (min-max)');
console.log(`native converter  ${median(native)}`);
console.log(`web page          ${median(web)}`);
console.log(`ratio page/native ${median(ratios)}`);
