// The users as the dump's table: a page of rows at a time, sorted by a
// heading, and a jump to a record number or a name.
'use strict';
/* global ui, current, format */
/* exported buildHeadings, updateHeadings, updatePages, showRows, sortBy, findRow, rowsPerPage */

const rowsPerPage = 100;

function buildHeadings() {
  const row = ui.table.tHead.rows[0];
  row.replaceChildren();
  current.columns.forEach((name, i) => {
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
    if (i === current.sortColumn) {
      th.setAttribute('aria-sort', current.descending ? 'descending' : 'ascending');
    } else {
      th.removeAttribute('aria-sort');
    }
  });
}

function pageCount(items, perPage) {
  return Math.max(1, Math.ceil(items / perPage));
}

function updatePages() {
  const pages = pageCount(current.rows, rowsPerPage);
  ui.previous.disabled = current.page === 0;
  ui.next.disabled = current.page + 1 >= pages;
  ui.pageNumber.max = String(pages);
  ui.pageNumber.value = String(current.page + 1);
  const first = current.rows === 0 ? 0 : current.page * rowsPerPage + 1;
  const last = Math.min(current.rows, (current.page + 1) * rowsPerPage);
  ui.pageText.textContent = `Users ${format(first)} to ${format(last)} of ` +
    `${format(current.rows)}, page ${format(current.page + 1)} of ${format(pages)}`;
}

// Shows the page of the table's rows; the row at `mark` (0-based, in the
// table's order), when it is on it, is marked as the one looked for.
async function showRows(mark = -1) {
  const rows = await current.client.call('rows', current.page * rowsPerPage, rowsPerPage,
                                         Number(ui.codePage.value));
  const body = document.createElement('tbody');
  rows.forEach((cells, r) => {
    const tr = document.createElement('tr');
    if (current.page * rowsPerPage + r === mark) {
      tr.className = 'found';
      tr.setAttribute('aria-current', 'true');
    }
    cells.forEach((cell, i) => {
      const td = document.createElement('td');
      if (current.columns[i] === 'name') {
        td.className = 'text';
      }
      td.textContent = cell;
      tr.append(td);
    });
    body.append(tr);
  });
  ui.table.tBodies[0].replaceWith(body);
  updatePages();
}

async function sortBy(column) {
  if (current.busy || current.rows === 0) {
    return;
  }
  current.descending = current.sortColumn === column ? !current.descending : false;
  current.sortColumn = column;
  current.rows = await current.client.call('sort', column, current.descending);
  current.page = 0;
  // The row found stands elsewhere now.
  ui.findText.textContent = '';
  current.found = undefined;
  // The heading says the order once the rows are in it.
  await showRows();
  updateHeadings();
}

// A record number, or else a name (any part of it, letters of any case
// alike), from the row after the one found last.
async function findRow(words) {
  const wanted = words.trim();
  if (current.busy || current.rows === 0 || wanted === '') {
    return;
  }
  ui.findText.textContent = '';
  let row = -1;
  if (/^[0-9]+$/.test(wanted)) {
    row = await current.client.call('findRecord', Number(wanted));
  } else {
    const from = current.found === undefined ? 0 : current.found + 1;
    row = await current.client.call('findName', wanted, from, Number(ui.codePage.value));
  }
  if (row < 0) {
    ui.findText.textContent = /^[0-9]+$/.test(wanted)
      ? `There is no record ${wanted}.` : `No name holds “${wanted}”.`;
    current.found = undefined;
    return;
  }
  current.found = row;
  current.page = Math.floor(row / rowsPerPage);
  await showRows(row);
  ui.findText.textContent = `Found in row ${format(row + 1)}.`;
}
