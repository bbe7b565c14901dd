// The page's side of the module's calls, the same in the worker and, where
// a worker cannot be started (a page opened from disk), on the page itself.
// It moves bytes in and out; every text and rule comes from the library.
//
// The module's memory grows during a call that makes room or converts, and
// a grown memory leaves every earlier view of it detached: a view is taken
// after the call, never before.
'use strict';

// Users in memory: one Blob per chunk, joined without a copy at the end.
// The chunk is a view of the module's memory, copied by the Blob at once.
function memorySink() {
  let parts = [];
  return {
    write(view) {
      parts.push(new Blob([view]));
    },
    async ready() {},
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

// A failure to write Users, named as the programs name it; its name says
// where Users was going (the file chosen, or the browser's private
// storage), for the advice that fits.
const usersFailure = (error, where) =>
  Object.assign(new Error(`Users: ${(error && error.message) || error}`),
                { name: where === 'file' ? 't2wFileWriteFailed' : 't2wStorageWriteFailed' });

// Users straight into the file the operator chose.  Each chunk is queued
// to the file's writer and the run waits, between slices, until the writer
// is ready for more, so that no more than a slice is ever held.  A write
// that fails fails the run.  Every wait on the writer is the run's to race
// against Cancel: a writer that stops taking data must not hold the page.
async function fileSink(handle) {
  const writable = await handle.createWritable().catch((error) => {
    throw usersFailure(error, 'file');
  });
  const writer = writable.getWriter();
  let failed = null;
  return {
    write(view) {
      writer.write(view.slice()).catch((error) => {
        failed = failed || usersFailure(error, 'file');
      });
    },
    async ready() {
      await writer.ready.catch(() => {});
      if (failed) {
        throw failed;
      }
    },
    async finish() {
      await writer.close().catch((error) => {
        failed = failed || usersFailure(error, 'file');
      });
      if (failed) {
        throw failed;
      }
      return null;
    },
    // Not awaited: the abort of a writer with a write that never settles
    // never settles either.
    async abort() {
      writer.abort().catch(() => {});
    },
  };
}

// Users in the page's private storage on disk (a worker over http only):
// written at disk speed, and handed to the page as a File on disk, so that
// the output is never held in memory.  The file of a run is removed when
// the next run starts or the run is cancelled; leftovers of closed pages go
// when a worker starts.  Pages of the same server share that storage: the
// worker that makes a file holds a lock named for it (the Web Locks API)
// until it removes the file, so that another page's tidying leaves a Users
// that is still on offer alone.  A worker's locks end with it, so the file
// of a closed page is a leftover to any worker.
const storedPrefix = 'Users-';
const lockOf = (name) => `t2w-${name}`;
// The files this worker made, each with the call that lets go of its lock.
const heldFiles = new Map();

// Holds the lock of the file `name`, once granted; fails where the browser
// refuses the request, so that the run does not wait for it.  Where the
// browser has no locks, no page's file is kept from another's tidying.
function holdFile(name) {
  if (!navigator.locks) {
    return Promise.resolve();
  }
  return new Promise((granted, refused) => {
    navigator.locks.request(lockOf(name), () => new Promise((release) => {
      heldFiles.set(name, release);
      granted();
    })).catch(refused);
  });
}

// The names of every such file there.
async function storedNames(root) {
  const names = [];
  // eslint-disable-next-line no-restricted-syntax
  for await (const name of root.keys()) {
    if (name.startsWith(storedPrefix)) {
      names.push(name);
    }
  }
  return names;
}

// Removes the files named, but those that another open page holds; returns
// the names of those that could not be removed.
async function removeNames(root, names) {
  const stayed = [];
  // A file that a worker just stopped was writing is still locked by the
  // browser a moment; it stays.
  const remove = (name) => root.removeEntry(name).catch((error) => {
    if (error.name !== 'NotFoundError') {
      stayed.push(name);
    }
  });
  for (const name of names) {
    const release = heldFiles.get(name);
    if (release) {
      // eslint-disable-next-line no-await-in-loop
      await remove(name);
      heldFiles.delete(name);
      release();
    } else if (navigator.locks) {
      // eslint-disable-next-line no-await-in-loop
      await navigator.locks.request(lockOf(name), { ifAvailable: true },
                                    (lock) => lock && remove(name));
    } else {
      // eslint-disable-next-line no-await-in-loop
      await remove(name);
    }
  }
  return stayed;
}

// Removes every such file but `keep`.
async function removeStored(root, keep = '') {
  await removeNames(root, (await storedNames(root)).filter((name) => name !== keep));
}

async function storedSink() {
  if (typeof FileSystemFileHandle !== 'function' ||
      typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function') {
    return null;
  }
  let root;
  let handle;
  let access;
  const name = `${storedPrefix}${Date.now()}-${Math.random().toString(36).slice(2)}`;
  try {
    root = await navigator.storage.getDirectory();
    // Held before the file is made, so that no tidying sees it unheld.
    await holdFile(name);
    handle = await root.getFileHandle(name, { create: true });
    access = await handle.createSyncAccessHandle();
  } catch {
    // No private storage here (a private window, storage refused).
    heldFiles.get(name)?.();
    heldFiles.delete(name);
    return null;
  }
  let at = 0;
  return {
    // The files of the runs before go, all but this one: removing 126 MB
    // takes as long as a fifth of the run that writes them, and need not
    // be waited for.
    removeOthers() {
      removeStored(root, handle.name).catch(() => {});
    },
    write(view) {
      // Throws where the disk or the storage quota is full: the run fails.
      let wrote;
      try {
        wrote = access.write(view, { at });
      } catch (error) {
        throw usersFailure(error, 'storage');
      }
      if (wrote !== view.length) {
        throw usersFailure(`the browser's private storage took ${wrote} of ${view.length} bytes`,
                           'storage');
      }
      at += wrote;
    },
    async ready() {},
    async finish() {
      // Closed without a flush: the file is read back at once by this
      // browser and removed by the next run, so it need not reach the disk
      // first, and the flush would cost a third of the run.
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
}

// eslint-disable-next-line no-unused-vars
function t2wEngine(module) {
  const m = module;
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const text = () => {
    const at = m._t2w_text();
    return decoder.decode(m.HEAPU8.subarray(at, at + m._t2w_text_size()));
  };
  const json = () => JSON.parse(text());
  // Copies a file into the module's memory at `at`, a piece at a time, so
  // that it is never held twice: `to(bytes)` until its first `bytes` are
  // there (or all of it), which the run asks for slice by slice, so that
  // reading overlaps converting.  Each read is raced against `stopped`, and
  // `stop` is asked after it.
  const filler = (file, at) => {
    const reader = file.stream().getReader();
    let filled = 0;
    let ended = false;
    return {
      async to(bytes, stop, stopped) {
        while (!ended && filled < bytes) {
          // eslint-disable-next-line no-await-in-loop
          const { done, value } = await Promise.race([reader.read(), stopped]);
          stop();
          if (done) {
            ended = true;
          } else if (filled + value.length > file.size) {
            // The room made holds the size the file had when chosen.
            throw new Error('the file grew while it was read');
          } else {
            m.HEAPU8.set(value, at + filled);
            filled += value.length;
          }
        }
      },
      drop() {
        reader.cancel().catch(() => {});
      },
    };
  };
  const fill = (file, at, stop, stopped) => filler(file, at).to(Infinity, stop, stopped);
  // The rest of the user.bbs being read, for the run to take as it goes.
  let reading = null;
  // What the start reads of the user.bbs before it judges it: its first
  // record and its record length lie well within it.
  const startBytes = 1 << 16;
  const query = (words) => {
    const bytes = encoder.encode(words);
    const at = m._t2w_query_room(bytes.length);
    m.HEAPU8.set(bytes, at);
  };
  let haveUsers = false;
  // What the program wrote to standard error, and the rows of the table.
  const outcome = () => {
    const rows = m._t2w_sort(-1, 0);
    m._t2w_errors();
    return { errors: text(), rows };
  };
  // The private storage's file of the next run, made and opened ahead
  // (creating and opening it takes a few milliseconds at the start of a
  // run otherwise); null where there is none.
  let nextSink = null;
  const prepare = () => {
    nextSink = nextSink || storedSink();
  };
  const takeSink = async () => {
    const sink = await (nextSink || storedSink());
    nextSink = null;
    if (sink) {
      sink.removeOthers();
    }
    return sink;
  };
  // Why a file could not be read, in words.  The browser's own (a
  // "network error" for a folder) name no cause an operator could act on;
  // a File that cannot be read is a folder, or a file gone or changed since
  // it was chosen.
  const unreadable = () =>
    'cannot be read: it is a folder, or a file removed or changed since it was chosen';

  return {
    codePages() {
      m._t2w_code_pages();
      return json();
    },
    // Whether Users can go to the private storage on disk here; the next
    // run's file is made there meanwhile.
    async storesOnDisk() {
      prepare();
      return (await nextSink) !== null;
    },
    recordSize() {
      return m._t2w_record_size();
    },
    columns() {
      m._t2w_columns();
      return json();
    },
    // Takes the files (File or Blob) and starts the run as the program
    // does: the banner, the source judged (unless `force`, the program's
    // --force), the record length, the user count.  The run stops there, so
    // that the page can judge the board's size before any user is
    // converted.  A user.bbs the browser cannot read (a folder, a file gone)
    // is one the program cannot open.  `refused` says whether the source was
    // refused as plainly not one, which `force` converts all the same.
    async open(source, users, force = false, stop = () => {}, stopped = new Promise(() => {})) {
      if (reading) {
        reading.drop();
        reading = null;
      }
      const room = m._t2w_source_room(source ? source.size : 0, source ? 1 : 0);
      let sourceUnreadable = false;
      if (source) {
        try {
          reading = filler(source, room);
          await reading.to(startBytes, stop, stopped);
        } catch (error) {
          reading = null;
          if (error.name === 't2wCancel') {
            throw error;
          }
          query(unreadable());
          m._t2w_source_unreadable();
          sourceUnreadable = true;
        }
      }
      haveUsers = users !== null;
      if (users) {
        await fill(users, m._t2w_users_room(users.size), stop, stopped).catch((error) => {
          throw error.name === 't2wCancel' ? error
            : Object.assign(new Error(`Users: ${unreadable()}`), { name: 't2wUsersUnreadable' });
        });
      }
      const status = m._t2w_convert_start(force ? 1 : 0);
      if (status !== -1 && reading) {
        // No run follows: the views that show the source read it whole.
        await reading.to(Infinity, stop, stopped).catch((error) => {
          if (error.name === 't2wCancel') {
            throw error;
          }
        });
        reading = null;
      }
      return { status, total: m._t2w_users_total(), refused: m._t2w_refused() !== 0,
               unreadable: sourceUnreadable };
    },
    // Converts the users, `slice` at a time, calling `progress` with the
    // users done and awaiting `pause` between slices (which throws to stop
    // the run).  Users goes into a Blob, or into the file of `handle` where
    // the page was given one.  Returns the exit status, the Blob (null for
    // a file, or when the run failed) and the outcome.
    // Every wait (the writer's, the pause) is raced against `stopped`,
    // which rejects when the run is cancelled or replaced, and `stop`
    // (which throws then) is asked after each before the module is called
    // again; Cancel aborts the writer at once.
    async run(slice, pause, progress, handle, stop = () => {}, stopped = new Promise(() => {})) {
      const waitFor = async (promise) => {
        const value = await Promise.race([promise, stopped]);
        stop();
        return value;
      };
      const sink = handle ? await waitFor(fileSink(handle)) : (await takeSink()) || memorySink();
      const abort = () => sink.abort().catch(() => {});
      stopped.catch(abort);
      const hand = (view) => sink.write(view);
      m.onUsersChunk = hand;
      let status = -1;
      const length = m._t2w_record_length();
      const total = m._t2w_users_total();
      // The source's bytes for the users of the next slice, read while the
      // users before them were converted.
      const source = reading;
      const readFor = async (users) => {
        if (source) {
          await waitFor(source.to(users >= total ? Infinity : users * length, stop, stopped)
            .catch((error) => {
              throw error.name === 't2wCancel' ? error
                : Object.assign(new Error(`user.bbs: ${unreadable()}`),
                                { name: 't2wSourceUnreadable' });
            }));
        }
      };
      try {
        while (status === -1) {
          const done = m._t2w_users_done();
          const next = Math.min(total, done + slice);
          // eslint-disable-next-line no-await-in-loop
          await readFor(next);
          status = m._t2w_convert_some(Math.max(1, next - done));
          progress(m._t2w_users_done());
          // eslint-disable-next-line no-await-in-loop
          await waitFor(sink.ready());
          if (status === -1) {
            // eslint-disable-next-line no-await-in-loop
            await waitFor(pause());
          }
        }
        // What the program wrote comes with the answer: no second call
        // stands between Users and its offer.
        if (status !== 0) {
          abort();
          return { status, users: null, outcome: outcome() };
        }
        const users = await waitFor(sink.finish());
        return { status, users, outcome: outcome() };
      } catch (error) {
        abort();
        throw error;
      } finally {
        // A run cancelled leaves the module to the next one.
        if (m.onUsersChunk === hand) {
          m.onUsersChunk = null;
        }
        if (reading === source) {
          reading = null;
        }
        if (!handle) {
          prepare();
        }
      }
    },
    done() {
      return m._t2w_users_done();
    },
    outcome,
    // Standard output's bytes, as the report to download: tens of MB for
    // a large board, so that it comes after Users is offered.
    report() {
      const at = m._t2w_console_data();
      return new Blob([m.HEAPU8.subarray(at, at + m._t2w_console_size())],
                      { type: 'text/plain' });
    },
    // Everything shown with names, through code page `codePage`: the first
    // `mostLines` lines of the console, the first `mostFindings` findings.
    view(codePage, mostLines, mostFindings) {
      m._t2w_console_view(codePage, mostLines);
      const consoleText = text();
      const lintStatus = m._t2w_lint(codePage, 0, mostFindings);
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
    findings(codePage, first, count) {
      m._t2w_lint(codePage, first, count);
      return json();
    },
    // users-dump --lint's whole output (--json with `asJson`), as bytes.
    lintReport(codePage, asJson) {
      m._t2w_lint_report(codePage, asJson ? 1 : 0);
      const at = m._t2w_text();
      return new Blob([m.HEAPU8.subarray(at, at + m._t2w_text_size())],
                      { type: asJson ? 'application/json' : 'text/plain' });
    },
    sort(column, descending) {
      return m._t2w_sort(column, descending ? 1 : 0);
    },
    rows(first, count, codePage) {
      m._t2w_rows(first, count, codePage);
      return json();
    },
    // The row (0-based, in the table's order) of record `record`, or -1.
    findRecord(record) {
      return m._t2w_find_record(record);
    },
    // The first row from `from` whose shown name holds `words`, or -1.
    findName(words, from, codePage) {
      query(words);
      return m._t2w_find_name(from, codePage);
    },
  };
}
