// Renders the register table offscreen to a PNG, filled with generated rows
// and put into a typical state, so that its look can be checked without a
// service:
//   wendox-registerpreview [--theme light|dark] [--width W --height H]
//                          [--rows N] [--open values|slider|dates|columns] [--flat] OUT.png
#include "registertablemodel.h"
#include "router.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

// Brings in the statically linked Wendox.Core QML plugin, so that the page's import resolves.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;

namespace {

// Runs a nested event loop for the given time, so bindings, layout, timers and rendering can
// progress while the caller blocks.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Columns of an RFI register covering each cell format. The select column comes first and the
// actions column last, under the ids registerSelectColumn and registerActionsColumn. Neither can
// be filtered, grouped or sorted. Only value and size carry a Sum aggregation.
QList<RegisterColumn> previewColumns()
{
    QList<RegisterColumn> columns;
    RegisterColumn select;
    select.id = registerSelectColumn;
    // The chained assignment turns off all three abilities at once; the same is done for the
    // search and actions columns.
    select.filterable = select.groupable = select.sortable = false;
    columns.append(select);
    RegisterColumn number = RegisterColumn::make(QStringLiteral("number"), QStringLiteral("Number"));
    number.width = 110;
    number.format = RegisterCellFormat::Link;
    columns.append(number);
    RegisterColumn title = RegisterColumn::make(QStringLiteral("title"), QStringLiteral("Title"));
    title.width = 280;
    columns.append(title);
    RegisterColumn status = RegisterColumn::make(QStringLiteral("status"), QStringLiteral("Status"));
    status.format = RegisterCellFormat::Status;
    columns.append(status);
    RegisterColumn assignee = RegisterColumn::make(QStringLiteral("assignee"), QStringLiteral("Assignee"));
    assignee.format = RegisterCellFormat::Person;
    columns.append(assignee);
    RegisterColumn created = RegisterColumn::make(QStringLiteral("dateCreated"), QStringLiteral("Created"));
    created.format = RegisterCellFormat::DateTime;
    created.width = 180;
    columns.append(created);
    RegisterColumn due = RegisterColumn::make(QStringLiteral("dueDate"), QStringLiteral("Due"));
    due.format = RegisterCellFormat::Date;
    // A date-range filter for this column, which the "dates" editor opens.
    due.filterKind = RegisterFilterKind::DateRange;
    columns.append(due);
    RegisterColumn value = RegisterColumn::make(QStringLiteral("value"), QStringLiteral("Value"));
    value.format = RegisterCellFormat::Money;
    value.aggregation = RegisterAggregation::Sum;
    columns.append(value);
    RegisterColumn size = RegisterColumn::make(QStringLiteral("size"), QStringLiteral("Size"));
    size.format = RegisterCellFormat::FileSize;
    size.aggregation = RegisterAggregation::Sum;
    columns.append(size);
    RegisterColumn tags = RegisterColumn::make(QStringLiteral("tags"), QStringLiteral("Tags"));
    tags.format = RegisterCellFormat::Tags;
    columns.append(tags);
    // A hidden, multi-valued column listing four fields; options.searchColumn below names it as
    // the register's search column.
    RegisterColumn search;
    search.id = QStringLiteral("search");
    search.filterable = search.groupable = search.sortable = false;
    search.hiddenByDefault = true;
    search.multiValue = true;
    search.fields = {QStringLiteral("number"), QStringLiteral("title"), QStringLiteral("status"),
                     QStringLiteral("assignee")};
    columns.append(search);
    RegisterColumn actions;
    actions.id = registerActionsColumn;
    actions.filterable = actions.groupable = actions.sortable = false;
    columns.append(actions);
    return columns;
}

// Generated rows: the same every run (a small linear congruential sequence).
QJsonArray previewRows(int count)
{
    // Each array is indexed by next() with a bound equal to its length: five statuses, ten
    // subjects, seven first names, six last names, six tags.
    static const char *const statuses[] = {"Open", "In review", "Closed", "Draft", "Overdue"};
    static const char *const subjects[] = {
        "Pump schedule",   "Fire plan",    "Crane lift plan", "Level 3 pour",  "Façade sample",
        "Hoarding permit", "Riser layout", "Temporary works", "Roof membrane", "Lift shaft survey"};
    static const char *const firstNames[] = {"Ana", "Ben", "Cy", "Dana", "Eli", "Fay", "Gus"};
    static const char *const lastNames[] = {"Diaz", "Ng", "Oduya", "Kowalski", "Haddad", "Moreau"};
    static const char *const tagNames[] = {"mech", "urgent", "fire", "lift", "civil", "client"};
    quint32 seed = 20261215;
    // One generator step; bits from the eighth upward, taken modulo bound, give a value in [0,
    // bound). Every row draws from the same sequence, so adding, removing or reordering a draw
    // changes all later rows.
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const QDate start(2026, 1, 5);
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        // Braced initialiser lists evaluate left to right, so the draws inside these objects
        // happen in the same order with every compiler.
        QJsonObject assignee{{QStringLiteral("id"), QStringLiteral("u%1").arg(next(40))},
                             {QStringLiteral("firstName"), QString::fromLatin1(firstNames[next(7)])},
                             {QStringLiteral("lastName"), QString::fromLatin1(lastNames[next(6)])}};
        QJsonArray tags;
        // Zero to two tags per row, drawn independently, so a row can repeat a tag.
        for (quint32 t = next(3); t > 0; --t)
            tags.append(QString::fromLatin1(tagNames[next(6)]));
        // Created between 0 and 329 days after start.
        const QDate created = start.addDays(qint64(next(330)));
        // Amounts as the service sends them: decimal texts, credits negative.
        const qint64 cents = qint64(next(9'000'000)) - 1'500'000;
        rows.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("r%1").arg(i)},
            {QStringLiteral("number"), QStringLiteral("RFI-%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("title"),
             QStringLiteral("%1 %2").arg(QString::fromUtf8(subjects[next(10)])).arg(next(90) + 1)},
            {QStringLiteral("status"), QString::fromLatin1(statuses[next(5)])},
            {QStringLiteral("assignee"), assignee},
            {QStringLiteral("dateCreated"),
             QDateTime(created, QTime(int(next(10)) + 7, int(next(4)) * 15), Qt::UTC).toString(Qt::ISODate)},
            {QStringLiteral("value"), QString::number(double(cents) / 100, 'f', 2)},
            {QStringLiteral("dueDate"), created.addDays(qint64(next(60)) + 7).toString(Qt::ISODate)},
            {QStringLiteral("size"), double(next(48'000'000) + 2048)},
            {QStringLiteral("tags"), tags},
        });
    }
    return rows;
}

