/*
 * Builds one fixed register for the register tests: documentColumns describes the columns,
 * documentRows the records, documentOptions the register's settings, and documentData passes rows
 * and columns to RegisterData::build. rowIds turns the row indexes a test gets back into record
 * ids, so expected results can be written as ids. Every function is inline, so each test can
 * include the header without a separate source file.
 */
#pragma once

// A small document register shared by the register tests: texts, records,
// numbers, moments, plain dates, a multi-value column and a search column over
// several fields, with the awkward values a register meets (a comma in a
// value, a missing author, a record without a name).

#include "registerdata.h"
#include "registerengine.h"
#include "registertext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace wendox::test {

inline QList<RegisterColumn> documentColumns()
{
    QList<RegisterColumn> columns;
    // The selection column has only an id: no header, and it cannot be filtered, grouped or
    // sorted.
    RegisterColumn select;
    select.id = registerSelectColumn;
    select.filterable = select.groupable = select.sortable = false;
    columns.append(select);
    columns.append(RegisterColumn::make(QStringLiteral("name"), QStringLiteral("Name")));
    columns.append(RegisterColumn::make(QStringLiteral("number"), QStringLiteral("Number")));
    columns.append(RegisterColumn::make(QStringLiteral("status"), QStringLiteral("Status")));
    RegisterColumn author = RegisterColumn::make(QStringLiteral("author"), QStringLiteral("Author"));
    columns.append(author);
    RegisterColumn amount = RegisterColumn::make(QStringLiteral("amount"), QStringLiteral("Amount"));
    // The rows' amounts are 5000, 0, 1250.5, 80, none and 250, so a sum over the present ones is
    // 6581.5.
    amount.aggregation = RegisterAggregation::Sum;
    columns.append(amount);
    columns.append(RegisterColumn::make(QStringLiteral("dateModified"), QStringLiteral("Modified")));
    RegisterColumn tags = RegisterColumn::make(QStringLiteral("tags"), QStringLiteral("Tags"));
    tags.multiValue = true;
    columns.append(tags);
    // Built by hand rather than with make, and hidden until shown; each row's notes read "note "
    // followed by its id.
    RegisterColumn notes;
    notes.id = QStringLiteral("notes");
    notes.headerText = QStringLiteral("Notes");
    notes.hiddenByDefault = true;
    columns.append(notes);
    // The register's search: name, number, status and author in one column.
    RegisterColumn search;
    search.id = QStringLiteral("search");
    search.filterable = search.groupable = search.sortable = false;
    search.hiddenByDefault = true;
    // Lists the four fields the search column covers, so one filter on it reaches name, number,
    // status and author.
    search.multiValue = true;
    search.fields = {QStringLiteral("name"), QStringLiteral("number"), QStringLiteral("status"),
                     QStringLiteral("author")};
    columns.append(search);
    RegisterColumn actions;
    actions.id = registerActionsColumn;
    actions.filterable = actions.groupable = actions.sortable = false;
    columns.append(actions);
    return columns;
}

// Name and status are read as UTF-8 and the other texts as Latin-1; author and amount are
// QJsonValues, so a row can hold an object, a null or an undefined value there.
inline QJsonObject document(const char *id, const char *name, const char *number, const char *status,
                            const QJsonValue &author, const QJsonValue &amount, const char *modified,
                            const QStringList &tags)
{
    return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                       {QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("number"), QLatin1String(number)},
                       {QStringLiteral("status"), QString::fromUtf8(status)},
                       {QStringLiteral("author"), author},
                       {QStringLiteral("amount"), amount},
                       {QStringLiteral("dateModified"), QLatin1String(modified)},
                       {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
                       {QStringLiteral("notes"), QStringLiteral("note ") + QLatin1String(id)}};
}

// person("A B") gives {"id": "u-A B", "name": "A B"}.
inline QJsonObject person(const char *name)
{
    return {{QStringLiteral("id"), QStringLiteral("u-") + QLatin1String(name)},
            {QStringLiteral("name"), QLatin1String(name)}};
}

// Sydney time (the tests run with TZ=Australia/Sydney, UTC+11 in March).
inline QJsonArray documentRows()
{
    // Has first and last names but no name field.
    const QJsonObject benNg{{QStringLiteral("firstName"), QStringLiteral("Ben")},
                            {QStringLiteral("lastName"), QStringLiteral("Ng")}};
    const QJsonObject nameless{{QStringLiteral("id"), QStringLiteral("x9")}};
    // In Sydney time the first two rows fall on different days, 23:59 on 10 March and 00:00:30 on
    // 11 March, and the third and fourth likewise, 00:00 on 1 March and 23:59:59 on 29 February.
    // The fifth has no zone and a space, the sixth a +10:00 offset; the third repeats a tag, and
    // "Item 10" beside "item 2" differ in case and number width.
    return {
        document("d1", "Pump schedule", "M-002", "Open", person("Ana Diaz"), 5000, "2024-03-10T12:59:00Z",
                 {QStringLiteral("mech"), QStringLiteral("urgent")}),
        document("d2", "Fire plan", "F-010", "Closed", benNg, 0, "2024-03-10T13:00:30Z",
                 {QStringLiteral("fire")}),
        document("d3", "Item 10", "A-100", "In review", nameless, 1250.5, "2024-02-29T13:00:00Z",
                 {QStringLiteral("mech"), QStringLiteral("mech")}),
        document("d4", "item 2", "A-020", "Open", QJsonValue(QJsonValue::Null), 80, "2024-02-29T12:59:59Z",
                 {}),
        document("d5", "Smith, J report", "S-001", "Closed, pending", person("Ana Diaz"), QJsonValue(),
                 "2024-03-05 09:00:00", {QStringLiteral("urgent")}),
        document("d6", "Crane lift", "C-003", "Open", person("Cy Oduya"), 250, "2024-03-05T09:00:00+10:00",
                 {QStringLiteral("lift")}),
    };
}

inline RegisterOptions documentOptions()
{
    RegisterOptions options;
    options.tableKey = QStringLiteral("documents-register");
    // Names the search column defined above as the register's search.
    options.searchColumn = QStringLiteral("search");
    options.selectable = true;
    options.exportFileName = QStringLiteral("documents");
    options.exportTitle = QStringLiteral("Document Register");
    return options;
}

inline RegisterDataPtr documentData()
{
    // Builds a fresh data set on each call, so a test that changes it leaves the others
    // unaffected.
    return RegisterData::build(documentRows(), documentColumns());
}

// Maps each row index back to its record id, keeping the given order.
inline QStringList rowIds(const RegisterData &data, const std::vector<qint32> &rows)
{
    QStringList ids;
    for (const qint32 r : rows)
        ids.append(data.rowId(r));
    return ids;
}

} // namespace wendox::test
