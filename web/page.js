// The page: files in, the program's results out.  The conversion and every
// text shown come from the library (engine.js and the module); run.js makes
// the calls, result.js, chart.js and table.js lay out what comes back, and
// this file takes the operator's files and leads a run through.
'use strict';
/* global current, startClient, isCancel, cancelled, message, offer, offerOnClick, clearResults,
   showConsole, showFindings, showFindingsPage, showVerify, showChart, buildHeadings,
   updatePages, showRows, findRow, shownLines, findingsPerPage, rowsPerPage,
   showResultSections */
/* exported ui, format */

const byId = (id) => document.getElementById(id);
const ui = {
  source: byId('source'),
  users: byId('users'),
  codePage: byId('code-page'),
  convert: byId('convert'),
  cancel: byId('cancel'),
  drop: byId('drop-zone'),
  capacity: byId('capacity'),
  progress: byId('progress'),
  progressText: byId('progress-text'),
  exitCode: byId('exit-code'),
  converted: byId('converted'),
  messages: byId('messages'),
  downloadUsers: byId('download-users'),
  downloadConsole: byId('download-console'),
  saved: byId('saved'),
  advice: byId('advice'),
  console: byId('console'),
  consoleNote: byId('console-note'),
  verifySection: byId('verify-section'),
  verify: byId('verify-result'),
  findingsSection: byId('findings-section'),
  findings: byId('findings'),
  findingsNote: byId('findings-note'),
  findingsPages: byId('findings-pages'),
  previousFindings: byId('previous-findings'),
  nextFindings: byId('next-findings'),
  findingsPageText: byId('findings-page-text'),
  downloadFindings: byId('download-findings'),
  downloadFindingsJson: byId('download-findings-json'),
  tally: byId('lint-tally'),
  chartSection: byId('chart-section'),
  chart: byId('levels-chart'),
  tableSection: byId('table-section'),
  table: byId('users-table'),
  previous: byId('previous-page'),
  next: byId('next-page'),
  pageNumber: byId('page-number'),
  pageText: byId('page-text'),
  find: byId('find'),
  findForm: byId('find-form'),
  findText: byId('find-text'),
};

// Where the page has no private storage (opened from disk, or over plain
// http from another host than this computer), the Users of a board this
// large is kept in memory until it is downloaded: Chromium saves a larger
// Blob as a failed, empty download.  A larger board is written straight to
// a file where the browser can, and refused before the run where it
// cannot.
const memoryLimit = 384 * 1024 * 1024;
// The user.bbs is held in the module's memory, which cannot pass 2 GiB.
const sourceLimit = 1024 * 1024 * 1024;
// A Users checked is held there beside it.
const checkLimit = 1536 * 1024 * 1024;

const format = (n) => n.toLocaleString('en-US');
const memoryCapacity = () => Math.floor(memoryLimit / current.recordSize);

// --- Big boards -------------------------------------------------------------

