// The page's side of the module's calls, the same in the worker and, where
// a worker cannot be started (a page opened from disk), on the page itself.
// It moves bytes in and out; every text and rule comes from the library.
'use strict';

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
    // Converts up to `most` users; Users comes out through `chunk`.
    // Returns -1 while users are left, then the exit status.
    step(most, chunk) {
      m.onUsersChunk = chunk;
      return m._t2w_convert_some(most);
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
    // Everything shown with names, through code page `codePage`.
    view(codePage, mostLines) {
      m._t2w_console_view(codePage, mostLines);
      const consoleText = text();
      const lintStatus = m._t2w_lint(codePage);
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
