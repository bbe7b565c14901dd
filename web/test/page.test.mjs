// Drives the web page in Debian's Chromium (or Firefox ESR), opened from
// disk and from a static server on 127.0.0.1, and checks what it shows and
// hands back against the POSIX programs run on the same boards.
//
//   T2W_PAGE_DIR      the built page (default build/web/page)
//   T2W_NATIVE_BUILD  the POSIX build with the programs and tolvar-fixture
//                     (default build/default)
//   T2W_CHROMIUM      the browser (default /usr/bin/chromium)
//   T2W_BROWSER       firefox: Firefox ESR over WebDriver BiDi instead
//   T2W_FIREFOX       that browser (default /usr/bin/firefox-esr)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const project = path.resolve(here, '../..');
const pageDir = path.resolve(process.env.T2W_PAGE_DIR || path.join(project, 'build/web/page'));
const nativeBuild = path.resolve(process.env.T2W_NATIVE_BUILD || path.join(project, 'build/default'));
const converter = path.join(nativeBuild, 'programs/tolvar2wendrith');
const usersDump = path.join(nativeBuild, 'programs/users-dump');
const fixture = path.join(nativeBuild, 'tests/fixture/tolvar-fixture');
const chromium = process.env.T2W_CHROMIUM || '/usr/bin/chromium';
const firefox = process.env.T2W_BROWSER === 'firefox';
const screenshot = path.join(path.dirname(pageDir), 'screenshot.png');
const pageFiles = ['index.html', 'style.css', 'converter.js', 'engine.js', 'run.js', 'result.js',
                   'chart.js', 'table.js', 'page.js', 'worker.js'];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 't2w-page-'));

function run(program, args, cwd) {
  const r = spawnSync(program, args, { cwd, maxBuffer: 1 << 30 });
  if (r.error) {
    throw r.error;
  }
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString('latin1') };
}

// A board as a file of its own folder, named user.bbs.
let boards = 0;
function board(bytes) {
  const dir = path.join(scratch, `board-${++boards}`);
  fs.mkdirSync(dir);
  const file = path.join(dir, 'user.bbs');
  fs.writeFileSync(file, bytes);
  return file;
}

