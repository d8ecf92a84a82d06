#pragma once

#include "pdfdocument.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace wendox {

// A column of a PDF table: a fixed width in millimetres, or a share of what
// the fixed columns leave of the table's width.
struct PdfColumn {
    double width = 1;
    bool proportional = true;
    PdfAlign align = PdfAlign::Left;

    static PdfColumn mm(double width, PdfAlign align = PdfAlign::Left) { return {width, false, align}; }
    static PdfColumn share(double weight, PdfAlign align = PdfAlign::Left) { return {weight, true, align}; }
};

struct PdfTableStyle {
    double fontSize = 8;   // points, body and header
    double lineStep = 3.5; // mm between the wrapped lines of a cell
    double padding = 1.5;  // mm inside each cell, on every side
    int headerFill = 230;  // grey behind the header rows
    int headerTextGrey = 0;
    int textGrey = 0;
    std::optional<int> zebraFill = 245; // grey behind every second body row; none when empty
    std::optional<int> gridGrey = 200;  // cell borders; none when empty
    double gridWidth = 0.2;             // mm
};

// Where the table may draw: the page less these margins. Pages after the first
// start at top (or where onNewPage says).
struct PdfTableMargins {
    double left = 14;
    double right = 14;
    double top = 14;
    double bottom = 14;
};

struct PdfTable {
    QList<PdfColumn> columns;
    QList<QStringList> headerRows; // bold, repeated at the top of every page
    QList<QStringList> rows;
    PdfTableStyle style;
    PdfTableMargins margins;
    // Called after each page break the table makes, with the new page current,
    // to draw what every page carries; returns the y where the table goes on.
    // Without it the table goes on at margins.top.
    std::function<double(PdfDocument &)> onNewPage;
};

// Widths in millimetres of the columns across the given width.
QList<double> pdfColumnWidths(const QList<PdfColumn> &columns, double tableWidth);

// Draws the table from y down, breaking pages where the next row would pass
// the bottom margin; a row taller than a whole page is split between pages.
// Returns the y just below the table. Leaves the document's font and colours
// as it found them.
double drawPdfTable(PdfDocument &doc, const PdfTable &table, double y);

} // namespace wendox
