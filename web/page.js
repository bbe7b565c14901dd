// The page: files in, the program's results out.  The conversion and every
// text shown come from the library (engine.js and the module); this file
// only lays them out.
'use strict';
/* global createConverter, t2wEngine */

const byId = (id) => document.getElementById(id);
const ui = {
  source: byId('source'),
  users: byId('users'),
  codePage: byId('code-page'),
  convert: byId('convert'),
  drop: byId('drop-zone'),
  capacity: byId('capacity'),
  progress: byId('progress'),
  progressText: byId('progress-text'),
  exitCode: byId('exit-code'),
  messages: byId('messages'),
  downloadUsers: byId('download-users'),
  downloadConsole: byId('download-console'),
  saved: byId('saved'),
  console: byId('console'),
  consoleNote: byId('console-note'),
  verifySection: byId('verify-section'),
  verify: byId('verify-result'),
  findings: byId('findings'),
  findingsNote: byId('findings-note'),
  tally: byId('lint-tally'),
  chart: byId('levels-chart'),
  table: byId('users-table'),
  previous: byId('previous-page'),
  next: byId('next-page'),
  pageText: byId('page-text'),
};

// Where the page has no private storage (opened from disk), the Users of a
// board this large is kept in memory until it is downloaded; a larger one is
// written straight to a file where the browser can, and refused before the
// run where it cannot.
const memoryLimit = 512 * 1024 * 1024;
// The user.bbs is held in the module's memory, which cannot pass 2 GiB.
const sourceLimit = 1024 * 1024 * 1024;
// Console lines shown; the download holds them all.
const shownLines = 5000;
const shownFindings = 1000;
const rowsPerPage = 100;
// Users converted between two repaints on the page's own thread.
const pageSlice = 4000;

const state = {
  client: null,
  recordSize: 1266,
  columns: [],
  rows: 0,
  page: 0,
  sortColumn: -1,
  descending: false,
  urls: [],
  running: false,
  again: false,
  storesOnDisk: false,
};

const format = (n) => n.toLocaleString('en-US');

// --- The module, in a worker where the browser allows one ----------------

function workerClient() {
  const worker = new Worker('worker.js');
  let nextId = 1;
  const waiting = new Map();
  const failAll = (error) => {
    for (const w of waiting.values()) {
      w.reject(error);
    }
    waiting.clear();
  };
  worker.onmessage = (event) => {
    const { id, progress, result } = event.data;
    const w = waiting.get(id);
    if (progress !== undefined) {
      w.progress(progress);
    } else {
      waiting.delete(id);
      w.resolve(result);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    failAll(new Error(event.message || 'the worker failed'));
  };
  const call = (op, args, hooks = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject, ...hooks });
      worker.postMessage({ id, op, args });
    });
  return {
    where: 'worker',
    call: (op, ...args) => call(op, args),
    open: (source, users) => call('open', [source, users]),
    run: (progress, handle) => call('run', [handle], { progress }),
  };
}

async function pageClient() {
  const engine = t2wEngine(await Promise.resolve(createConverter()));
  // A macrotask, so that the page repaints between slices.
  const repaint = () => new Promise((resolve) => setTimeout(resolve, 0));
  const bytesOf = async (file) => (file ? new Uint8Array(await file.arrayBuffer()) : null);
  return {
    where: 'page',
    call: async (op, ...args) => engine[op](...args),
    open: async (source, users) => engine.open(await bytesOf(source), await bytesOf(users)),
    run: (progress, handle) => engine.run(pageSlice, repaint, progress, handle),
  };
}

async function startClient() {
  // From disk a browser refuses workers; there the page converts itself.
  if (location.protocol !== 'file:' && typeof Worker === 'function') {
    try {
      const client = workerClient();
      await client.call('codePages');
      return client;
    } catch {
      // Fall through to the page's own thread.
    }
  }
  return pageClient();
}

// --- Big boards -------------------------------------------------------------

function askForFile(total, bytes) {
  return new Promise((resolve) => {
    const p = document.createElement('p');
    p.textContent = `This board has ${format(total)} users, whose Users takes ` +
      `${format(bytes)} bytes: more than this page keeps in memory. Choose a file to write it to.`;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Choose where to save Users';
    button.addEventListener('click', async () => {
      try {
        resolve(await window.showSaveFilePicker({ suggestedName: 'Users' }));
      } catch {
        resolve(null);
      }
    });
    ui.messages.replaceChildren(p, button);
    button.focus();
  });
}

