// The same register work as bench_register, done the way a web client does it:
// TanStack Table (table-core) for search, filters, value lists, grouping,
// sorting and paging, and Papa Parse's unparse for the CSV export.
// Usage: node tanstack.mjs FIXTURE.json RUNS
//        node --expose-gc tanstack.mjs --cold ANSWER.json COLUMNS (grouped|load)
// Prints one JSON object: the median milliseconds of each piece of work, and
// the row counts each produced so the caller can check both sides agree.
// With --cold: one open from the service's answer text, to the loaded table or
// to the first page of the table grouped by status and trade, with the memory
// it took (a process of its own, so that nothing before skews its memory).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const {
  createTable, getCoreRowModel, getFilteredRowModel, getSortedRowModel, getGroupedRowModel,
  getExpandedRowModel, getPaginationRowModel, getFacetedRowModel, getFacetedUniqueValues,
} = require('@tanstack/table-core');
const Papa = require('papaparse');

if (process.argv[2] === '--cold') {
  cold(process.argv[3], process.argv[4].split(','), process.argv[5] === 'grouped');
  process.exit(0);
}

function columnsFor(ids) {
  const columns = ids.map((id) => {
    const column = { id };
    if (id === 'author') column.accessorFn = (r) => (r.author ? r.author.name : undefined);
    else if (id === 'dateModified') column.accessorFn = (r) => (r.dateModified ? new Date(r.dateModified) : undefined);
    else column.accessorFn = (r) => r[id];
    return column;
  });
  columns.push({
    id: 'search',
    accessorFn: (r) => [r.name, r.number, r.status, r.author ? r.author.name : '', r.organisation],
  });
  return columns;
}