// The preview window, loaded from text. It takes the model and the theme as initial properties and
// sets Theme.dark once complete. The table is named previewTable so main can find it, and does not
// follow the window address. Its row, bulk and header components are there only so those areas
// render.
const char *page = R"(
import QtQuick
import QtQuick.Controls
import Wendox.Core
import Wendox.Ui

Window {
    id: window

    property QtObject tableModel: null
    property bool dark: false

    visible: true
    Component.onCompleted: Theme.dark = dark
    color: Theme.background

    BulkActions {
        id: bulkActions

        registerId: "permits"
        tableModel: window.tableModel
    }
    RegisterTable {
        objectName: "previewTable"
        anchors.fill: parent
        anchors.margins: 16
        syncAddress: false
        tableModel: window.tableModel
        rowActions: Component {
            AppButton {
                property string rowId
                property int row

                variant: "ghost"
                size: "icon"
                implicitWidth: 28
                implicitHeight: 28
                glyph: "\u22ef"
            }
        }
        bulkBar: Component {
            RegisterBulkBar { actions: bulkActions }
        }
        headerActions: Component {
            AppButton { size: "sm"; glyph: "+"; text: "New RFI" }
        }
    }
}
)";

// Depth-first search by objectName through visual children only, root included; returns the first
// match in that order, or null when none has the name.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication exists so the offscreen platform is chosen and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The style must be set before any control is created by the engine.
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("theme"),
                      QStringLiteral("light")});
    parser.addOption(
        {QStringLiteral("width"), QStringLiteral("Width"), QStringLiteral("px"), QStringLiteral("1400")});
    parser.addOption(
        {QStringLiteral("height"), QStringLiteral("Height"), QStringLiteral("px"), QStringLiteral("860")});
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Generated rows"), QStringLiteral("n"),
                      QStringLiteral("3000")});
    parser.addOption({QStringLiteral("open"),
                      QStringLiteral("An editor to show open: values, slider, dates or columns"),
                      QStringLiteral("editor")});
    parser.addOption({QStringLiteral("flat"), QStringLiteral("Not grouped: every column shows its cells")});
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("The PNG to write"));
    parser.process(app);
    // Exactly one output path is required; showHelp prints usage and exits with code 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    RegisterTableModel model;
    model.setColumns(previewColumns());
    RegisterOptions options;
    options.tableKey = QStringLiteral("rfi-register");
    options.searchColumn = QStringLiteral("search");
    options.selectable = true;
    options.groupAggregates = true;
    options.exportFileName = QStringLiteral("rfi-register");
    options.exportTitle = QStringLiteral("RFI Register");
    model.setOptions(options);
    // A --rows value that is not a number converts to 0, giving an empty register.
    model.setRows(previewRows(parser.value(QStringLiteral("rows")).toInt()));

    // The scripted state: two statuses chosen, a size range, grouped by status
    // with every group open, and a few rows of the first group selected.
    model.toggleFilterValue(QStringLiteral("status"), QStringLiteral("Open"));
    model.toggleFilterValue(QStringLiteral("status"), QStringLiteral("In review"));
    model.setNumberRange(QStringLiteral("size"), 4'000'000, 40'000'000);
    if (parser.isSet(QStringLiteral("flat"))) {
        // Without grouping, a third status widens the filter instead.
        model.toggleFilterValue(QStringLiteral("status"), QStringLiteral("Overdue"));
    } else {
        model.toggleGrouping(QStringLiteral("status"));
        model.toggleAllExpanded();
    }
    // Toggled, not set, so a row listed twice would end up unselected.
    for (int row : {1, 2, 4})
        model.toggleSelected(row);

    QQmlEngine engine;
    // Lets the engine find the Wendox QML modules in the application's resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The URL only names the component and anchors relative references; the text comes from page.
    component.setData(page, QUrl(QStringLiteral("qrc:/registerpreview.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Initial properties are set before completion, so Component.onCompleted already sees the
    // requested theme; width and height are the Window's own properties.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("tableModel"), QVariant::fromValue<QObject *>(&model)},
         {QStringLiteral("dark"), parser.value(QStringLiteral("theme")) == QLatin1String("dark")},
         {QStringLiteral("width"), parser.value(QStringLiteral("width")).toInt()},
         {QStringLiteral("height"), parser.value(QStringLiteral("height")).toInt()}}));
    // A failed creation leaves root null, and a root of another type is refused too; both report
    // the component's errors.
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Lets the first frames render and lay out before items are looked up below.
    wait(300);

    const QString open = parser.value(QStringLiteral("open"));
    QQuickItem *table = findItem(window->contentItem(), QStringLiteral("previewTable"));
    if (!open.isEmpty() && table) {
        // values opens status and slider opens size; any other value, columns included, maps to
        // dueDate, which the columns branch then ignores.
        const QString column = open == QLatin1String("values")   ? QStringLiteral("status")
                               : open == QLatin1String("slider") ? QStringLiteral("size")
                                                                 : QStringLiteral("dueDate");
        if (open == QLatin1String("columns")) {
            // Emits the columns button's clicked signal to open the column chooser.
            QMetaObject::invokeMethod(findItem(table, QStringLiteral("registerColumns")), "clicked");
        } else {
            if (open == QLatin1String("dates"))
                model.setDateRangeLastDays(column, 30);
            // The editor anchors to the column's filter chip when one is shown, otherwise to the
            // add-filter button.
            QQuickItem *anchor = findItem(table, QStringLiteral("registerChip_") + column);
            if (!anchor)
                anchor = findItem(table, QStringLiteral("registerAddFilter"));
            QMetaObject::invokeMethod(table, "openFilter", Q_ARG(QVariant, column),
                                      Q_ARG(QVariant, QVariant::fromValue<QObject *>(anchor)));
        }
        // Gives the opened editor time to appear before the capture.
        wait(300);
    }

    // The image format follows the output file's suffix; a null capture or a failed save exits
    // with 1.
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(parser.positionalArguments().constFirst())) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(parser.positionalArguments().constFirst()));
        return 1;
    }
    return 0;
}