// --- Showing the results ------------------------------------------------------

function setState(name) {
  document.body.dataset.state = name;
  ui.convert.disabled = name === 'working';
}

function message(text) {
  const p = document.createElement('p');
  p.textContent = text;
  ui.messages.append(p);
}

function offer(link, blob) {
  const url = URL.createObjectURL(blob);
  state.urls.push(url);
  link.href = url;
  link.hidden = false;
}

function withdraw(link) {
  link.removeAttribute('href');
  link.hidden = true;
}

function clearResults() {
  for (const url of state.urls) {
    URL.revokeObjectURL(url);
  }
  state.urls = [];
  withdraw(ui.downloadUsers);
  withdraw(ui.downloadConsole);
  ui.saved.textContent = '';
  ui.exitCode.textContent = '–';
  ui.messages.replaceChildren();
  ui.console.textContent = '';
  ui.consoleNote.textContent = '';
  ui.verifySection.hidden = true;
  ui.verify.textContent = '';
  delete ui.verify.dataset.status;
  ui.findings.replaceChildren();
  ui.findingsNote.textContent = '';
  ui.tally.textContent = '';
  ui.chart.replaceChildren();
  ui.table.tBodies[0].replaceChildren();
  state.rows = 0;
  state.page = 0;
  state.sortColumn = -1;
  state.descending = false;
  updateHeadings();
  updatePages();
}

function showConsole(text) {
  const lines = text.split('\n');
  lines.pop();
  if (lines.length >= shownLines) {
    ui.consoleNote.textContent = `The first ${format(lines.length)} lines of the report are ` +
      'shown. Download report holds them all.';
  }
  ui.console.textContent = lines.join('\n');
}

function showFindings(findings, status) {
  const items = findings.items.map((f) => {
    const li = document.createElement('li');
    li.dataset.record = String(f.record);
    li.dataset.kind = f.kind;
    li.textContent = f.line;
    return li;
  });
  ui.findings.replaceChildren(...items);
  ui.tally.textContent = (findings.tally || []).join('\n');
  if (findings.error !== undefined) {
    ui.findingsNote.textContent = findings.error.trimEnd();
  } else if (findings.total > items.length) {
    ui.findingsNote.textContent = `${format(findings.total)} findings; the first ` +
      `${format(items.length)} are shown (users-dump --lint lists them all).`;
  } else if (status === 0) {
    ui.findingsNote.textContent = 'Every record converts cleanly.';
  }
}

const svgNs = 'http://www.w3.org/2000/svg';
function svg(name, attributes, text) {
  const e = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes)) {
    e.setAttribute(k, String(v));
  }
  if (text !== undefined) {
    e.textContent = text;
  }
  return e;
}

function showChart(levels) {
  if (levels.length === 0) {
    return;
  }
  const bar = 44;
  const gap = 16;
  const height = 180;
  const top = 24;
  const bottom = 40;
  const left = 10;
  const width = left * 2 + levels.length * (bar + gap);
  const most = Math.max(...levels.map(([, count]) => count));
  const chart = svg('svg', {
    viewBox: `0 0 ${width} ${top + height + bottom}`,
    width,
    role: 'img',
    'aria-labelledby': 'levels-title levels-desc',
  });
  const summary = levels
    .map(([level, count]) => `level ${level}: ${format(count)} ${count === 1 ? 'user' : 'users'}`)
    .join('; ');
  chart.append(svg('title', { id: 'levels-title' }, 'Users per access level'),
               svg('desc', { id: 'levels-desc' }, summary));
  levels.forEach(([level, count], i) => {
    const h = Math.max(1, Math.round((count / most) * height));
    const x = left + i * (bar + gap) + gap / 2;
    const g = svg('g', { 'data-level': level, 'data-count': count });
    g.append(svg('rect', { class: 'bar', x, y: top + height - h, width: bar, height: h }),
             svg('text', { x: x + bar / 2, y: top + height - h - 6, 'text-anchor': 'middle' },
                 format(count)),
             svg('text', { x: x + bar / 2, y: top + height + 18, 'text-anchor': 'middle' },
                 String(level)));
    chart.append(g);
  });
  chart.append(svg('text', { x: width / 2, y: top + height + 36, 'text-anchor': 'middle' },
                   'access level'));
  const alternative = document.createElement('p');
  alternative.className = 'visually-hidden';
  alternative.textContent = `Users per access level: ${summary}.`;
  ui.chart.replaceChildren(chart, alternative);
}

