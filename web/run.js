// The run and the module's calls: in a worker where the browser allows
// one, otherwise on the page's own thread.  Every call settles: it resolves
// with the answer, or rejects with the error's words, and Cancel rejects
// whatever is pending.  `current` holds everything about the run shown.
'use strict';
/* global createConverter, t2wEngine */
/* exported current, startClient, cancelled, isCancel */

const current = {
  client: null,
  recordSize: 1266,
  columns: [],
  storesOnDisk: false,
  // The run: its number (a new run, or Cancel, makes the one going stale),
  // whether it is going, its promise, the file it converts.
  generation: 0,
  busy: null,
  sourceName: '',
  // Files dropped beside the one taken, to name in the run's messages.
  leftOut: [],
  status: null,
  // The table: rows, the page shown, the order.
  rows: 0,
  page: 0,
  sortColumn: -1,
  descending: false,
  // The findings: how many, the page shown.
  findings: 0,
  findingsPage: 0,
  // The row found last by Find.
  found: undefined,
  // Object URLs of the downloads offered.
  urls: [],
};

// Users converted between two repaints on the page's own thread.
const pageSlice = 4000;
// A worker that answers nothing, neither progress nor its beat, for this
// long is taken for dead (one that closed itself, or one the browser ended
// for memory, says nothing): it is ended and a new one started.  Its beat
// comes every second between calls; the longest call of the module (a
// million users sorted on a busy machine) takes a few seconds.
const workerSilence = 30000;

const cancelled = () => Object.assign(new Error('the run was cancelled'), { name: 't2wCancel' });
const isCancel = (error) => error && error.name === 't2wCancel';

// The worker, started from a Blob that loads the page's own files, so that
// it runs under the page's policy (see worker.js).
function spawnWorker() {
  const base = new URL('./', location.href).href;
  const files = ['converter.js', 'engine.js', 'worker.js'].map((f) => JSON.stringify(base + f));
  const url = URL.createObjectURL(new Blob([`importScripts(${files.join(', ')});\n`],
                                           { type: 'text/javascript' }));
  try {
    return new Worker(url);
  } finally {
    // The worker has its own reference to the script once it is made.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
}

function workerClient() {
  let worker;
  let nextId = 1;
  const waiting = new Map();
  const failAll = (error) => {
    for (const w of waiting.values()) {
      w.reject(error);
    }
    waiting.clear();
  };
  let heard = 0;
  const start = () => {
    worker = spawnWorker();
    heard = performance.now();
    worker.onmessage = (event) => {
      heard = performance.now();
      const { id, progress, result, error, name } = event.data;
      const w = waiting.get(id);
      if (!w) {
        return;
      }
      if (progress !== undefined) {
        w.progress(progress);
      } else {
        waiting.delete(id);
        if (error !== undefined) {
          w.reject(Object.assign(new Error(error), name ? { name } : {}));
        } else {
          w.resolve(result);
        }
      }
    };
    // A worker that dies (its script refused, out of memory) answers
    // nothing more: everything pending fails, and the next call goes to a
    // new one.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      failAll(new Error(event.message || 'the worker stopped'));
      start();
    };
    worker.onmessageerror = () => failAll(new Error('the worker\'s answer could not be read'));
  };
  start();
  // The silence is measured only while a call waits for its answer.
  setInterval(() => {
    const silence = performance.now() - heard;
    if (waiting.size > 0 && silence > (current.workerSilence ?? workerSilence)) {
      worker.terminate();
      const seconds = Math.round((current.workerSilence ?? workerSilence) / 1000);
      failAll(Object.assign(new Error(`the worker converting on this page answered nothing for ` +
        `${seconds} ${seconds === 1 ? 'second' : 'seconds'}; it was ended, and a new one started`),
      { name: 't2wSilent' }));
      start();
    }
  }, 250);
  const call = (op, args, hooks = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      if (waiting.size === 0) {
        heard = performance.now();
      }
      waiting.set(id, { resolve, reject, ...hooks });
      worker.postMessage({ id, op, args });
    });
  return {
    where: 'worker',
    call: (op, ...args) => call(op, args),
    open: (source, users, force) => call('open', [source, users, force]),
    run: (progress, handle) => call('run', [handle], { progress }),
    // Stops the worker where it is; the new one removes the partial Users
    // it left in the private storage.
    cancel() {
      worker.terminate();
      failAll(cancelled());
      start();
    },
  };
}

async function pageClient() {
  const engine = t2wEngine(await Promise.resolve().then(() => createConverter()));
  // The run going: `stopped` rejects, and `stop` throws, once it is
  // cancelled; a run cancelled while it waits (for a file, for a writer)
  // must never call the module again, which belongs to the next run.
  let going = null;
  const begin = () => {
    const run = { cancelled: false };
    run.stopped = new Promise((resolve, reject) => {
      run.reject = reject;
    });
    run.stopped.catch(() => {});
    run.stop = () => {
      if (run.cancelled) {
        throw cancelled();
      }
    };
    going = run;
    return run;
  };
  // A macrotask, so that the page repaints between slices.
  const repaint = () => new Promise((resolve) => {
    setTimeout(resolve, 0);
  });
  return {
    where: 'page',
    call: async (op, ...args) => {
      if (typeof engine[op] !== 'function') {
        throw new Error(`no call named ${op}`);
      }
      return engine[op](...args);
    },
    open: (source, users, force) => {
      const run = begin();
      return engine.open(source, users, force, run.stop, run.stopped);
    },
    run: (progress, handle) => {
      const run = going || begin();
      return engine.run(pageSlice, repaint, progress, handle, run.stop, run.stopped);
    },
    cancel() {
      if (going) {
        going.cancelled = true;
        going.reject(cancelled());
        going = null;
      }
    },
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
