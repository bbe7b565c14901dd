// The result of a run: the program's messages and console report, the
// downloads, the findings and the check of a chosen Users.
'use strict';
/* global ui, current, format, updateHeadings, updatePages */
/* exported message, offer, withdraw, offerOnClick, clearResults, showConsole, showFindings,
   showFindingsPage, showVerify, shownLines, findingsPerPage, showResultSections */

// Console lines shown; the download holds them all.
const shownLines = 5000;
const findingsPerPage = 100;

function message(text) {
  const p = document.createElement('p');
  p.textContent = text;
  ui.messages.append(p);
}

function offer(link, blob) {
  const url = URL.createObjectURL(blob);
  current.urls.push(url);
  link.href = url;
  link.hidden = false;
}

function withdraw(link) {
  link.removeAttribute('href');
  link.hidden = true;
}

// A download made when it is asked for: `make` gives the Blob.
function offerOnClick(button, name, make) {
  button.hidden = false;
  button.onclick = async () => {
    const link = document.createElement('a');
    link.download = name;
    link.hidden = true;
    offer(link, await make());
    document.body.append(link);
    link.click();
    link.remove();
  };
}

// The sections that show users: none for a board the program refuses.
function showResultSections(shown) {
  for (const section of [ui.findingsSection, ui.chartSection, ui.tableSection]) {
    section.hidden = !shown;
  }
}

function clearResults() {
  for (const url of current.urls) {
    URL.revokeObjectURL(url);
  }
  current.urls = [];
  withdraw(ui.downloadUsers);
  withdraw(ui.downloadConsole);
  ui.downloadFindings.hidden = true;
  ui.downloadFindingsJson.hidden = true;
  ui.advice.hidden = true;
  ui.saved.textContent = '';
  ui.exitCode.textContent = '–';
  ui.converted.textContent = '';
  ui.messages.replaceChildren();
  ui.console.textContent = '';
  ui.consoleNote.textContent = '';
  ui.verifySection.hidden = true;
  ui.verify.textContent = '';
  delete ui.verify.dataset.status;
  ui.findings.replaceChildren();
  ui.findingsNote.textContent = '';
  ui.findingsPages.hidden = true;
  ui.tally.textContent = '';
  ui.chart.replaceChildren();
  ui.table.tBodies[0].replaceChildren();
  ui.findText.textContent = '';
  showResultSections(false);
  current.status = null;
  current.rows = 0;
  current.page = 0;
  current.sortColumn = -1;
  current.descending = false;
  current.findings = 0;
  current.findingsPage = 0;
  current.found = undefined;
  updateHeadings();
  updatePages();
}

function showConsole(text) {
  const lines = text.split('\n');
  lines.pop();
  if (lines.length >= shownLines) {
    ui.consoleNote.textContent = `The first ${format(lines.length)} lines of the report are ` +
      'shown. Download report holds them all.';
  }
  ui.console.textContent = lines.join('\n');
}

function listFindings(findings) {
  const items = findings.items.map((f) => {
    const li = document.createElement('li');
    li.dataset.record = String(f.json.record);
    li.dataset.kind = f.json.finding;
    li.textContent = f.line;
    return li;
  });
  ui.findings.start = current.findingsPage * findingsPerPage + 1;
  ui.findings.replaceChildren(...items);
  const pages = Math.max(1, Math.ceil(current.findings / findingsPerPage));
  ui.findingsPages.hidden = pages < 2;
  ui.previousFindings.disabled = current.findingsPage === 0;
  ui.nextFindings.disabled = current.findingsPage + 1 >= pages;
  const first = current.findingsPage * findingsPerPage + 1;
  ui.findingsPageText.textContent = `Findings ${format(first)} to ` +
    `${format(first + items.length - 1)} of ${format(current.findings)}`;
}

// The count by kind first, then the first page of the findings.
function showFindings(findings, status) {
  current.findings = findings.total;
  current.findingsPage = 0;
  // Only the kinds found, in words: "2 records with a text that fills its
  // room with no NUL".
  ui.tally.textContent = (findings.kinds || []).map((k) => (k.end
    ? `At the end of the file: ${k.label}`
    : `${format(k.records)} ${k.records === 1 ? 'record' : 'records'} ${k.label}`)).join('\n');
  listFindings(findings);
  if (findings.error !== undefined) {
    ui.findingsNote.textContent = findings.error.trimEnd();
  } else if (status === 0) {
    ui.findingsNote.textContent = 'Every record converts cleanly.';
  } else {
    ui.findingsNote.textContent = `${format(findings.total)} ` +
      `${findings.total === 1 ? 'finding' : 'findings'}, ${format(findingsPerPage)} a page.`;
  }
}

async function showFindingsPage(page) {
  current.findingsPage = page;
  listFindings(await current.client.call('findings', Number(ui.codePage.value),
                                         page * findingsPerPage, findingsPerPage));
}

function showVerify(verify) {
  if (!verify) {
    return;
  }
  ui.verifySection.hidden = false;
  const status = verify.status === 0 ? 'same' : verify.status === 1 ? 'different' : 'error';
  ui.verify.dataset.status = status;
  const lines = verify.text.split('\n');
  lines.pop();
  ui.verify.textContent = lines.length > shownLines
    ? [...lines.slice(0, shownLines - 1), '…', lines[lines.length - 1]].join('\n')
    : lines.join('\n');
}