// One open in a fresh process: the answer's text parsed, the table made and
// either every value read (as our side reads every cell) or the first page of
// the table grouped by status and trade drawn. Prints its time, its count and
// its memory: the most the process held above what it held before, and what
// it holds after with the table open.
function cold(answerPath, ids, grouped) {
  // The answer's text as the transport hands it over (decoding it is not timed).
  const text = readFileSync(answerPath).toString('utf8');
  const columns = columnsFor(ids);
  global.gc();
  const before = process.memoryUsage().rss;
  const start = process.hrtime.bigint();
  const answer = JSON.parse(text);
  const table = createTable({
    data: answer.data,
    columns,
    state: {},
    onStateChange: () => {},
    renderFallbackValue: null,
    getCoreRowModel: getCoreRowModel(),
    getFilteredRowModel: getFilteredRowModel(),
    getSortedRowModel: getSortedRowModel(),
    getGroupedRowModel: getGroupedRowModel(),
    getExpandedRowModel: getExpandedRowModel(),
    getPaginationRowModel: getPaginationRowModel(),
  });
  const state = {
    ...table.initialState,
    grouping: grouped ? ['status', 'trade'] : [],
    expanded: {},
    pagination: { pageIndex: 0, pageSize: 50 },
  };
  table.setOptions((prev) => ({ ...prev, state }));
  let count = 0;
  if (grouped) {
    for (const row of table.getRowModel().rows) {
      if (row.getIsGrouped()) ++count;
      else for (const id of ids) if (row.getValue(id) !== undefined) ++count;
    }
  } else {
    for (const row of table.getCoreRowModel().rows) for (const column of columns) row.getValue(column.id);
    count = table.getCoreRowModel().rows.length;
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const peakBytes = process.resourceUsage().maxRSS * 1024 - before;
  global.gc();
  const heldBytes = process.memoryUsage().rss - before;
  console.log(JSON.stringify({ ms, count, peakBytes, heldBytes, rows: table.getCoreRowModel().rows.length }));
}

const [fixturePath, runsText] = process.argv.slice(2);
const runs = Number(runsText) || 5;
const fixture = JSON.parse(readFileSync(fixturePath, 'utf8'));
const rows = fixture.rows;
const work = fixture.work;

const lower = (v) => String(v ?? '').toLowerCase();
// The filters of the register: chosen values, a text, a number range, a date
// range to the end of the end's local day; the search over several fields.
// Each prepares its filter value once (resolveFilterValue), as a careful web
// client would.
const chosen = (row, id, values) => {
  const value = row.getValue(id);
  return Array.isArray(value) ? value.some((v) => values.has(v)) : values.has(value);
};
chosen.resolveFilterValue = (values) => new Set(values);
const contains = (row, id, needle) => {
  const value = row.getValue(id);
  return Array.isArray(value) ? value.some((v) => lower(v).includes(needle)) : lower(value).includes(needle);
};
contains.resolveFilterValue = (text) => lower(text);
const dateRange = (row, id, [start, end]) => {
  const value = row.getValue(id);
  return value !== undefined && value.getTime() >= start && value.getTime() <= end;
};
dateRange.resolveFilterValue = ([start, end]) => {
  const endOfDay = new Date(end);
  endOfDay.setHours(23, 59, 59, 999);
  return [new Date(start).getTime(), endOfDay.getTime()];
};
const filterFns = { chosen, contains, dateRange };

const columns = fixture.columns.map((id) => {
  const column = { id, filterFn: 'chosen' };
  if (id === 'author') column.accessorFn = (r) => (r.author ? r.author.name : undefined);
  else if (id === 'dateModified') column.accessorFn = (r) => (r.dateModified ? new Date(r.dateModified) : undefined);
  else column.accessorFn = (r) => r[id];
  if (id === 'name' || id === 'notes') column.filterFn = 'contains';
  if (id === 'amount') column.filterFn = 'inNumberRange';
  if (id === 'dateModified') column.filterFn = 'dateRange';
  return column;
});
columns.push({
  id: 'search',
  accessorFn: (r) => [r.name, r.number, r.status, r.author ? r.author.name : '', r.organisation],
  filterFn: 'contains',
});

let state = {};
const table = createTable({
  data: rows,
  columns,
  filterFns,
  state,
  onStateChange: () => {},
  renderFallbackValue: null,
  autoResetPageIndex: false,
  getCoreRowModel: getCoreRowModel(),
  getFilteredRowModel: getFilteredRowModel(),
  getSortedRowModel: getSortedRowModel(),
  getGroupedRowModel: getGroupedRowModel(),
  getExpandedRowModel: getExpandedRowModel(),
  getPaginationRowModel: getPaginationRowModel(),
  getFacetedRowModel: getFacetedRowModel(),
  getFacetedUniqueValues: getFacetedUniqueValues(),
});
function setState(next) {
  state = next;
  table.setOptions((prev) => ({ ...prev, state }));
}
const initial = () => ({
  ...table.initialState,
  columnFilters: [],
  sorting: [],
  grouping: [],
  expanded: {},
  pagination: { pageIndex: 0, pageSize: 50 },
});

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Runs `prepare` (untimed), then times `run`; one warm-up round first.
function measure(prepare, run) {
  let result;
  const times = [];
  for (let i = 0; i <= runs; ++i) {
    prepare();
    const start = process.hrtime.bigint();
    result = run();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (i > 0) times.push(ms);
  }
  return { ms: median(times), count: result };
}

// Loading: the table and every value it will read, as our side reads every cell.
const loadStart = process.hrtime.bigint();
setState(initial());
for (const row of table.getCoreRowModel().rows)
  for (const column of columns) row.getValue(column.id);
const loadMs = Number(process.hrtime.bigint() - loadStart) / 1e6;

// A fresh state each time, so that no memoised model is reused. The timed
// part computes the whole pipeline down to the first page, as the table does.
const view = (patch) => measure(
  () => { setState(initial()); table.getRowModel(); },
  () => {
    setState({ ...initial(), ...patch });
    table.getRowModel();
    return table.getFilteredRowModel().rows.length;
  });

const results = { loadMs };
results.search = view({ columnFilters: [{ id: 'search', value: work.search }] });
results.filterValues = view({ columnFilters: [{ id: 'status', value: work.statuses }] });
results.filterText = view({ columnFilters: [{ id: 'name', value: work.text }] });
results.filterNumber = view({ columnFilters: [{ id: 'amount', value: work.amountRange }] });
results.filterDate = view({ columnFilters: [{ id: 'dateModified', value: work.dateRange }] });
results.filterTags = view({ columnFilters: [{ id: 'tags', value: work.tags }] });

results.distinct = measure(() => {}, () => getFacetedUniqueValues()(table, work.distinctColumn)().size);

// Two-level grouping: every group of both levels with the count of rows under it.
results.group = measure(
  () => { setState(initial()); table.getRowModel(); },
  () => {
    setState({ ...initial(), grouping: work.grouping });
    table.getRowModel();
    let groups = 0;
    let counted = 0;
    for (const group of table.getGroupedRowModel().rows) {
      ++groups;
      for (const sub of group.subRows) {
        ++groups;
        counted += sub.subRows.length;
      }
    }
    return counted === rows.length ? groups : -1;
  });

results.sortText = view({ sorting: [{ id: work.sortText, desc: false }] });
results.sortNumber = view({ sorting: [{ id: work.sortNumber, desc: true }] });

// Paging: the rows are sorted already; another page is sliced and its cells read.
const sorted = { ...initial(), sorting: [{ id: work.sortNumber, desc: true }] };
results.page = measure(
  () => { setState(sorted); table.getRowModel(); },
  () => {
    setState({ ...sorted, pagination: { pageIndex: work.page - 1, pageSize: 50 } });
    let cells = 0;
    for (const row of table.getRowModel().rows)
      for (const column of fixture.columns) if (row.getValue(column) !== undefined) ++cells;
    return cells;
  });

// CSV of every filtered row and the visible columns, with the cell rules of the
// export: JSON text for records and lists, numbers as text, formulas guarded.
const cell = (v) => (v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : v);
let csvBytes = 0;
results.csv = measure(
  () => { setState(initial()); table.getRowModel(); },
  () => {
    const data = table.getFilteredRowModel().rows.map((row) => fixture.columns.map((id) => cell(row.original[id])));
    const text = '\ufeff' + Papa.unparse({ fields: fixture.columns, data }, { newline: '\n', escapeFormulae: true });
    csvBytes = Buffer.byteLength(text);
    return data.length;
  });
results.csvBytes = csvBytes;

console.log(JSON.stringify(results));
