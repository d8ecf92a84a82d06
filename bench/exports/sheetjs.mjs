// The same work as bench_exports, done with SheetJS: write the fixture as an
// xlsx workbook, and read a workbook's first sheet as rows of formatted texts.
// Usage: node sheetjs.mjs FIXTURE.json WORKBOOK.xlsx RUNS
// Prints {"writeMs": median, "readMs": median, "rows": n, "cells": n}.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const XLSX = require('xlsx');

const [fixturePath, workbookPath, runsText] = process.argv.slice(2);
const runs = Number(runsText) || 3;
const fixture = JSON.parse(readFileSync(fixturePath, 'utf8'));
const bytes = readFileSync(workbookPath);

// Cells as the writer gets them: texts, numbers, and dates as Date objects.
const rows = fixture.rows.map((row) =>
  row.map((cell) => (cell && typeof cell === 'object' ? new Date(cell.date + 'T00:00:00Z') : cell)));

function write() {
  const sheet = XLSX.utils.aoa_to_sheet(rows, { cellDates: true, dateNF: 'yyyy-mm-dd' });
  sheet['!cols'] = fixture.widths.map((w) => ({ wch: w }));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Register');
  return XLSX.write(book, { type: 'buffer', bookType: 'xlsx', compression: true });
}

function read() {
  const book = XLSX.read(bytes, { type: 'buffer' });
  const sheet = book.Sheets[book.SheetNames[0]];
  return XLSX.utils.sheet_to_json(sheet, { header: 1, raw: false, defval: '' });
}

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function measure(work) {
  work(); // warm-up: JIT and first allocations
  const times = [];
  let result;
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    result = work();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return { ms: median(times), result };
}

const written = measure(write);
const readBack = measure(read);
const cells = readBack.result.reduce((n, row) => n + row.length, 0);
console.log(JSON.stringify({ writeMs: written.ms, readMs: readBack.ms, rows: readBack.result.length, cells,
  sample: readBack.result[1] }));
