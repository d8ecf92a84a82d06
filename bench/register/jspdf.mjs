// The register's PDF export done the way a web client does it: jsPDF with
// jspdf-autotable, the same page (A4 landscape, millimetres), title, the
// "Generated" line with the row count, and a grid table of every row with the
// cells cut to 50 characters, header repeated on every page.
// Usage: node jspdf.mjs FIXTURE.json ROWS RUNS
// Prints one JSON object: the median milliseconds, the PDF's bytes and pages.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { jsPDF } = require('jspdf');
const { autoTable } = require('jspdf-autotable');

const [fixturePath, rowsText, runsText] = process.argv.slice(2);
const fixture = JSON.parse(readFileSync(fixturePath, 'utf8'));
const rows = fixture.rows.slice(0, Number(rowsText));
const ids = fixture.columns;
const runs = Number(runsText) || 3;

const humanise = (id) => id.replace(/([A-Z])/g, ' $1').replace(/^./, (c) => c.toUpperCase());
const cut = (text) => (text.length > 50 ? `${text.slice(0, 50)}...` : text);
const cell = (v) => (v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
const generated = new Date().toLocaleDateString('en-AU');

function exportPdf() {
  const doc = new jsPDF({ orientation: 'landscape', unit: 'mm', format: 'a4' });
  doc.setFontSize(16);
  doc.text(fixture.title, 14, 14);
  doc.setFontSize(9);
  doc.setTextColor(100);
  doc.text(`Generated ${generated}`, 14, 22);
  doc.text(`${rows.length.toLocaleString('en-AU')} rows`, doc.internal.pageSize.getWidth() - 14, 22, { align: 'right' });
  doc.setTextColor(0);
  autoTable(doc, {
    head: [ids.map(humanise)],
    body: rows.map((row) => ids.map((id) => cut(cell(row[id])))),
    startY: 28,
    theme: 'grid',
    margin: 14,
    styles: { fontSize: 8, cellPadding: 2 },
    headStyles: { fillColor: 51, textColor: 255 },
  });
  const bytes = doc.output('arraybuffer');
  return { bytes: bytes.byteLength, pages: doc.getNumberOfPages() };
}

const times = [];
let result;
// Each run draws thousands of pages: the engine is warm after the first page.
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  result = exportPdf();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ ms: times[Math.floor(times.length / 2)], ...result }));
