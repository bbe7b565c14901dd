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
/* global createConverter, storedNames, removeNames, t2wEngine */

// Compiled at once (see CMakeLists.txt), the module may come back as it is
// rather than as a promise.
const engine = Promise.resolve().then(() => createConverter()).then(t2wEngine);
// A Users a closed page (or a cancelled run) left in the private storage
// goes now: the files there when the worker starts, and only those, so
// that no file of this worker's runs is taken for one.  The file of a
// worker just stopped stays locked a moment: tried again for a while, in
// the background.  Runs start once the files are listed.
const listed = navigator.storage.getDirectory()
  .then(async (root) => ({ root, names: await storedNames(root) }));
listed.then(async ({ root, names }) => {
  let left = names;
  for (let round = 0; round < 20 && left.length > 0; ++round) {
    if (round > 0) {
      // eslint-disable-next-line no-await-in-loop
      await new Promise((resolve) => {
        setTimeout(resolve, 250);
      });
    }
    // eslint-disable-next-line no-await-in-loop
    left = await removeNames(root, left);
  }
}).catch(() => {});
const known = listed.then(() => {}, () => {});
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
    // tidying takes for a leftover.
    await known;
  }
  if (op === 'run') {
    const [handle] = args;
    await known;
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
