// The page's side of the module's calls, the same in the worker and, where
// a worker cannot be started (a page opened from disk), on the page itself.
// It moves bytes in and out; every text and rule comes from the library.
'use strict';

// Users in memory: one Blob per chunk, joined without a copy at the end.
// The chunk is a view of the module's memory, copied by the Blob at once.
function memorySink() {
  let parts = [];
  return {
    write(view) {
      parts.push(new Blob([view]));
    },
    async finish() {
      const blob = new Blob(parts, { type: 'application/octet-stream' });
      parts = [];
      return blob;
    },
    async abort() {
      parts = [];
    },
  };
}

// Users straight into the file the operator chose.
async function fileSink(handle) {
  const writable = await handle.createWritable();
  let written = Promise.resolve();
  return {
    write(view) {
      const copy = view.slice();
      written = written.then(() => writable.write(copy));
    },
    async finish() {
      await written;
      await writable.close();
      return null;
    },
    async abort() {
      await written.catch(() => {});
      await writable.abort();
    },
  };
}

// Users in the page's private storage on disk (a worker over http only):
// written at disk speed, and handed to the page as a File on disk, so that
// the output is never held in memory.  The file of a run is removed when
// the next run starts; leftovers of closed pages go at the same time.
const storedPrefix = 'Users-';
let storedName = null;

async function removeStored(root) {
  // eslint-disable-next-line no-restricted-syntax
  for await (const name of root.keys()) {
    if (name.startsWith(storedPrefix)) {
      // A file another page is still writing is locked; it stays.
      await root.removeEntry(name).catch(() => {});
    }
  }
  storedName = null;
}

async function storedSink() {
  if (typeof FileSystemFileHandle !== 'function' ||
      typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function') {
    return null;
  }
  try {
    const root = await navigator.storage.getDirectory();
    await removeStored(root);
    const name = `${storedPrefix}${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const handle = await root.getFileHandle(name, { create: true });
    const access = await handle.createSyncAccessHandle();
    storedName = name;
    let at = 0;
    return {
      write(view) {
        at += access.write(view, { at });
      },
      async finish() {
        access.close();
        // Typed, so that the download keeps the name Users; the Blob refers
        // to the file on disk and copies nothing.
        return new Blob([await handle.getFile()], { type: 'application/octet-stream' });
      },
      async abort() {
        access.close();
        await removeStored(root);
      },
    };
  } catch {
    // No private storage here (a private window, storage refused).
    return null;
  }
}

// eslint-disable-next-line no-unused-vars
function t2wEngine(module) {
  const m = module;
  const decoder = new TextDecoder();
  const text = () => {
    const at = m._t2w_text();
    return decoder.decode(m.HEAPU8.subarray(at, at + m._t2w_text_size()));
  };
  const json = () => JSON.parse(text());
  let haveUsers = false;

  return {
    codePages() {
      m._t2w_code_pages();
      return json();
    },
    // Whether Users can go to the private storage on disk here.
    async storesOnDisk() {
      const sink = await storedSink();
      if (!sink) {
        return false;
      }
      await sink.abort();
      return true;
    },
    recordSize() {
      return m._t2w_record_size();
    },
    columns() {
      m._t2w_columns();
      return json();
    },
    // Takes the files' bytes and starts the run as the program does: the
    // banner, the record length, the user count.  The run stops there, so
    // that the page can judge the board's size before any user is converted.
    open(source, users) {
      const room = m._t2w_source_room(source ? source.length : 0, source ? 1 : 0);
      if (source) {
        m.HEAPU8.set(source, room);
      }
      haveUsers = users !== null;
      if (users) {
        m.HEAPU8.set(users, m._t2w_users_room(users.length));
      }
      const status = m._t2w_convert_start();
      return { status, total: m._t2w_users_total() };
    },
    // Converts the users, `slice` at a time, calling `progress` with the
    // users done and awaiting `pause` between slices.  Users goes into a
    // Blob, or into the file of `handle` where the page was given one.
    // Returns the exit status and the Blob (null for a file, or when the
    // run failed).
    async run(slice, pause, progress, handle) {
      const sink = handle ? await fileSink(handle) : (await storedSink()) || memorySink();
      m.onUsersChunk = (view) => sink.write(view);
      let status = -1;
      try {
        while (status === -1) {
          status = m._t2w_convert_some(slice);
          progress(m._t2w_users_done());
          if (status === -1) {
            await pause();
          }
        }
      } catch (error) {
        await sink.abort();
        throw error;
      }
      if (status !== 0) {
        await sink.abort();
        return { status, users: null };
      }
      return { status, users: await sink.finish() };
    },
    done() {
      return m._t2w_users_done();
    },
    // What the program wrote: standard output's bytes and standard error.
    outcome() {
      const at = m._t2w_console_data();
      const consoleBytes = m.HEAPU8.slice(at, at + m._t2w_console_size());
      m._t2w_errors();
      const errors = text();
      return { consoleBytes, errors, rows: m._t2w_sort(-1, 0) };
    },
    // Everything shown with names, through code page `codePage`: the first
    // `mostLines` lines of the console, the first `mostFindings` findings.
    view(codePage, mostLines, mostFindings) {
      m._t2w_console_view(codePage, mostLines);
      const consoleText = text();
      const lintStatus = m._t2w_lint(codePage, mostFindings);
      const findings = json();
      m._t2w_levels();
      const levels = json();
      let verify = null;
      if (haveUsers) {
        const status = m._t2w_verify(codePage);
        verify = { status, text: text() };
      }
      return { consoleText, lintStatus, findings, levels, verify };
    },
    sort(column, descending) {
      return m._t2w_sort(column, descending ? 1 : 0);
    },
    rows(first, count, codePage) {
      m._t2w_rows(first, count, codePage);
      return json();
    },
  };
}
