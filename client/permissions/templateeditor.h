#pragma once

#include "permissionmatrix.h"
#include "screendata/screencontroller.h"

#include <QVariantList>

namespace wendox {

// The permission template side sheet: choose a preset or start blank, or open
// a template to edit or read; tick permissions in the matrix; save or delete.
class TemplateEditor : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mode READ mode NOTIFY changed) // "create", "edit", "view"
    Q_PROPERTY(bool inherited READ inherited NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool choosingPreset READ choosingPreset NOTIFY changed)
    // {name, description, icon}
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)
    // Groups shown: {title, rows: [{key, label, tooltip, hostOnly, toggle, on, cells: [{exists, ticked,
    // name}]}]}
    Q_PROPERTY(QVariantList groups READ groupsShown NOTIFY changed)
    Q_PROPERTY(QStringList columnLabels READ columnLabels CONSTANT)
    Q_PROPERTY(QStringList columnTooltips READ columnTooltips CONSTANT)
    Q_PROPERTY(QString hostOnlyTooltip READ hostOnlyTooltip CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)

public:
    explicit TemplateEditor(QObject *parent = nullptr);

    QString mode() const { return m_mode; }
    bool inherited() const { return m_inherited; }
    QString title() const;
    QString subtitle() const;
    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    bool choosingPreset() const { return m_choosingPreset; }
    QVariantList presets() const;
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString description() const { return m_description; }
    void setDescription(const QString &description);
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QStringList icons() const { return permissions::iconNames(); }
    QVariantList groupsShown() const;
    QStringList columnLabels() const;
    QStringList columnTooltips() const;
    QString hostOnlyTooltip() const { return permissions::hostOnlyTooltip(); }
    bool canSave() const;
    bool saving() const { return m_saving; }
    bool deleting() const { return m_deleting; }
    QString saveText() const;
    bool canDelete() const { return m_mode == u"edit" && !m_record.isEmpty(); }
    const permissions::Selection &selection() const { return m_selection; }

    // A new template of the scope ("project" or "organisation"); a project's
    // template is made in the route's project unless `organisationLevel`.
    Q_INVOKABLE void openNew(const QString &scope, bool organisationLevel = false);
    // An existing template (its card's record): read-only when `readOnly` or inherited.
    Q_INVOKABLE void openTemplate(const QVariantMap &record, bool readOnly, bool inherited);
    Q_INVOKABLE void choosePreset(int index);
    Q_INVOKABLE void startBlank();
    Q_INVOKABLE void backToPresets();
    Q_INVOKABLE void setCell(const QString &rowKey, int column, bool ticked);
    Q_INVOKABLE void setToggle(const QString &rowKey, bool on);
    Q_INVOKABLE void selectAll(const QString &group);
    Q_INVOKABLE void clearGroup(const QString &group);
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();
    Q_INVOKABLE QString deleteQuestion() const;

    QCoro::Task<> opening();
    QCoro::Task<bool> saveTemplate();
    QCoro::Task<bool> removeTemplate();

Q_SIGNALS:
    // The template as the screen lists it, the catalogue ids it grants and its host-only names.
    void saved(const QVariantMap &record, const QStringList &grantedIds, const QStringList &hostOnlyNames);
    void removed(const QString &templateId);

protected:
    QCoro::Task<> load() override;

private:
    const permissions::Row *rowOf(const QString &key) const;
    void reset(const QString &scope);

    QString m_mode = QStringLiteral("create");
    QString m_scope = QStringLiteral("project");
    bool m_organisationLevel = false;
    bool m_inherited = false;
    QVariantMap m_record;
    permissions::Catalogue m_catalogue;
    QList<permissions::Row> m_rows;
    permissions::Selection m_selection;
    QString m_name;
    QString m_description;
    QString m_icon = QStringLiteral("Users");
    bool m_choosingPreset = false;
    bool m_loading = false;
    QString m_loadError;
    bool m_saving = false;
    bool m_deleting = false;
    int m_opening = 0;
};

} // namespace wendox
