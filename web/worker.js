// Runs the converter off the page's thread, so the page keeps repainting
// however large the board.  Users goes to the page a chunk at a time.
//
// The page starts the worker from a Blob of its own that loads the
// module, engine.js and this file from the page's folder: a worker from a
// Blob runs under the page's Content-Security-Policy, where one from a file
// of the server would run under none.
//
// Every call is answered: {id, result} or {id, error}, with the error's
// words and name; progress goes as {id, progress}.
'use strict';
/* global createConverter, removeStored, t2wEngine */

// Compiled at once (see CMakeLists.txt), the module may come back as it is
// rather than as a promise.
const engine = Promise.resolve().then(() => createConverter()).then(t2wEngine);
// A Users a closed page (or a cancelled run) left in the private storage
// goes now.
// The file of a worker just stopped stays locked a moment: tried again
// for a while.
async function tidy() {
  const root = await navigator.storage.getDirectory();
  for (let round = 0; round < 20; ++round) {
    // eslint-disable-next-line no-await-in-loop
    if (!(await removeStored(root))) {
      return;
    }
    // eslint-disable-next-line no-await-in-loop
    await new Promise((resolve) => {
      setTimeout(resolve, 250);
    });
  }
}
const tidied = tidy().catch(() => {});
// Users converted between two progress reports.
const slice = 20000;

async function answer(id, op, args) {
  const e = await engine;
  if (op === 'open') {
    const [source, users, force] = args;
    return e.open(source, users, force);
  }
  if (op === 'storesOnDisk') {
    // The next run's file, made with the answer, must not be one that the
    // tidying removes.
    await tidied;
  }
  if (op === 'run') {
    const [handle] = args;
    await tidied;
    return e.run(slice, async () => {}, (done) => self.postMessage({ id, progress: done }),
                 handle);
  }
  if (typeof e[op] !== 'function') {
    throw new Error(`no call named ${op}`);
  }
  return e[op](...args);
}

const words = (error) => String((error && error.message) || error);

// A beat between calls, so that the page can tell a worker that is busy
// from one that is gone (see workerSilence in run.js).
setInterval(() => self.postMessage({ beat: true }), 1000);

self.onmessage = (event) => {
  const { id, op, args } = event.data;
  answer(id, op, args).then((result) => {
    try {
      self.postMessage({ id, result });
    } catch (error) {
      self.postMessage({ id, error: words(error) });
    }
  }, (error) => self.postMessage({ id, error: words(error), name: error && error.name }));
};
