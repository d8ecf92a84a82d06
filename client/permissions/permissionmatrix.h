#pragma once

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The template editor's rules over plain data: the permission catalogue the
// service sends, the matrix of rows and columns it is shown in, the column
// rule, presets, and the texts and figures of the permission screens.
namespace wendox::permissions {

enum class Scope { Organisation, Project };
QString scopeName(Scope scope); // "organisation" / "project"

// One permission of the catalogue, as the service sends it.
struct Permission {
    QString id;
    QString name; // "can_view_documents"
    QString description;
    QString category; // the module key
    bool hostOnly = false;
};

class Catalogue {
public:
    Catalogue() = default;
    explicit Catalogue(QList<Permission> permissions);
    // Entries of the service's answer (`permissions`); malformed ones are skipped.
    static Catalogue fromJson(const QJsonArray &permissions);

    const QList<Permission> &permissions() const { return m_permissions; }
    const Permission *byName(const QString &name) const;
    const Permission *byId(const QString &id) const;
    bool contains(const QString &name) const { return byName(name) != nullptr; }
    bool isEmpty() const { return m_permissions.isEmpty(); }

private:
    QList<Permission> m_permissions;
};

enum Column { View, Add, Edit, Delete, ColumnCount };
QString columnLabel(int column);
QString columnTooltip(int column);

// A row of the matrix: up to four permissions, or one on/off toggle.
struct Row {
    QString key;
    QString label;
    QString group;
    std::array<QString, ColumnCount> cells; // permission names; empty where the row has no such cell
    QString toggle;                         // the one permission of an on/off row
    QString tooltip;

    bool isToggle() const { return !toggle.isEmpty(); }
    // The row's permissions, left to right.
    QStringList names() const;
};

// The five groups, in order.
const QStringList &groups();
// All rows of the matrix, in order.
const QList<Row> &rows();
// The rows shown for a template of this catalogue: those with at least one of
// their permissions in it, each with the cells the catalogue lacks emptied.
QList<Row> visibleRows(const Catalogue &catalogue);
// Whether the row holds a host-only permission of the catalogue.
bool isHostOnlyRow(const Row &row, const Catalogue &catalogue);
QString hostOnlyTooltip();

// The ticked permissions of a template: name -> its view level ("all" unless
// a loaded one is kept).
using Selection = QMap<QString, QString>;

// Ticking a cell ticks every existing cell to its left; unticking unticks
// every cell to its right. A View cell ticked gets the level "all" unless it has one.
void setCell(Selection &selection, const Row &row, int column, bool ticked);
void setToggle(Selection &selection, const Row &row, bool on);
// "Select all" ticks every row of the group (a toggle is switched on); "Clear" unticks them all.
void selectGroup(Selection &selection, const QList<Row> &visible, const QString &group);
void clearGroup(Selection &selection, const QList<Row> &visible, const QString &group);

// What Save sends: `id`, `value` true and `viewAccessLevel` per ticked permission
// of the catalogue ("all" for every non-view permission).
QJsonArray saveBody(const Selection &selection, const Catalogue &catalogue);

struct Preset {
    QString name;
    QString description;
    QString icon;
    QStringList permissions;
};
// The presets offered when a template of this scope is created; "every
// permission" presets take the catalogue's.
QList<Preset> presets(Scope scope, const Catalogue &catalogue);
// A preset's permissions that the catalogue knows, ticked.
Selection selectionOf(const Preset &preset, const Catalogue &catalogue);
// The icons the chooser offers (the presets' first).
const QStringList &iconNames();

// round(100 × enabled ÷ total), 0 when there is nothing to count.
int percentEnabled(int enabled, int total);
QString percentText(int percent); // "{p}% of permissions enabled"
// First letters of the name's words, upper case, at most two; "U" when empty.
QString initials(const QString &name);
// The warning of a guest whose template holds host-only permissions; empty when none.
QString hostOnlyWarning(const QStringList &names);

} // namespace wendox::permissions