function showVerify(verify) {
  if (!verify) {
    return;
  }
  ui.verifySection.hidden = false;
  const status = verify.status === 0 ? 'same' : verify.status === 1 ? 'different' : 'error';
  ui.verify.dataset.status = status;
  const lines = verify.text.split('\n');
  lines.pop();
  ui.verify.textContent = lines.length > shownLines
    ? [...lines.slice(0, shownLines - 1), '…', lines[lines.length - 1]].join('\n')
    : lines.join('\n');
}

function buildHeadings() {
  const row = ui.table.tHead.rows[0];
  row.replaceChildren();
  state.columns.forEach((name, i) => {
    const th = document.createElement('th');
    th.scope = 'col';
    if (name === 'name') {
      th.className = 'text';
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.addEventListener('click', () => sortBy(i));
    th.append(button);
    row.append(th);
  });
}

function updateHeadings() {
  [...ui.table.tHead.rows[0].cells].forEach((th, i) => {
    if (i === state.sortColumn) {
      th.setAttribute('aria-sort', state.descending ? 'descending' : 'ascending');
    } else {
      th.removeAttribute('aria-sort');
    }
  });
}

function updatePages() {
  const pages = Math.max(1, Math.ceil(state.rows / rowsPerPage));
  ui.previous.disabled = state.page === 0;
  ui.next.disabled = state.page + 1 >= pages;
  const first = state.rows === 0 ? 0 : state.page * rowsPerPage + 1;
  const last = Math.min(state.rows, (state.page + 1) * rowsPerPage);
  ui.pageText.textContent = `Users ${format(first)} to ${format(last)} of ${format(state.rows)}`;
}

async function showRows() {
  const rows = await state.client.call('rows', state.page * rowsPerPage, rowsPerPage,
                                       Number(ui.codePage.value));
  const body = document.createElement('tbody');
  for (const cells of rows) {
    const tr = document.createElement('tr');
    cells.forEach((cell, i) => {
      const td = document.createElement('td');
      if (state.columns[i] === 'name') {
        td.className = 'text';
      }
      td.textContent = cell;
      tr.append(td);
    });
    body.append(tr);
  }
  ui.table.tBodies[0].replaceWith(body);
  updatePages();
}

async function sortBy(column) {
  if (state.running || state.rows === 0) {
    return;
  }
  state.descending = state.sortColumn === column ? !state.descending : false;
  state.sortColumn = column;
  state.rows = await state.client.call('sort', column, state.descending);
  state.page = 0;
  updateHeadings();
  await showRows();
}

async function showNamedViews() {
  const view = await state.client.call('view', Number(ui.codePage.value), shownLines,
                                       shownFindings);
  showConsole(view.consoleText);
  showFindings(view.findings, view.lintStatus);
  showChart(view.levels);
  showVerify(view.verify);
  await showRows();
}

// --- The run --------------------------------------------------------------

// A run asked for while one is going (a second file chosen) follows it;
// the page shows only the last one's results as done.
async function convert() {
  if (state.running) {
    state.again = true;
    return;
  }
  state.running = true;
  let outcome;
  do {
    state.again = false;
    outcome = await convertOnce();
  } while (state.again);
  state.running = false;
  setState(outcome);
}

// One run; returns the state to show once no other run follows.
async function convertOnce() {
  clearResults();
  setState('working');
  try {
    const source = ui.source.files[0] || null;
    const users = ui.users.files[0] || null;
    if (source && source.size > sourceLimit) {
      message(`user.bbs has ${format(source.size)} bytes; this page takes a user.bbs of at ` +
        `most ${format(sourceLimit)} bytes.`);
      return 'error';
    }
    ui.progress.removeAttribute('value');
    ui.progressText.textContent = 'Reading the files';
    const opened = await state.client.open(source, users);
    let status = opened.status;
    let usersBlob = null;
    let handle = null;
    if (status === -1) {
      const total = opened.total;
      const bytes = total * state.recordSize;
      if (bytes > memoryLimit && !state.storesOnDisk) {
        handle = typeof window.showSaveFilePicker === 'function'
          ? await askForFile(total, bytes) : null;
        ui.messages.replaceChildren();
        if (!handle) {
          message(`This board has ${format(total)} users, whose Users takes ${format(bytes)} ` +
            `bytes; this page converts boards of up to ${format(memoryCapacity())} users here.`);
          ui.progressText.textContent = '';
          return 'error';
        }
      }
      ui.progress.max = Math.max(total, 1);
      const progress = (done) => {
        ui.progress.value = done;
        ui.progressText.textContent = `${format(done)} of ${format(total)} users`;
      };
      progress(0);
      const ran = await state.client.run(progress, handle);
      status = ran.status;
      usersBlob = ran.users;
    }
    // Where the program refuses the source, it writes no Users.
    if (status === 0 && usersBlob) {
      offer(ui.downloadUsers, usersBlob);
    } else if (status === 0 && handle) {
      ui.saved.textContent = 'Users is saved in the chosen file.';
    }
    const outcome = await state.client.call('outcome');
    ui.exitCode.textContent = String(status);
    for (const line of outcome.errors.split('\n')) {
      if (line !== '') {
        message(line);
      }
    }
    offer(ui.downloadConsole, new Blob([outcome.consoleBytes], { type: 'text/plain' }));
    state.rows = outcome.rows;
    ui.progressText.textContent = status === 0 ? 'Done' : 'Stopped';
    await showNamedViews();
    return status === 0 ? 'done' : 'error';
  } catch (error) {
    message(`The page could not finish the run: ${error.message || error}`);
    return 'error';
  }
}

async function recolour() {
  if (state.running || document.body.dataset.state === 'idle') {
    return;
  }
  await showNamedViews();
}

// --- Start ----------------------------------------------------------------

function memoryCapacity() {
  return Math.floor(memoryLimit / state.recordSize);
}

function takeDropped(files) {
  const source = new DataTransfer();
  const users = new DataTransfer();
  for (const file of files) {
    (file.name.toLowerCase() === 'users' ? users : source).items.add(file);
  }
  if (source.files.length > 0) {
    ui.source.files = source.files;
  }
  if (users.files.length > 0) {
    ui.users.files = users.files;
  }
}

async function start() {
  state.client = await startClient();
  state.recordSize = await state.client.call('recordSize');
  state.columns = await state.client.call('columns');
  const pages = await state.client.call('codePages');
  pages.forEach((name, i) => ui.codePage.append(new Option(name, String(i), i === 0, i === 0)));
  buildHeadings();
  updatePages();
  state.storesOnDisk = await state.client.call('storesOnDisk');
  let capacity;
  if (state.storesOnDisk) {
    capacity = `This page converts a user.bbs of up to ${format(sourceLimit)} bytes. Users is ` +
      'written to this browser\'s private storage on this computer and offered from there; ' +
      'the next run removes it.';
  } else {
    capacity = `This page converts boards of up to ${format(memoryCapacity())} users ` +
      `(${format(memoryCapacity() * state.recordSize)} bytes of Users) in memory`;
    capacity += typeof window.showSaveFilePicker === 'function'
      ? `; a larger board, up to a user.bbs of ${format(sourceLimit)} bytes, is written ` +
        'straight to a file you choose.'
      : '.';
  }
  ui.capacity.textContent = capacity;

  ui.source.addEventListener('change', convert);
  ui.users.addEventListener('change', () => {
    if (ui.source.files.length > 0) {
      convert();
    }
  });
  ui.convert.addEventListener('click', convert);
  ui.codePage.addEventListener('change', recolour);
  ui.previous.addEventListener('click', () => {
    state.page = Math.max(0, state.page - 1);
    showRows();
  });
  ui.next.addEventListener('click', () => {
    state.page += 1;
    showRows();
  });
  ui.drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    ui.drop.classList.add('over');
  });
  ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
  ui.drop.addEventListener('drop', (event) => {
    event.preventDefault();
    ui.drop.classList.remove('over');
    takeDropped(event.dataTransfer.files);
    if (ui.source.files.length > 0) {
      convert();
    }
  });
  document.body.dataset.ready = state.client.where;
}

start().catch((error) => {
  message(`The page could not start: ${error.message || error}`);
  setState('error');
});