function fixtureBoard(...args) {
  const r = run(fixture, args);
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// What the POSIX programs make of a board: the converter's standard output,
// standard error, exit status and Users (null where it leaves none or an
// empty one), and users-dump's lint and verify.
function native(file, args = []) {
  const dir = path.join(path.dirname(file), args.length > 0 ? `native${args.join('')}` : 'native');
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(file, path.join(dir, 'user.bbs'));
  const r = run(converter, args, dir);
  const usersPath = path.join(dir, 'Users');
  const users = fs.existsSync(usersPath) && fs.statSync(usersPath).size > 0
    ? fs.readFileSync(usersPath) : null;
  const lint = run(usersDump, ['--lint', '--json', 'user.bbs'], dir);
  const lintText = run(usersDump, ['--lint', 'user.bbs'], dir);
  return { ...r, users, usersPath, dir, lint, lintText };
}

// A deterministic run of "random" bytes.
function noise(size, seed) {
  const out = Buffer.alloc(size);
  let x = seed >>> 0;
  for (let i = 0; i < size; ++i) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

// The page's words for a run of the program that ended `status`: its lines
// on standard error, where it failed without the closing clause about the
// Users of its folder (the page has none), and the page's own words for
// what became of its output.
const nothingSaved = 'This page saved nothing and created no file.';
function pageWords(stderr, status) {
  const lines = stderr.split('\n').filter((l) => l !== '');
  if (status === 0) {
    return lines;
  }
  // The page gives the program's reason without its words for the folder's
  // Users and the remedy typed there, which follow them.
  const folderWords = /; (Users is left as it was|an empty Users was created, where there was none|no Users was created \(a real run would have left an empty one\)).*$/;
  return [...lines.map((l) => l.replace(folderWords, '')), nothingSaved];
}

const consoleLines = (bytes) => bytes.toString('latin1').split('\r\r\n').slice(0, -1).join('\n');

let browser;
let server;
let serverRequests = [];
let origin;

before(async () => {
  for (const file of [converter, usersDump, fixture, path.join(pageDir, 'index.html')]) {
    assert.ok(fs.existsSync(file), `${file} is missing: build the default and web presets first`);
  }
  server = http.createServer((request, response) => {
    serverRequests.push(request.url);
    const name = request.url === '/' ? 'index.html' : decodeURIComponent(request.url.slice(1));
    if (!pageFiles.includes(name)) {
      response.writeHead(404).end();
      return;
    }
    const type = name.endsWith('.html') ? 'text/html' : name.endsWith('.css') ? 'text/css'
                                                                                : 'text/javascript';
    response.writeHead(200, { 'content-type': `${type}; charset=utf-8` });
    response.end(fs.readFileSync(path.join(pageDir, name)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  browser = await puppeteer.launch(firefox
    ? { browser: 'firefox', executablePath: process.env.T2W_FIREFOX || '/usr/bin/firefox-esr',
        headless: true }
    : { executablePath: chromium, headless: true, args: asRoot ? ['--no-sandbox'] : [] });
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A page with its requests and console errors recorded, and downloads
// going to a folder of its own.
async function openPage(where, { downloads = true } = {}) {
  const record = { requests: [], errors: [], downloads: path.join(scratch, `downloads-${++boards}`) };
  fs.mkdirSync(record.downloads);
  // WebDriver BiDi sets the download folder for a browser context.
  const page = firefox
    ? await (await browser.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: record.downloads } })).newPage()
    : await browser.newPage();
  page.on('request', (r) => record.requests.push(r.url()));
  page.on('console', (m) => {
    if (m.type() === 'error') {
      record.errors.push(m.text());
    }
  });
  page.on('pageerror', (e) => record.errors.push(e.message));
  // The download folder is the browser's: one page at a time has it.
  if (downloads && !firefox) {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: record.downloads });
  }
  await page.setViewport({ width: 1200, height: 900 });
  const url = where === 'file' ? pathToFileURL(path.join(pageDir, 'index.html')).href
                               : `${origin}/index.html`;
  await page.goto(url);
  await page.waitForSelector('body[data-ready]');
  page.record = record;
  page.where = where;
  return page;
}

async function finished(page, also = 'error') {
  await page.waitForSelector(`body[data-state=done], body[data-state=${also}]`, { timeout: 120000 });
  return page.$eval('body', (b) => b.dataset.state);
}

async function choose(page, source, users = null) {
  // The source is chosen last, so that one run takes both files.
  await page.$eval('input#source', (e) => {
    e.value = '';
  });
  await page.$eval('input#users', (e) => {
    e.value = '';
  });
  await page.evaluate(() => {
    document.body.dataset.state = 'idle';
  });
  if (users) {
    const input = await page.$('input#users');
    await input.uploadFile(users);
  }
  const input = await page.$('input#source');
  await input.uploadFile(source);
  return finished(page);
}

// Clicks a download link and returns the bytes saved.
async function download(page, selector, name) {
  const target = path.join(page.record.downloads, name);
  fs.rmSync(target, { force: true });
  await page.click(selector);
  for (let i = 0; i < 1200; ++i) {
    // Firefox makes the file empty at once and writes the bytes to a .part
    // file it renames at the end.
    if (fs.existsSync(target) && !fs.existsSync(`${target}.crdownload`) &&
        !fs.existsSync(`${target}.part`) && (!firefox || fs.statSync(target).size > 0)) {
      const size = fs.statSync(target).size;
      await new Promise((r) => setTimeout(r, 50));
      if (fs.statSync(target).size === size) {
        return fs.readFileSync(target);
      }
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${selector} saved nothing`);
}

// On screen: laid out and not hidden by any rule, whatever its attributes.
const shown = (page, selector) => page.$eval(selector, (e) => e.checkVisibility());
const texts = (page, selector) => page.$$eval(selector, (list) => list.map((e) => e.textContent));

// What axe-core finds wrong on the page as it stands.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.evaluate(fs.readFileSync(path.join(here, 'node_modules/axe-core/axe.min.js'), 'utf8'));
  }
  // No preload: axe would fetch the style sheet itself, which the policy
  // refuses (and logs) from disk.
  const result = await page.evaluate(() => window.axe.run(document, { preload: false }));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`);
}

// Every request is for one of the page's own files.
function onlyOwnFiles(page) {
  const base = page.where === 'file' ? pathToFileURL(pageDir).href + '/' : `${origin}/`;
  for (const url of page.record.requests) {
    // The worker's own starter, a Blob the page made.
    if (page.where === 'http' && url.startsWith(`blob:${origin}/`)) {
      continue;
    }
    // Firefox lists what a data: URL holds (the page's empty icon), which
    // is no request.
    if (firefox && url.startsWith('data:')) {
      continue;
    }
    assert.ok(url.startsWith(base) && pageFiles.includes(url.slice(base.length)),
              `a request for ${url}`);
  }
  assert.deepEqual(page.record.errors, []);
}

// The page's results for a good board, against the programs'.
async function checkConverted(page, file, expected) {
  assert.equal(await page.$eval('#exit-code', (e) => e.textContent), String(expected.status));
  assert.deepEqual(await texts(page, '#messages p'),
                   expected.stderr.split('\n').filter((l) => l !== ''));
  const users = await download(page, 'a#download-users', 'Users');
  assert.ok(users.equals(expected.users), 'the downloaded Users differs from the program\'s');
  const report = await download(page, 'a#download-console', 'report.txt');
  assert.ok(report.equals(expected.stdout), 'the downloaded report differs from standard output');
  const progress = await page.$eval('progress#progress', (p) => [p.value, p.max]);
  assert.equal(progress[0], progress[1]);

  // The findings, in users-dump's words, with their records and kinds.
  const lint = expected.lint.stdout.toString().split('\n').filter((l) => l !== '')
    .map((l) => JSON.parse(l));
  const findings = await page.$$eval('#findings li', (list) =>
    list.map((li) => [Number(li.dataset.record), li.dataset.kind, li.textContent]));
  const lintLines = expected.lintText.stdout.toString().split('\n').filter((l) => l !== '');
  assert.deepEqual(findings, lint.map((f, i) => [f.record, f.finding, lintLines[i]]).slice(0, 100));

  // The table's first page, against users-dump's rows; the chart's counts
  // against the levels in users-dump --json.
  const dump = run(usersDump, ['Users'], expected.dir).stdout.toString().split('\n').slice(1, -1);
  // The page has room for whole names; the dump's table cuts a long one
  // and ends it in the mark '>'.
  const dumpNames = run(usersDump, ['--json', 'Users'], expected.dir).stdout.toString()
    .split('\n').filter((l) => l !== '').map((l) => JSON.parse(l).name);
  const cells = await page.$$eval('#users-table tbody tr', (list) =>
    list.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(cells.map((c) => c[1]), dumpNames.slice(0, 100));
  const squeeze = (s) => s.trim().replace(/ +/g, ' ');
  assert.equal(cells.length, Math.min(100, dump.length));
  cells.forEach((c, i) => {
    const line = squeeze(dump[i]);
    const head = `${c[0]} `;
    const tail = ` ${c.slice(2).join(' ')}`;
    assert.ok(line.startsWith(head) && line.endsWith(tail), `row ${i + 1}: ${c.join(' ')} | ${line}`);
    const name = line.slice(head.length, line.length - tail.length);
    assert.ok(name === squeeze(c[1]) ||
              (name.endsWith('>') && squeeze(c[1]).startsWith(name.slice(0, -1))),
              `row ${i + 1}: the name ${c[1]} shows in the dump as ${name}`);
  });
  const levels = new Map();
  for (const line of run(usersDump, ['--json', 'Users'], expected.dir).stdout.toString()
    .split('\n').filter((l) => l !== '')) {
    const level = JSON.parse(line).access_level ?? JSON.parse(line).level;
    levels.set(level, (levels.get(level) || 0) + 1);
  }
  const chart = await page.$$eval('#levels-chart [data-level]', (list) =>
    list.map((g) => [Number(g.dataset.level), Number(g.dataset.count)]));
  assert.deepEqual(chart, [...levels.entries()].sort((a, b) => a[0] - b[0]));
}

for (const where of ['file', 'http']) {
  describe(`the page from ${where === 'file' ? 'disk' : 'a static server'}`, () => {
    let page;
    before(async () => {
      page = await openPage(where);
    });
    after(async () => {
      onlyOwnFiles(page);
      if (where === 'http') {
        for (const url of serverRequests) {
          assert.ok(pageFiles.includes(url.slice(1)), `the server was asked for ${url}`);
        }
      }
      await page.close();
    });

    test('runs where it should: a worker over http, the page itself from disk', async () => {
      assert.equal(await page.$eval('body', (b) => b.dataset.ready),
                   where === 'file' ? 'page' : 'worker');
    });

    test('converts the example board to the program\'s bytes', async () => {
      const file = path.join(project, 'examples/user.bbs');
      const expected = native(board(fs.readFileSync(file)));
      assert.equal(await choose(page, file), 'done');
      await checkConverted(page, file, expected);
      assert.equal(await page.$eval('#console', (e) => e.textContent), consoleLines(expected.stdout));
      if (where === 'file') {
        await page.setViewport({ width: 1200, height: 1800 });
        await page.screenshot({ path: screenshot, fullPage: true });
        await page.setViewport({ width: 1200, height: 900 });
      }
    });

    test('has no accessibility violation', async () => {
      assert.deepEqual(await axeViolations(page), []);
    });

    test('sorts by a heading clicked or chosen by keyboard', async () => {
      const levels = () => page.$$eval('#users-table tbody tr', (list) =>
        list.map((tr) => Number(tr.cells[3].textContent)));
      await page.click('#users-table thead th:nth-child(4) button');
      await page.waitForSelector('#users-table th[aria-sort=ascending]');
      assert.deepEqual(await levels(), [5, 10, 10, 30, 60, 100]);
      // Keys go to the tab in front only, and in Firefox a download takes
      // the focus from it; a tab opened and closed gives it back.
      if (firefox) {
        await (await page.browserContext().newPage()).close();
        await page.bringToFront();
      }
      await page.focus('#users-table thead th:nth-child(4) button');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#users-table th[aria-sort=descending]');
      assert.deepEqual(await levels(), [100, 60, 30, 10, 10, 5]);
    });

    test('converts generated boards of several record lengths', async () => {
      for (const [count, unit] of [[1500, 10], [300, 13], [40, 255], [25, 9]]) {
        const file = board(fixtureBoard(String(count), String(unit)));
        const expected = native(file);
        assert.equal(await choose(page, file), 'done');
        await checkConverted(page, file, expected);
      }
    });

    test('verify: the right Users is the same, a tampered one differs at its record and offset',
         async () => {
           const file = board(fixtureBoard('50', '12'));
           const expected = native(file);
           assert.equal(await choose(page, file, expected.usersPath), 'done');
           const right = run(usersDump, ['--verify', 'user.bbs', 'Users'], expected.dir);
           assert.equal(await page.$eval('#verify-result', (e) => e.dataset.status), 'same');
           assert.equal(await page.$eval('#verify-result', (e) => e.textContent + '\n'),
                        right.stdout.toString());

           const tampered = Buffer.from(expected.users);
           tampered[2 * 1266 + 566] ^= 0x01;  // record 3, its access level
           const tamperedPath = path.join(expected.dir, 'Users.tampered');
           fs.writeFileSync(tamperedPath, tampered);
           assert.equal(await choose(page, file, tamperedPath), 'done');
           const wrong = run(usersDump, ['--verify', 'user.bbs', 'Users.tampered'], expected.dir);
           assert.equal(wrong.status, 1);
           const text = await page.$eval('#verify-result', (e) => e.textContent);
           assert.equal(await page.$eval('#verify-result', (e) => e.dataset.status), 'different');
           assert.match(text, /^record 3, .*: first difference at offset 566, in access_level: \d+ expected, \d+ found$/m);
           assert.equal(text + '\n', wrong.stdout.toString().replaceAll('Users.tampered', 'Users'));
         });

    test('with a Users checked: no accessibility violation, and at phone and desktop size the ' +
         'page is as wide as the screen', async () => {
      const file = path.join(project, 'examples/user.bbs');
      const expected = native(board(fs.readFileSync(file)));
      assert.equal(await choose(page, file, expected.usersPath), 'done');
      assert.equal(await shown(page, '#verify-result'), true);
      for (const [width, height] of [[320, 640], [390, 844], [1200, 900]]) {
        await page.setViewport({ width, height });
        assert.deepEqual(await axeViolations(page), [], `${width} px`);
        // The width the page may use: the window's, less a scroll bar
        // where the engine draws one beside the page (Firefox does).
        const [scrollWidth, clientWidth, pagerRight] = await page.evaluate(() => [
          document.documentElement.scrollWidth, document.documentElement.clientWidth,
          document.getElementById('page-number').getBoundingClientRect().right]);
        assert.ok(clientWidth <= width && clientWidth >= width - 20, `${width} px: ${clientWidth}`);
        assert.equal(scrollWidth, clientWidth, `${width} px: the page scrolls sideways`);
        assert.ok(pagerRight <= clientWidth, `${width} px: the pager runs off at ${pagerRight}`);
        if (where === 'file') {
          await page.screenshot({ path: screenshot.replace(/\.png$/, `-${width}.png`), fullPage: true });
        }
      }
    });

    test('shows the names through the chosen code page', async () => {
      const bytes = fs.readFileSync(path.join(project, 'examples/user.bbs'));
      bytes[0] = 0x82;  // the first letter of the first name
      const file = board(bytes);
      native(file);
      assert.equal(await choose(page, file), 'done');
      const firstName = () => page.$eval('#users-table tbody tr td:nth-child(2)', (td) => td.textContent);
      const cp437 = run(usersDump, ['--charset', 'CP437', 'Users'], path.join(path.dirname(file), 'native'));
      assert.match(cp437.stdout.toString(), /éysop Sam/);
      assert.equal(await firstName(), 'éysop Sam');
      await page.select('#code-page', String(await page.$$eval('#code-page option', (o) =>
        o.findIndex((e) => e.textContent === 'CP866'))));
      await page.waitForFunction(() =>
        document.querySelector('#users-table tbody tr td:nth-child(2)').textContent !== 'éysop Sam');
      assert.equal(await firstName(), 'Вysop Sam');
      assert.match(await page.$eval('#console', (e) => e.textContent), /Converting user = Вysop Sam/);
      await page.select('#code-page', '0');
      // Every code page on the list can be chosen: each shows the first name.
      const offered = await page.$$eval('#code-page option', (o) => o.map((e) => e.value));
      assert.ok(offered.length >= 7, offered.join());
      for (const value of offered) {
        const rows = await page.evaluate((v) => current.client.call('rows', 0, 1, Number(v)), value);
        assert.match(JSON.stringify(rows), /ysop Sam/, `code page ${value}`);
      }
    });

    test('bad input gets the programs\' messages and nothing to download where they write nothing',
         async () => {
           const seeds = path.join(scratch, `seeds-${where}`);
           assert.equal(run(fixture, ['--seeds', seeds]).status, 0);
           const example = fs.readFileSync(path.join(project, 'examples/user.bbs'));
           const cases = [
             ['shorter than 162 bytes', fs.readFileSync(path.join(seeds, 'board/hundred-bytes'))],
             ['unit 0', fs.readFileSync(path.join(seeds, 'board/unit-0'))],
             ['no whole record', example.subarray(0, 170)],
             ['a final partial record', fs.readFileSync(path.join(seeds, 'board/three-and-a-half'))],
             ['random bytes', noise(7000, 23)],
             ['random bytes, no record', noise(3000, 7)],
           ];
           for (const [name, bytes] of cases) {
             const file = board(bytes);
             const expected = native(file);
             const state = await choose(page, file);
             assert.equal(state, expected.status === 0 ? 'done' : 'error', name);
             assert.equal(await page.$eval('#exit-code', (e) => e.textContent), String(expected.status), name);
             // The bar at the end: full for a board converted, empty for one refused.
             assert.deepEqual(await page.$eval('progress#progress', (p) => [p.value, p.max]),
                              expected.status === 0 ? [1, 1] : [0, 1], name);
             assert.deepEqual(await texts(page, '#messages p'),
                              pageWords(expected.stderr, expected.status), name);
             // Names of random bytes show escaped, as on a terminal; the
             // report's bytes are checked below.
             const lines = (await page.$eval('#console', (e) => e.textContent)).split('\n');
             const nativeLines = consoleLines(expected.stdout).split('\n');
             assert.deepEqual(lines.slice(0, 2), nativeLines.slice(0, 2), name);
             const report = await download(page, 'a#download-console', 'report.txt');
             assert.ok(report.equals(expected.stdout), name);
             if (expected.status === 0) {
               const users = await download(page, 'a#download-users', 'Users');
               assert.ok(users.equals(expected.users), name);
             } else {
               assert.equal(await shown(page, 'a#download-users'), false, name);
             }
           }
           const partial = native(board(cases[3][1]));
           assert.match(partial.stderr, /not converted/);
         });

    test('at first load: no violation, no download on screen, no empty chart or table',
         async () => {
           const fresh = await openPage(where, { downloads: false });
           assert.deepEqual(await axeViolations(fresh), []);
           for (const selector of ['a#download-users', 'a#download-console', '#levels-chart',
                                   '#users-table', '#findings', 'button#cancel']) {
             assert.equal(await shown(fresh, selector), false, selector);
           }
           onlyOwnFiles(fresh);
           await fresh.close();
         });

    test('a refused board offers nothing and shows no chart, table or findings', async () => {
      const example = fs.readFileSync(path.join(project, 'examples/user.bbs'));
      const file = board(example.subarray(0, 170));
      const expected = native(file);
      assert.equal(expected.status, 65);
      assert.equal(await choose(page, file), 'error');
      for (const selector of ['a#download-users', '#levels-chart', '#users-table', '#findings',
                              '#advice', 'button#cancel']) {
        assert.equal(await shown(page, selector), false, selector);
      }
      assert.equal(await shown(page, 'a#download-console'), true);
      assert.deepEqual(await axeViolations(page), []);
    });

    test('a unit of 1 to 8 and a Wendrith Users as user.bbs: the program\'s 65 and words, ' +
         'nothing to download; Convert it anyway gives --force\'s bytes', async () => {
      const example = fs.readFileSync(path.join(project, 'examples/user.bbs'));
      const withByte161 = (bytes, value) => {
        const copy = Buffer.from(bytes);
        copy[161] = value;
        return copy;
      };
      // The example's own Users, with a unit byte that gives it records.
      const usersOfExample = native(board(example)).users;
      const cases = [
        ['unit 1', withByte161(example, 1), /^tolvar2wendrith: user\.bbs: record length unit at offset 161 is 1: /],
        ['unit 8', withByte161(example, 8), /^tolvar2wendrith: user\.bbs: record length unit at offset 161 is 8: /],
        ['a Wendrith Users', withByte161(usersOfExample, 0x41),
         /^tolvar2wendrith: user\.bbs: is a Wendrith Users file \(6 records of 1266 bytes\), .*the two files may be swapped/],
      ];
      for (const [name, bytes, first] of cases) {
        const file = board(bytes);
        const refused = native(file);
        const forced = native(file, ['--force']);
        assert.equal(refused.status, 65, name);
        assert.equal(refused.users, null, name);
        assert.equal(forced.status, 0, name);
        assert.equal(await choose(page, file), 'error', name);
        assert.equal(await page.$eval('#exit-code', (e) => e.textContent), '65', name);
        const said = await texts(page, '#messages p');
        assert.match(said[0], first, name);
        assert.deepEqual(said, [...pageWords(refused.stderr, 65),
          'Convert it anyway converts this file all the same, as the program\'s --force does. ' +
          'Do it only if you are sure it is the board\'s user.bbs.'], name);
        assert.equal(await page.$eval('#console', (e) => e.textContent), consoleLines(refused.stdout),
                     name);
        for (const selector of ['a#download-users', '#advice', '#users-table']) {
          assert.equal(await shown(page, selector), false, `${name}: ${selector}`);
        }
        assert.equal(await shown(page, 'button#force'), true, name);
        assert.deepEqual(await axeViolations(page), [], name);

        // Where the link stands the moment it is offered, to be clicked.
        await page.evaluate(() => {
          const link = document.getElementById('download-users');
          window.offeredAt = null;
          window.watchLink = new MutationObserver(() => {
            if (link.href && window.offeredAt === null) {
              window.offeredAt = link.getBoundingClientRect().top + window.scrollY;
            }
          });
          window.watchLink.observe(link, { attributes: true, attributeFilter: ['href'] });
        });
        await page.click('button#force');
        assert.equal(await finished(page), 'done', name);
        assert.deepEqual(await texts(page, '#messages p'),
                         [...pageWords(forced.stderr, 0),
                          'Converted all the same, as the program\'s --force converts it.'], name);
        const [offeredAt, standsAt] = await page.evaluate(() => {
          window.watchLink.disconnect();
          const link = document.getElementById('download-users');
          return [window.offeredAt, link.getBoundingClientRect().top + window.scrollY];
        });
        assert.notEqual(offeredAt, null, name);
        assert.equal(standsAt, offeredAt, `${name}: the link moved once it was offered`);
        const users = await download(page, 'a#download-users', 'Users');
        assert.ok(users.equals(forced.users), `${name}: Users differs from --force's`);
        const report = await download(page, 'a#download-console', 'report.txt');
        assert.ok(report.equals(forced.stdout), name);
      }
    });

    test('a folder chosen as user.bbs is one the program cannot open; a good board follows',
         { skip: firefox && 'WebDriver BiDi in Firefox refuses a folder as a file to choose' },
         async () => {
           const folder = path.join(scratch, `folder-${where}`, 'user.bbs');
           fs.mkdirSync(folder, { recursive: true });
           const expected = run(converter, [], path.dirname(folder));
           assert.equal(expected.status, 66);
           assert.equal(await choose(page, folder), 'error');
           assert.equal(await page.$eval('#exit-code', (e) => e.textContent), '66');
           assert.equal(await page.$eval('#console', (e) => e.textContent),
                        consoleLines(expected.stdout));
           assert.deepEqual(await texts(page, '#messages p'), [
             'tolvar2wendrith: user.bbs: cannot be read: it is a folder, or a file removed or ' +
             'changed since it was chosen', nothingSaved]);
           assert.equal(await page.$eval('#converted', (e) => e.textContent),
                        'user.bbs, which cannot be read');
           assert.equal(await shown(page, 'a#download-users'), false);
           assert.equal(await page.$eval('#convert', (b) => b.disabled), false);
           const file = path.join(project, 'examples/user.bbs');
           const good = native(board(fs.readFileSync(file)));
           assert.equal(await choose(page, file), 'done');
           await checkConverted(page, file, good);
           // A folder as the Users to check.
           assert.equal(await choose(page, file, folder), 'error');
           assert.deepEqual(await texts(page, '#messages p'), [
             'tolvar2wendrith: Users: cannot be read: it is a folder, or a file removed or changed ' +
             'since it was chosen',
             'Nothing was converted or saved. Choose the Users file itself to check it, or none.']);
           assert.equal(await page.$eval('#convert', (b) => b.disabled), false);
         });

    test('a call that throws settles: its error shown, the controls back, the next run whole',
         async () => {
           // The file reader handed something that is no file: the call
           // throws where it runs (the worker over http).
           await page.evaluate(() => {
             window.realOpen = current.client.open;
             current.client.open = () => current.client.call('open', 'no file', 'no file');
           });
           const file = path.join(project, 'examples/user.bbs');
           assert.equal(await choose(page, file), 'error');
           const said = await texts(page, '#messages p');
           assert.match(said[0], /^tolvar2wendrith: .+/);
           assert.match(said[1], /^(The run did not finish: n|N)othing was /);
           assert.equal(await shown(page, 'a#download-users'), false);
           assert.deepEqual(await axeViolations(page), []);
           await page.evaluate(() => {
             current.client.open = window.realOpen;
           });
           await assert.rejects(page.evaluate(() => current.client.call('noSuchCall')),
                                /no call named noSuchCall/);
           // Firefox's WebDriver BiDi runs no script in a worker.
           if (where === 'http' && !firefox) {
             // A worker that falls over is replaced.
             const [fallen] = page.workers();
             await fallen.evaluate(() => {
               setTimeout(() => {
                 throw new Error('the worker fell over');
               }, 0);
             });
             await page.waitForFunction(() => true, { timeout: 1000 });
             // However long a busy machine takes to end it.
             for (let i = 0; i < 1500 && page.workers().includes(fallen); ++i) {
               await new Promise((r) => setTimeout(r, 20));
             }
             assert.equal(page.workers().includes(fallen), false);
           }
           const expected = native(board(fs.readFileSync(file)));
           assert.equal(await choose(page, file), 'done');
           await checkConverted(page, file, expected);
         });

    test('Users is offered as soon as it is whole, before the views; a view that then fails ' +
         'takes it back', async () => {
      const file = path.join(project, 'examples/user.bbs');
      const expected = native(board(fs.readFileSync(file)));
      // The views' call is held until the test lets it fail.
      await page.evaluate(() => {
        window.realCall = current.client.call;
        window.held = [];
        current.client.call = (op, ...args) => (op === 'view'
          ? new Promise((resolve, reject) => window.held.push(reject))
          : window.realCall(op, ...args));
      });
      await startChoosing(page, file);
      await page.waitForFunction(() => window.held.length > 0);
      assert.equal(await page.$eval('body', (b) => b.dataset.state), 'working');
      assert.equal(await page.$eval('#users-table tbody', (b) => b.rows.length), 0);
      const users = await download(page, 'a#download-users', 'Users');
      assert.ok(users.equals(expected.users), 'the Users offered early differs from the program\'s');
      await page.evaluate(() => window.held.forEach((reject) => reject(new Error('no view'))));
      assert.equal(await finished(page), 'error');
      assert.deepEqual((await texts(page, '#messages p')).slice(0, 2),
                       ['tolvar2wendrith: no view',
                        'The run did not finish: nothing was saved. Reload the page if this ' +
                        'happens again.']);
      for (const selector of ['a#download-users', '#advice']) {
        assert.equal(await shown(page, selector), false, selector);
      }
      await page.evaluate(() => {
        current.client.call = window.realCall;
      });
      assert.equal(await choose(page, file), 'done');
      await checkConverted(page, file, expected);
    });

    test('a name holding CR LF shows escaped on its one line; the report keeps its bytes',
         async () => {
           const bytes = fs.readFileSync(path.join(project, 'examples/user.bbs'));
           const name = Buffer.from('x\r\nNum Users = 999\0', 'latin1');
           name.copy(bytes, 0);  // the first user's name
           const file = board(bytes);
           const expected = native(file);
           assert.equal(await choose(page, file), 'done');
           const lines = (await page.$eval('#console', (e) => e.textContent)).split('\n');
           assert.ok(lines.includes('Converting user = x\\x0d\\x0aNum Users = 999'), lines.join('|'));
           assert.deepEqual(lines.filter((l) => l.startsWith('Num Users')), ['Num Users = 6']);
           const report = await download(page, 'a#download-console', 'report.txt');
           assert.ok(report.equals(expected.stdout));
           assert.ok(report.includes(Buffer.from('x\r\r\nNum Users = 999\r\r\n', 'latin1')));
         });

    test('findings: the counts first, by pages, all of them as users-dump\'s text and JSON',
         async () => {
           const file = board(fixtureBoard('1500', '10'));
           const expected = native(file);
           assert.equal(await choose(page, file), 'done');
           const dir = path.dirname(file);
           const lintText = run(usersDump, ['--lint', '--charset', 'CP437', 'user.bbs'], dir).stdout;
           const lintJson = run(usersDump, ['--lint', '--json', '--charset', 'CP437', 'user.bbs'],
                                dir).stdout;
           const lines = lintText.toString().split('\n').filter((l) => l !== '');
           const kinds = lintJson.toString().split('\n').filter((l) => l !== '')
             .map((l) => JSON.parse(l));
           assert.ok(kinds.length > 200, `${kinds.length} findings`);
           // The count by kind stands above the list.
           const [tallyTop, listTop] = await page.evaluate(() =>
             [document.getElementById('lint-tally').getBoundingClientRect().top,
              document.getElementById('findings').getBoundingClientRect().top]);
           assert.ok(tallyTop < listTop);
           // In words, kinds with none left out: the records that showed
           // each kind, counted once each.
           const labels = {
             class_without_row: 'with a class that has no row (given level 10)',
             text_fills_room: 'with a text that fills its room with no NUL',
             text_36_runs_on: 'with a 35-character text at 36 running into 93',
             password_fills_field: 'with a 16-byte password with no NUL',
             unit_differs: 'whose unit byte at 161 differs from record 1\'s',
             control_bytes_in_name: 'with control bytes in the name',
           };
           const byKind = new Map(Object.keys(labels).map((k) => [k, new Set()]));
           for (const f of kinds) {
             byKind.get(f.finding).add(f.record);
           }
           const tally = [...byKind].filter(([, records]) => records.size > 0)
             .map(([k, records]) => `${records.size.toLocaleString('en-US')} ` +
                                     `${records.size === 1 ? 'record' : 'records'} ${labels[k]}`);
           assert.ok(tally.length >= 1, tally.join('|'));
           assert.equal(await page.$eval('#lint-tally', (e) => e.textContent), tally.join('\n'));
           const listed = () => page.$$eval('#findings li', (list) =>
             list.map((li) => [Number(li.dataset.record), li.textContent]));
           const want = (from, to) => kinds.slice(from, to).map((f, i) => [f.record, lines[from + i]]);
           assert.deepEqual(await listed(), want(0, 100));
           await page.click('#next-findings');
           await page.waitForFunction(() => document.querySelector('#findings').start === 101);
           assert.deepEqual(await listed(), want(100, 200));
           await page.click('#previous-findings');
           await page.waitForFunction(() => document.querySelector('#findings').start === 1);
           assert.ok((await download(page, '#download-findings', 'findings.txt')).equals(lintText));
           assert.ok((await download(page, '#download-findings-json', 'findings.json'))
             .equals(lintJson));
           assert.ok(expected.users);
         });

    test('the table jumps to a record number, to a page, and to a name', async () => {
      const file = board(fixtureBoard('1500', '10'));
      const expected = native(file);
      assert.equal(await choose(page, file), 'done');
      const names = run(usersDump, ['--json', 'Users'], expected.dir).stdout.toString()
        .split('\n').filter((l) => l !== '').map((l) => JSON.parse(l).name);
      const found = () => page.$eval('#users-table tr.found', (tr) =>
        [Number(tr.cells[0].textContent), tr.cells[1].textContent]);
      const find = async (words) => {
        await page.$eval('#find', (e, w) => {
          e.value = w;
        }, words);
        await page.click('#find-form button[type=submit]');
        await page.waitForFunction((w) => document.querySelector('#find-text').textContent !== '' &&
          document.querySelector('#find').value === w, {}, words);
      };
      await find('1234');
      await page.waitForSelector('#users-table tr.found');
      assert.deepEqual(await found(), [1234, names[1233]]);
      assert.match(await page.$eval('#page-text', (e) => e.textContent), /page 13 of 15$/);
      await page.$eval('#page-number', (e) => {
        e.value = '15';
        e.dispatchEvent(new Event('change'));
      });
      await page.waitForFunction(() => /^Users 1,401 to 1,500 /.test(
        document.querySelector('#page-text').textContent));
      // What was found is no longer on screen, nor said to be.
      assert.equal(await page.$eval('#find-text', (e) => e.textContent), '');
      assert.equal(await page.$('#users-table tr.found'), null);
      const wanted = names[1433];
      await find(wanted.toLowerCase());
      await page.waitForFunction((n) => document.querySelector('#users-table tr.found td:nth-child(2)')
        ?.textContent === n, {}, wanted);
      assert.equal((await found())[1], wanted);
      await find('9999');
      assert.equal(await page.$eval('#find-text', (e) => e.textContent), 'There is no record 9999.');
    });

    test('of two boards dropped, the first is converted and the second named as left out',
         async () => {
           const example = fs.readFileSync(path.join(project, 'examples/user.bbs'));
           const expected = native(board(example));
           await page.evaluate(() => {
             document.body.dataset.state = 'idle';
           });
           await page.$eval('#drop-zone', (zone, bytes) => {
             const files = new DataTransfer();
             files.items.add(new File([new Uint8Array(bytes)], 'user.bbs'));
             files.items.add(new File([new Uint8Array(10)], 'other.bbs'));
             zone.dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true }));
           }, [...example]);
           assert.equal(await finished(page), 'done');
           assert.deepEqual(await texts(page, '#messages p'),
                            ['One user.bbs at a time: other.bbs was not taken; user.bbs is converted.']);
           assert.equal(await page.$eval('#converted', (e) => e.textContent),
                        'user.bbs, 1,440 bytes (1.4 KiB)');
           const users = await download(page, 'a#download-users', 'Users');
           assert.ok(users.equals(expected.users));
         });

    test('no file: the program\'s message, exit 66, nothing to download', async () => {
      // Firefox keeps the chosen files through a reload; a new load does not.
      await (firefox ? page.goto(page.url()) : page.reload());
      await page.waitForSelector('body[data-ready]');
      const dir = path.join(scratch, `empty-${where}`);
      fs.mkdirSync(dir);
      const expected = run(converter, [], dir);
      assert.equal(expected.status, 66);
      await page.click('#convert');
      assert.equal(await finished(page), 'error');
      assert.equal(await page.$eval('#exit-code', (e) => e.textContent), '66');
      // The page has no folder for the message to name.
      const unplaced = expected.stderr.replace(/ in the folder .* \(-C DIR converts in another\)/, '');
      assert.deepEqual(await texts(page, '#messages p'), pageWords(unplaced, 66));
      assert.equal(await page.$eval('#console', (e) => e.textContent), consoleLines(expected.stdout));
      assert.equal(await shown(page, 'a#download-users'), false);
    });
  });
}

describe('a big board', () => {
  let file;
  let expected;
  before(() => {
    file = board(fixtureBoard('100000'));
    expected = native(file);
  });
  for (const where of ['http', 'file']) {
    test(`100,000 users convert ${where === 'http' ? 'in a worker' : 'on the page in slices'} ` +
         'without the page standing still, to the program\'s bytes', async (t) => {
      const page = await openPage(where);
      // The page's own thread stays free: timers keep firing during the run.
      await page.evaluate(() => {
        window.longestGap = 0;
        let last = performance.now();
        window.ticker = setInterval(() => {
          const now = performance.now();
          window.longestGap = Math.max(window.longestGap, now - last);
          last = now;
        }, 10);
      });
      assert.equal(await choose(page, file), 'done');
      const gap = await page.evaluate(() => window.longestGap);
      assert.ok(gap < 1000, `the page stood still for ${gap} ms`);
      t.diagnostic(`the longest pause between timer ticks: ${Math.round(gap)} ms`);
      await checkConverted(page, file, expected);
      assert.equal(await page.$eval('#users-table tbody', (b) => b.rows.length), 100);
      onlyOwnFiles(page);
      await page.close();
    });
  }
});

describe('two pages of the same server', () => {
  test('the second page\'s worker and runs leave the first page\'s Users to download whole',
       async () => {
         const file = path.join(project, 'examples/user.bbs');
         const expected = native(board(fs.readFileSync(file)));
         const first = await openPage('http');
         assert.equal(await choose(first, file), 'done');
         // The second page's worker tidies the private storage as it starts,
         // and its run removes the files of the runs before its own.
         const second = await openPage('http', { downloads: false });
         assert.equal(await choose(second, file), 'done');
         // A page behind another answers no clicks in Chromium.
         await first.bringToFront();
         await checkConverted(first, file, expected);
         onlyOwnFiles(second);
         await second.close();
         onlyOwnFiles(first);
         await first.close();
         // Closed, their files are leftovers: the next page's worker removes
         // them (the one it makes ahead for its own first run stays empty).
         const third = await openPage('http', { downloads: false });
         await third.waitForFunction(async () => {
           // eslint-disable-next-line no-restricted-syntax
           for await (const [name, handle] of (await navigator.storage.getDirectory()).entries()) {
             if (name.startsWith('Users-') && (await handle.getFile()).size > 0) {
               return false;
             }
           }
           return true;
         }, { timeout: 10000 });
         onlyOwnFiles(third);
         await third.close();
       });
});

// Chooses `file` as user.bbs (and `users` to check) without waiting for
// the run to end.
async function startChoosing(page, file, users = null) {
  await page.evaluate(() => {
    document.body.dataset.state = 'idle';
    document.getElementById('users').value = '';
    document.getElementById('source').value = '';
  });
  if (users) {
    await (await page.$('input#users')).uploadFile(users);
  }
  await (await page.$('input#source')).uploadFile(file);
}

// Chooses `file` and, while the run is going, clicks Cancel (`act`
// 'cancel') or chooses a new user.bbs of `bytes` ('choose'), in the same
// turn of the page's loop as the look that sees the run going, so that the
// act cannot land after its end; a run that ended before it was seen going
// is started again.
async function midRun(page, file, act, bytes = []) {
  for (let tries = 0; tries < 5; ++tries) {
    await startChoosing(page, file);
    const acted = await page.evaluate((what, content) => new Promise((resolve) => {
      const look = () => {
        const p = document.querySelector('progress#progress');
        const state = document.body.dataset.state;
        if (state === 'working' && p.value > 0 && p.value < p.max) {
          if (what === 'cancel') {
            document.getElementById('cancel').click();
          } else {
            const chosen = new DataTransfer();
            chosen.items.add(new File([new Uint8Array(content)], 'user.bbs'));
            document.getElementById('users').value = '';
            const source = document.getElementById('source');
            source.files = chosen.files;
            source.dispatchEvent(new Event('change'));
          }
          resolve(true);
        } else if (state !== 'working' && state !== 'idle') {
          resolve(false);
        } else {
          setTimeout(look, 1);
        }
      };
      look();
    }), act, bytes);
    if (acted) {
      return;
    }
  }
  throw new Error('the run ended before it was seen going, five times');
}

// A run that ended Stopped shows `said`, an empty bar and nothing to
// download; the next run converts whole.  Closes the page.
async function stoppedThenWhole(page, said) {
  assert.deepEqual(await texts(page, '#messages p'), said);
  assert.equal(await page.$eval('#progress-text', (e) => e.textContent), 'Stopped');
  assert.deepEqual(await page.$eval('progress#progress', (p) => [p.value, p.max]), [0, 1]);
  assert.equal(await shown(page, 'a#download-users'), false);
  const example = path.join(project, 'examples/user.bbs');
  const small = native(board(fs.readFileSync(example)));
  assert.equal(await choose(page, example), 'done');
  await checkConverted(page, example, small);
  onlyOwnFiles(page);
  await page.close();
}

describe('a user.bbs that fails to read mid-run', () => {
  test('from disk: the run ends Stopped with words that fit, nothing saved, the next run whole',
       async () => {
         const file = board(fixtureBoard('100000'));
         const page = await openPage('file');
         // The file as the browser hands it, but its reading fails after
         // the first MiB, as it does for a file changed or removed while
         // it is read.
         await page.evaluate(() => {
           const open = current.client.open;
           current.client.open = (source, users, force) => {
             const failing = {
               name: source.name,
               size: source.size,
               stream() {
                 const reader = source.stream().getReader();
                 let given = 0;
                 return new ReadableStream({
                   async pull(controller) {
                     if (given >= 1 << 20) {
                       controller.error(new TypeError('network error'));
                       return;
                     }
                     const { done, value } = await reader.read();
                     if (done) {
                       controller.close();
                     } else {
                       given += value.length;
                       controller.enqueue(value);
                     }
                   },
                 });
               },
             };
             current.client.open = open;
             return open(failing, users, force);
           };
         });
         assert.equal(await choose(page, file), 'error');
         await stoppedThenWhole(page, [
           'tolvar2wendrith: user.bbs: cannot be read: it is a folder, or a file removed or ' +
           'changed since it was chosen',
           'The run did not finish: nothing was saved. Choose user.bbs again once nothing is ' +
           'changing it.']);
       });
});

describe('boards at the limits', () => {
  let limit;
  let large;
  before(() => {
    // The most users the page keeps in memory (its text states it).
    limit = board(fixtureBoard(String(Math.floor((384 * 1024 * 1024) / 1266))));
    large = board(fixtureBoard('200000'));
  });

  test('from disk, a Users at the stated limit downloads whole, to the program\'s bytes',
       async () => {
         const page = await openPage('file');
         // Firefox has no save dialog: the page says only what it keeps in
         // memory.
         assert.equal(await page.$eval('#capacity', (e) => e.textContent),
                      'This page converts boards of up to 318,051 users (384 MiB of Users) in ' +
                      (firefox ? 'memory.'
                               : 'memory; a larger board, up to a user.bbs of 1 GiB, is written ' +
                                 'straight to a file you choose.') +
                      ' A Users is checked against a user.bbs of up to 1.5 GiB together.');
         const expected = native(limit);
         assert.equal(await choose(page, limit), 'done');
         const users = await download(page, 'a#download-users', 'Users');
         assert.equal(users.length, 402652566);
         assert.ok(users.equals(expected.users));
         onlyOwnFiles(page);
         await page.close();
       });

  test('from disk, a larger board goes to the file chosen, as fast as it is written; a failed ' +
       'write is reported, not Done; a writer that stops taking data holds nothing up',
       async () => {
    const above = board(fixtureBoard(String(Math.floor((384 * 1024 * 1024) / 1266) + 1)));
    const expected = native(above);
    const page = await openPage('file');
    if (firefox) {
      // No save dialog here: the page offers none and refuses the board in
      // its own words.  The dialog below is the test's own stand-in.
      assert.equal(await page.$eval('#capacity', (e) => e.textContent),
                   'This page converts boards of up to 318,051 users (384 MiB of Users) in ' +
                   'memory. A Users is checked against a user.bbs of up to 1.5 GiB together.');
      await startChoosing(page, above);
      assert.equal(await finished(page), 'error');
      assert.deepEqual(await texts(page, '#messages p'), [
        'This board has 318,052 users, whose Users takes 384 MiB; this page converts ' +
        'boards of up to 318,051 users here.']);
      assert.equal(await shown(page, 'a#download-users'), false);
    }
    // The save dialog, answered with a file that takes each piece slowly,
    // or one whose disk is full, or one that stops taking data after
    // `window.stallAt` bytes and never settles again.
    await page.evaluate(() => {
      window.showSaveFilePicker = async () => ({
        createWritable: async () => {
          const parts = [];
          window.saved = { bytes: 0, ahead: 0, stalled: false, aborted: false };
          const stream = new WritableStream({
            async write(chunk) {
              if (window.diskFull) {
                throw new Error('No space left on device');
              }
              if (window.stallAt !== undefined && window.saved.bytes >= window.stallAt) {
                window.saved.stalled = true;
                await new Promise(() => {});
              }
              parts.push(chunk);
              window.saved.bytes += chunk.length;
              // Users converted but not yet in the file.
              const converted = document.querySelector('progress#progress').value;
              window.saved.ahead = Math.max(window.saved.ahead, converted - window.saved.bytes / 1266);
              await new Promise((resolve) => {
                setTimeout(resolve, 2);
              });
            },
            async close() {
              const digest = await crypto.subtle.digest('SHA-256', await new Blob(parts).arrayBuffer());
              window.saved.digest = [...new Uint8Array(digest)]
                .map((b) => b.toString(16).padStart(2, '0')).join('');
            },
          });
          // The page's abort of the writer is seen here: the stream's own
          // waits for the write that never settles.
          const getWriter = stream.getWriter.bind(stream);
          stream.getWriter = () => {
            const writer = getWriter();
            const abort = writer.abort.bind(writer);
            writer.abort = (reason) => {
              window.saved.aborted = true;
              return abort(reason);
            };
            return writer;
          };
          return stream;
        },
      });
    });
    const chooseFile = async () => {
      await startChoosing(page, above);
      await page.waitForSelector('#messages button');
      assert.match(await page.$eval('#messages p', (e) => e.textContent),
                   /^This board has 318,052 users, whose Users takes 384 MiB: /);
      await page.click('#messages button');
      return finished(page);
    };
    assert.equal(await chooseFile(), 'done');
    const saved = await page.evaluate(() => window.saved);
    assert.equal(saved.bytes, expected.users.length);
    assert.equal(saved.digest, crypto.createHash('sha256').update(expected.users).digest('hex'));
    // At most a slice of 4,000 users, and the chunk being built, ahead.
    assert.ok(saved.ahead <= 4000 + 828, `${saved.ahead} users converted ahead of the file`);
    assert.equal(await page.$eval('#saved', (e) => e.textContent), 'Users is saved in the chosen file.');
    assert.equal(await shown(page, 'a#download-users'), false);

    await page.evaluate(() => {
      window.diskFull = true;
    });
    assert.equal(await chooseFile(), 'error');
    assert.deepEqual(await texts(page, '#messages p'), [
      'tolvar2wendrith: Users: No space left on device',
      'The run did not finish: nothing was saved, and the file chosen is left as it was. ' +
      'Make room on its disk, or choose another place, and convert again.']);
    assert.equal(await page.$eval('#progress-text', (e) => e.textContent), 'Stopped');
    assert.deepEqual(await page.$eval('progress#progress', (p) => [p.value, p.max]), [0, 1]);
    assert.equal(await page.$eval('#saved', (e) => e.textContent), '');

    // A writer that stops taking data: the run waits on it until Cancel,
    // which ends the run at once and aborts the writer; or until a new file
    // is chosen, which is converted without waiting for the stalled run.
    const stall = async () => {
      await page.evaluate(() => {
        window.diskFull = false;
        window.stallAt = 50 * 1000 * 1000;
      });
      await startChoosing(page, above);
      await page.waitForSelector('#messages button');
      await page.click('#messages button');
      await page.waitForFunction(() => window.saved && window.saved.stalled);
      assert.equal(await page.$eval('body', (b) => b.dataset.state), 'working');
    };
    await stall();
    await page.click('button#cancel');
    assert.equal(await finished(page, 'cancelled'), 'cancelled');
    assert.deepEqual(await texts(page, '#messages p'),
                     ['The run was cancelled: nothing was converted or saved.']);
    assert.equal(await page.evaluate(() => window.saved.aborted), true);
    assert.equal(await page.$eval('#progress-text', (e) => e.textContent), 'Cancelled');
    assert.deepEqual(await page.$eval('progress#progress', (p) => [p.value, p.max]), [0, 1]);
    assert.equal(await page.$eval('#convert', (b) => b.disabled), false);

    await stall();
    const example = path.join(project, 'examples/user.bbs');
    const small = native(board(fs.readFileSync(example)));
    await (await page.$('input#source')).uploadFile(example);
    assert.equal(await finished(page), 'done');
    assert.equal(await page.$eval('#converted', (e) => e.textContent),
                 'user.bbs, 1,440 bytes (1.4 KiB)');
    assert.deepEqual(await texts(page, '#messages p'), []);
    assert.ok((await download(page, 'a#download-users', 'Users')).equals(small.users));
    onlyOwnFiles(page);
    await page.close();
  });

  test('http: a worker that closes itself mid-run is ended and replaced; the run ends Stopped',
       { skip: firefox && 'WebDriver BiDi in Firefox runs no script in a worker' }, async () => {
         const page = await openPage('http');
         await page.evaluate(() => {
           current.workerSilence = 2000;
         });
         // The worker closes itself at its second progress report; as a
         // closed worker, it sends nothing after that.
         const [closing] = page.workers();
         await closing.evaluate(() => {
           const post = self.postMessage.bind(self);
           let reports = 0;
           let closed = false;
           self.postMessage = (message) => {
             if (!closed && message.progress !== undefined && ++reports === 2) {
               closed = true;
               self.close();
             }
             if (!closed) {
               post(message);
             }
           };
         });
         await startChoosing(page, limit);
         assert.equal(await finished(page), 'error');
         assert.equal(page.workers().includes(closing), false);
         await stoppedThenWhole(page, [
           'tolvar2wendrith: the worker converting on this page answered nothing for 2 seconds; ' +
           'it was ended, and a new one started',
           'The run did not finish: nothing was saved. Convert again; reload the page if this ' +
           'happens again.']);
       });

  for (const where of ['http', 'file']) {
    test(`${where}: verify at 200,000 users; Cancel mid-run leaves nothing; a new file mid-run ` +
         'replaces the run', async () => {
      const page = await openPage(where);
      const expected = native(large);
      assert.equal(await choose(page, large, expected.usersPath), 'done');
      assert.equal(await page.$eval('#verify-result', (e) => e.dataset.status), 'same');
      const right = run(usersDump, ['--verify', 'user.bbs', 'Users'], expected.dir);
      assert.equal(await page.$eval('#verify-result', (e) => e.textContent + '\n'),
                   right.stdout.toString());

      await midRun(page, limit, 'cancel');
      assert.equal(await finished(page, 'cancelled'), 'cancelled');
      assert.deepEqual(await texts(page, '#messages p'),
                       ['The run was cancelled: nothing was converted or saved.']);
      assert.equal(await page.$eval('#exit-code', (e) => e.textContent), '–');
      for (const selector of ['a#download-users', '#users-table', 'button#cancel']) {
        assert.equal(await shown(page, selector), false, selector);
      }
      assert.equal(await page.$eval('#convert', (b) => b.disabled), false);
      assert.deepEqual(await axeViolations(page), []);
      if (where === 'http') {
        // The partial Users goes from the private storage.
        await page.waitForFunction(async () => {
          // eslint-disable-next-line no-restricted-syntax
          for await (const name of (await navigator.storage.getDirectory()).keys()) {
            if (name.startsWith('Users-')) {
              return false;
            }
          }
          return true;
        }, { timeout: 10000 });
      }

      const example = path.join(project, 'examples/user.bbs');
      const small = native(board(fs.readFileSync(example)));
      await midRun(page, limit, 'choose', [...fs.readFileSync(example)]);
      assert.equal(await finished(page), 'done');
      await checkConverted(page, example, small);
      assert.match(await page.$eval('#converted', (e) => e.textContent), /^user\.bbs, 1,\d{3} bytes \(1\.\d KiB\)$/);
      if (where === 'http') {
        // The earlier run's file goes while the next one runs; the one
        // made ahead for the run after stays empty.
        await page.waitForFunction(async () => {
          let left = 0;
          // eslint-disable-next-line no-restricted-syntax
          for await (const [name, handle] of (await navigator.storage.getDirectory()).entries()) {
            left += name.startsWith('Users-') && (await handle.getFile()).size > 0 ? 1 : 0;
          }
          return left === 1;
        }, { timeout: 10000 });
      }
      onlyOwnFiles(page);
      await page.close();
    });
  }
});

describe('the network', () => {
  let other;
  const otherRequests = [];
  before(async () => {
    other = http.createServer((request, response) => {
      otherRequests.push(request.url);
      response.writeHead(200, { 'content-type': 'text/javascript', 'access-control-allow-origin': '*' });
      response.end('self.reached = true;');
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  });
  after(() => other.close());

  test('neither the page nor its worker reaches a second server on this computer', async () => {
    const page = await openPage('http');
    const elsewhere = `http://127.0.0.1:${other.address().port}`;
    const tries = async (context) => context.evaluate(async (url) => {
      const said = [];
      try {
        await fetch(`${url}/fetch`);
        said.push('fetch sent');
      } catch (error) {
        said.push(`fetch: ${error.name}`);
      }
      if (typeof importScripts === 'function') {
        try {
          importScripts(`${url}/script.js`);
          said.push('script ran');
        } catch (error) {
          said.push(`script: ${error.name}`);
        }
      }
      return said;
    }, elsewhere);
    const workers = page.workers();
    assert.equal(workers.length, 1);
    // Firefox's WebDriver BiDi runs no script in a worker.
    if (!firefox) {
      assert.deepEqual(await tries(workers[0]), ['fetch: TypeError', 'script: NetworkError']);
    }
    assert.deepEqual(await tries(page), ['fetch: TypeError']);
    assert.deepEqual(otherRequests, []);
    page.record.errors = page.record.errors.filter((e) => !/Content.Security.Policy/.test(e));
    onlyOwnFiles(page);
    await page.close();
  });
});
