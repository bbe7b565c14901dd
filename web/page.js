// The page: files in, the program's results out.  The conversion and every
// text shown come from the library (engine.js and the module); run.js makes
// the calls, result.js, chart.js and table.js lay out what comes back, and
// this file takes the operator's files and leads a run through.
'use strict';
/* global current, startClient, isCancel, cancelled, message, offer, withdraw, offerOnClick,
   clearResults, showConsole, showFindings, showFindingsPage, showVerify, showChart,
   buildHeadings, updatePages, showRows, findRow, shownLines, findingsPerPage, rowsPerPage,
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
// A size as people read one: "384 MiB", "1.5 GiB", "912 bytes".
function sizeText(bytes) {
  const units = ['KiB', 'MiB', 'GiB'];
  let unit = -1;
  let value = bytes;
  while (unit + 1 < units.length && value >= 1024) {
    value /= 1024;
    ++unit;
  }
  if (unit < 0) {
    return `${format(bytes)} ${bytes === 1 ? 'byte' : 'bytes'}`;
  }
  return `${value.toLocaleString('en-US', { maximumFractionDigits: 1 })} ${units[unit]}`;
}
const memoryCapacity = () => Math.floor(memoryLimit / current.recordSize);

// --- Big boards -------------------------------------------------------------

function askForFile(total, bytes) {
  return new Promise((resolve) => {
    const p = document.createElement('p');
    p.textContent = `This board has ${format(total)} users, whose Users takes ` +
      `${sizeText(bytes)}: more than this page keeps in memory. Choose a file to write it to.`;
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

// --- The run --------------------------------------------------------------

function setState(name) {
  document.body.dataset.state = name;
  ui.convert.disabled = name === 'working';
  ui.cancel.hidden = name !== 'working';
}

// `wait` stands between each call and what it shows (a run's, which stops
// there when the run is cancelled).
async function showNamedViews(wait = (promise) => promise) {
  const view = await wait(current.client.call('view', Number(ui.codePage.value), shownLines,
                                              findingsPerPage));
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
  await wait(showRows());
}

function refusal(text) {
  message(text);
  ui.progressText.textContent = '';
  endProgress(false);
  return 'error';
}

// What became of the page's own output when the program's run fails: the
// program's words about the Users of its folder do not apply here.
const nothingSaved = 'This page saved nothing and created no file.';

// The control that converts a source the program refused as plainly not
// one, as its --force does.
function offerForce() {
  const p = document.createElement('p');
  p.textContent = 'Convert it anyway converts this file all the same, as the program\'s ' +
    '--force does. Do it only if you are sure it is the board\'s user.bbs.';
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'force';
  button.textContent = 'Convert it anyway';
  button.addEventListener('click', () => convert(true));
  ui.messages.append(p, button);
}

// One run; returns the state to show.  Every wait is raced against
// `run.stopped`, which rejects when the run is cancelled or replaced; a
// run replaced touches the page no more.
async function convertOnce(source, users, force, run) {
  const wait = async (promise) => {
    const value = await Promise.race([promise, run.stopped]);
    if (run.generation !== current.generation || run.over) {
      throw cancelled();
    }
    return value;
  };
  let tooLarge = null;
  if (source && source.size > sourceLimit) {
    tooLarge = `user.bbs takes ${sizeText(source.size)}; this page takes a user.bbs of at ` +
      `most ${sizeText(sourceLimit)}.`;
  } else if (source && users && source.size + users.size > checkLimit) {
    tooLarge = `user.bbs and Users take ${sizeText(source.size + users.size)} together; ` +
      `this page checks a Users against a user.bbs of at most ${sizeText(checkLimit)} ` +
      'together (users-dump --verify checks any).';
  }
  performance.mark('t2w-chosen');
  // The files are read meanwhile the page clears what the run before
  // showed.
  const opening = tooLarge ? null : current.client.open(source, users, force);
  clearResults();
  setState('working');
  current.sourceName = source ? source.name : '';
  const left = current.leftOut;
  current.leftOut = [];
  if (left.length > 0) {
    message(`One user.bbs at a time: ${left.join(', ')} ${left.length === 1 ? 'was' : 'were'} ` +
      `not taken; ${current.sourceName} is converted.`);
  }
  if (tooLarge) {
    return refusal(tooLarge);
  }
  ui.progress.removeAttribute('value');
  ui.progressText.textContent = 'Reading the files';
  const opened = await wait(opening);
  let status = opened.status;
  let usersBlob = null;
  let handle = null;
  let outcome = null;
  if (status === -1) {
    const total = opened.total;
    const bytes = total * current.recordSize;
    if (bytes > memoryLimit && !current.storesOnDisk) {
      handle = typeof window.showSaveFilePicker === 'function'
        ? await wait(askForFile(total, bytes)) : null;
      ui.messages.replaceChildren();
      if (!handle) {
        return refusal(`This board has ${format(total)} users, whose Users takes ` +
          `${sizeText(bytes)}; this page converts boards of up to ` +
          `${format(memoryCapacity())} users here.`);
      }
    }
    ui.progress.max = Math.max(total, 1);
    const progress = (done) => {
      if (run.generation !== current.generation || run.over) {
        return;
      }
      ui.progress.value = done;
      ui.progressText.textContent = `${format(done)} of ${format(total)} users`;
    };
    progress(0);
    const ran = await wait(current.client.run(progress, handle));
    status = ran.status;
    usersBlob = ran.users;
    outcome = ran.outcome;
  }
  performance.mark('t2w-converted');
  current.status = status;
  outcome = outcome || await wait(current.client.call('outcome'));
  ui.exitCode.textContent = String(status);
  if (source) {
    ui.converted.textContent = opened.unreadable ? `${source.name}, which cannot be read`
      : `${source.name}, ${format(source.size)} bytes` +
        (source.size >= 1024 ? ` (${sizeText(source.size)})` : '');
  }
  for (const line of outcome.errors.split('\n')) {
    if (line !== '') {
      message(line);
    }
  }
  if (status !== 0) {
    message(nothingSaved);
    if (opened.refused) {
      offerForce();
    }
  } else if (force) {
    message('Converted all the same, as the program\'s --force converts it.');
  }
  // Users is offered with the program's words, in one go, so that nothing
  // above the link moves once it is there; the views follow below.  Where
  // the program refuses the source, it writes no Users.
  if (status === 0 && usersBlob) {
    offer(ui.downloadUsers, usersBlob);
    ui.advice.hidden = false;
  } else if (status === 0 && handle) {
    ui.saved.textContent = 'Users is saved in the chosen file.';
    ui.advice.hidden = false;
  }
  current.rows = outcome.rows;
  ui.progressText.textContent = status === 0 ? 'Done' : 'Stopped';
  endProgress(status === 0);
  offer(ui.downloadConsole, await wait(current.client.call('report')));
  await showNamedViews(wait);
  performance.mark('t2w-shown');
  return status === 0 ? 'done' : 'error';
}

// The bar at an end state: full for a run that converted, empty otherwise.
function endProgress(full) {
  ui.progress.max = 1;
  ui.progress.value = full ? 1 : 0;
}

// The advice after a run that did not finish, fitting its cause.
function adviceFor(error) {
  switch (error && error.name) {
  case 't2wFileWriteFailed':
    return 'The run did not finish: nothing was saved, and the file chosen is left as it was. ' +
      'Make room on its disk, or choose another place, and convert again.';
  case 't2wStorageWriteFailed':
    return 'The run did not finish: nothing was saved, and what was written to this browser\'s ' +
      'private storage is removed. Make room on this computer\'s disk and convert again.';
  case 't2wSourceUnreadable':
    return 'The run did not finish: nothing was saved. Choose user.bbs again once nothing is ' +
      'changing it.';
  case 't2wUsersUnreadable':
    return 'Nothing was converted or saved. Choose the Users file itself to check it, or none.';
  case 't2wSilent':
    return 'The run did not finish: nothing was saved. Convert again; reload the page if this ' +
      'happens again.';
  default:
    return 'The run did not finish: nothing was saved. Reload the page if this happens again.';
  }
}

// A run; a run asked for while one is going (a second file chosen)
// cancels that one and starts at once, without waiting for it.  Whatever
// happens, the run ends in a state with the controls given back.  `force`
// converts a source the program refuses as plainly not one (its --force).
async function convert(force = false) {
  if (current.busy) {
    current.cancelRun();
  }
  const mine = ++current.generation;
  let stop;
  const run = {
    generation: mine,
    over: false,
    stopped: new Promise((resolve, reject) => {
      stop = reject;
    }),
  };
  run.stopped.catch(() => {});
  current.cancelRun = () => {
    stop(cancelled());
    current.client.cancel();
  };
  const source = ui.source.files[0] || null;
  const users = ui.users.files[0] || null;
  current.busy = run;
  const outcome = await convertOnce(source, users, force === true, run).catch((error) => {
    if (mine !== current.generation) {
      return 'replaced';
    }
    if (isCancel(error)) {
      // Whatever the run had shown goes with it.
      clearResults();
      message('The run was cancelled: nothing was converted or saved.');
      ui.progressText.textContent = 'Cancelled';
      endProgress(false);
      return 'cancelled';
    }
    // A Users offered before the report failed goes with the run.
    withdraw(ui.downloadUsers);
    ui.advice.hidden = true;
    message(`tolvar2wendrith: ${error.message || error}`);
    message(adviceFor(error));
    ui.progressText.textContent = 'Stopped';
    endProgress(false);
    return 'error';
  });
  run.over = true;
  if (mine === current.generation) {
    current.busy = null;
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
  const check = ` A Users is checked against a user.bbs of up to ${sizeText(checkLimit)} ` +
    'together.';
  if (current.storesOnDisk) {
    return `This page converts a user.bbs of up to ${sizeText(sourceLimit)}. Users is ` +
      'written to this browser\'s private storage on this computer and offered from there; ' +
      `the next run removes it.${check}`;
  }
  const start = `This page converts boards of up to ${format(memoryCapacity())} users ` +
    `(${sizeText(memoryCapacity() * current.recordSize)} of Users) in memory`;
  return start + (typeof window.showSaveFilePicker === 'function'
    ? `; a larger board, up to a user.bbs of ${sizeText(sourceLimit)}, is written ` +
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
    // What Find found is no longer on screen.
    ui.findText.textContent = '';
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
