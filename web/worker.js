// Runs the converter off the page's thread, so the page keeps repainting
// however large the board.  Users goes to the page a chunk at a time.
'use strict';
/* global createConverter, removeStored, t2wEngine */
importScripts('converter.js', 'engine.js');

// Compiled at once (see CMakeLists.txt), the module may come back as it is
// rather than as a promise.
const engine = Promise.resolve(createConverter()).then(t2wEngine);
// A Users a closed page left in the private storage goes now.
navigator.storage?.getDirectory().then(removeStored).catch(() => {});
// Users converted between two progress reports.
const slice = 20000;

self.onmessage = async (event) => {
  const { id, op, args } = event.data;
  const e = await engine;
  let result;
  if (op === 'open') {
    const [source, users] = args;
    result = e.open(source ? new Uint8Array(await source.arrayBuffer()) : null,
                    users ? new Uint8Array(await users.arrayBuffer()) : null);
  } else if (op === 'run') {
    const [handle] = args;
    result = await e.run(slice, async () => {}, (done) => self.postMessage({ id, progress: done }),
                         handle);
  } else {
    result = await e[op](...args);
  }
  self.postMessage({ id, result });
};