function askForFile(total, bytes, stopped) {
  const chosen = new Promise((resolve) => {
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
  return Promise.race([chosen, stopped]);
}

// --- The run --------------------------------------------------------------

function setState(name) {
  document.body.dataset.state = name;
  ui.convert.disabled = name === 'working';
  ui.cancel.hidden = name !== 'working';
}

async function showNamedViews() {
  const view = await current.client.call('view', Number(ui.codePage.value), shownLines,
                                         findingsPerPage);
  showConsole(view.consoleText);
  showVerify(view.verify);
  if (current.status !== 0) {
    return;
  }
  showFindings(view.findings, view.lintStatus);
  offerOnClick(ui.downloadFindings, 'findings.txt',
               () => current.client.call('lintReport', Number(ui.codePage.value), false));
  offerOnClick(ui.downloadFindingsJson, 'findings.json',
               () => current.client.call('lintReport', Number(ui.codePage.value), true));
  showChart(view.levels);
  showResultSections(true);
  await showRows();
}

function refusal(text) {
  message(text);
  ui.progressText.textContent = '';
  return 'error';
}

// One run; returns the state to show.  `stopped` rejects when the run is
// cancelled.
async function convertOnce(source, users, stopped) {
  clearResults();
  setState('working');
  current.sourceName = source ? source.name : '';
  const left = current.leftOut;
  current.leftOut = [];
  if (left.length > 0) {
    message(`One user.bbs at a time: ${left.join(', ')} ${left.length === 1 ? 'was' : 'were'} ` +
      `not taken; ${current.sourceName} is converted.`);
  }
  if (source && source.size > sourceLimit) {
    return refusal(`user.bbs has ${format(source.size)} bytes; this page takes a user.bbs of at ` +
      `most ${format(sourceLimit)} bytes.`);
  }
  if (source && users && source.size + users.size > checkLimit) {
    return refusal(`user.bbs and Users have ${format(source.size + users.size)} bytes together; ` +
      `this page checks a Users against a user.bbs of at most ${format(checkLimit)} bytes ` +
      'together (users-dump --verify checks any).');
  }
  ui.progress.removeAttribute('value');
  ui.progressText.textContent = 'Reading the files';
  performance.mark('t2w-chosen');
  const opened = await current.client.open(source, users);
  let status = opened.status;
  let usersBlob = null;
  let handle = null;
  if (status === -1) {
    const total = opened.total;
    const bytes = total * current.recordSize;
    if (bytes > memoryLimit && !current.storesOnDisk) {
      handle = typeof window.showSaveFilePicker === 'function'
        ? await askForFile(total, bytes, stopped) : null;
      ui.messages.replaceChildren();
      if (!handle) {
        return refusal(`This board has ${format(total)} users, whose Users takes ` +
          `${format(bytes)} bytes; this page converts boards of up to ` +
          `${format(memoryCapacity())} users here.`);
      }
    }
    ui.progress.max = Math.max(total, 1);
    const progress = (done) => {
      ui.progress.value = done;
      ui.progressText.textContent = `${format(done)} of ${format(total)} users`;
    };
    progress(0);
    const ran = await current.client.run(progress, handle);
    status = ran.status;
    usersBlob = ran.users;
  }
  performance.mark('t2w-converted');
  current.status = status;
  const outcome = await current.client.call('outcome');
  ui.exitCode.textContent = String(status);
  if (source) {
    ui.converted.textContent = `${source.name}, ${format(source.size)} bytes`;
  }
  for (const line of outcome.errors.split('\n')) {
    if (line !== '') {
      message(line);
    }
  }
  // Where the program refuses the source, it writes no Users.
  if (status === 0 && usersBlob) {
    offer(ui.downloadUsers, usersBlob);
    ui.advice.hidden = false;
  } else if (status === 0 && handle) {
    ui.saved.textContent = 'Users is saved in the chosen file.';
    ui.advice.hidden = false;
  }
  offer(ui.downloadConsole, new Blob([outcome.consoleBytes], { type: 'text/plain' }));
  current.rows = outcome.rows;
  ui.progressText.textContent = status === 0 ? 'Done' : 'Stopped';
  await showNamedViews();
  performance.mark('t2w-shown');
  return status === 0 ? 'done' : 'error';
}

// A run; a run asked for while one is going (a second file chosen)
// cancels that one first.  Whatever happens, the run ends in a state with
// the controls given back.
async function convert() {
  const mine = ++current.generation;
  if (current.busy) {
    current.cancelRun();
    await current.busy;
    if (mine !== current.generation) {
      return;
    }
  }
  let stop;
  const stopped = new Promise((resolve, reject) => {
    stop = reject;
  });
  stopped.catch(() => {});
  current.cancelRun = () => {
    stop(cancelled());
    current.client.cancel();
  };
  const source = ui.source.files[0] || null;
  const users = ui.users.files[0] || null;
  current.busy = convertOnce(source, users, stopped).catch((error) => {
    if (isCancel(error)) {
      // Whatever the run had shown goes with it.
      clearResults();
      message('The run was cancelled: nothing was converted or saved.');
      ui.progressText.textContent = 'Cancelled';
      return 'cancelled';
    }
    message(`tolvar2wendrith: ${error.message || error}`);
    message('The run did not finish: nothing was saved. Reload the page if this happens again.');
    ui.progressText.textContent = 'Stopped';
    return 'error';
  });
  const outcome = await current.busy;
  current.busy = null;
  if (mine === current.generation) {
    setState(outcome);
  }
}

async function recolour() {
  if (current.busy || current.status === null) {
    return;
  }
  await showNamedViews();
}

// --- Start ----------------------------------------------------------------

// Of the files dropped, one named Users is the one to check; the first
// other is the user.bbs.  Any more are named as left out.
function takeDropped(files) {
  const source = [];
  const users = [];
  for (const file of files) {
    (file.name.toLowerCase() === 'users' ? users : source).push(file);
  }
  const put = (input, list) => {
    if (list.length > 0) {
      const chosen = new DataTransfer();
      chosen.items.add(list[0]);
      input.files = chosen.files;
    }
  };
  put(ui.source, source);
  put(ui.users, users);
  return [...source.slice(1), ...users.slice(1)].map((f) => f.name);
}

function capacityText() {
  const check = ` A Users is checked against a user.bbs of up to ${format(checkLimit)} bytes ` +
    'together.';
  if (current.storesOnDisk) {
    return `This page converts a user.bbs of up to ${format(sourceLimit)} bytes. Users is ` +
      'written to this browser\'s private storage on this computer and offered from there; ' +
      `the next run removes it.${check}`;
  }
  const start = `This page converts boards of up to ${format(memoryCapacity())} users ` +
    `(${format(memoryCapacity() * current.recordSize)} bytes of Users) in memory`;
  return start + (typeof window.showSaveFilePicker === 'function'
    ? `; a larger board, up to a user.bbs of ${format(sourceLimit)} bytes, is written ` +
      `straight to a file you choose.${check}`
    : `.${check}`);
}

async function start() {
  current.client = await startClient();
  current.recordSize = await current.client.call('recordSize');
  current.columns = await current.client.call('columns');
  const pages = await current.client.call('codePages');
  pages.forEach((name, i) => ui.codePage.append(new Option(name, String(i), i === 0, i === 0)));
  buildHeadings();
  updatePages();
  current.storesOnDisk = await current.client.call('storesOnDisk');
  ui.capacity.textContent = capacityText();

  ui.source.addEventListener('change', convert);
  ui.users.addEventListener('change', () => {
    if (ui.source.files.length > 0) {
      convert();
    }
  });
  ui.convert.addEventListener('click', convert);
  ui.cancel.addEventListener('click', () => current.busy && current.cancelRun());
  ui.codePage.addEventListener('change', recolour);
  const toPage = (page) => {
    const pages = Math.max(1, Math.ceil(current.rows / rowsPerPage));
    current.page = Math.min(Math.max(0, page), pages - 1);
    showRows();
  };
  ui.previous.addEventListener('click', () => toPage(current.page - 1));
  ui.next.addEventListener('click', () => toPage(current.page + 1));
  ui.pageNumber.addEventListener('change', () => toPage(Number(ui.pageNumber.value) - 1));
  ui.previousFindings.addEventListener('click', () =>
    showFindingsPage(current.findingsPage - 1));
  ui.nextFindings.addEventListener('click', () => showFindingsPage(current.findingsPage + 1));
  ui.findForm.addEventListener('submit', (event) => {
    event.preventDefault();
    findRow(ui.find.value);
  });
  ui.drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    ui.drop.classList.add('over');
  });
  ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
  ui.drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    ui.drop.classList.remove('over');
    current.leftOut = takeDropped(event.dataTransfer.files);
    if (ui.source.files.length > 0) {
      await convert();
    }
  });
  document.body.dataset.ready = current.client.where;
}

start().catch((error) => {
  message(`The page could not start: ${error.message || error}`);
  setState('error');
});
