#pragma once

#include "screendata/screencontroller.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QVariantList>

namespace wendox {

// The organisation and project permission screens: the templates as cards
// with their share of enabled permissions, and who holds which template.
// `scope` ("project" or "organisation") is set by the page.
class PermissionsController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    Q_PROPERTY(bool showProjectTemplates READ showProjectTemplates NOTIFY changed)
    // Cards: {id, name, description, icon, scope, isBaseTemplate, isFullAccess, percent, percentText}.
    Q_PROPERTY(QVariantList inheritedTemplates READ inheritedTemplates NOTIFY changed)
    Q_PROPERTY(QVariantList ownTemplates READ ownTemplates NOTIFY changed)
    Q_PROPERTY(QVariantList projectTemplates READ projectTemplates NOTIFY changed)
    // {title, users: [{id, name, email, initials, avatarUrl, templateId, templateName, warning, busy}]}.
    Q_PROPERTY(QVariantList userGroups READ userGroups NOTIFY changed)
    Q_PROPERTY(int userCount READ userCount NOTIFY changed)
    // What the template chooser offers: {id, name, badge}.
    Q_PROPERTY(QVariantList templateChoices READ templateChoices NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QString emptyUsersText READ emptyUsersText NOTIFY changed)
    // An assignment failed: the screen shows its banner.
    Q_PROPERTY(bool assignmentFailed READ assignmentFailed NOTIFY changed)

public:
    explicit PermissionsController(QObject *parent = nullptr);

    QString scope() const { return m_scope; }
    void setScope(const QString &scope);
    bool isProject() const { return m_scope == u"project"; }
    bool canManage() const { return m_canManage; }
    bool showProjectTemplates() const { return m_showProjectTemplates; }
    QVariantList inheritedTemplates() const;
    QVariantList ownTemplates() const;
    QVariantList projectTemplates() const;
    QVariantList userGroups() const;
    int userCount() const { return int(m_users.size()); }
    QVariantList templateChoices() const;
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    QString emptyUsersText() const;
    bool assignmentFailed() const { return m_assignmentFailed; }
    QString screenKey() const;

    // Gives the user the template ("" for none).
    Q_INVOKABLE void assign(const QString &userId, const QString &templateId);
    QCoro::Task<bool> assignTemplate(QString userId, QString templateId);

    // The editor saved a template: its record, the catalogue ids it grants and
    // the host-only names among them. The lists change in place.
    Q_INVOKABLE void templateSaved(const QVariantMap &record, const QStringList &grantedIds,
                                   const QStringList &hostOnlyNames);
    Q_INVOKABLE void templateDeleted(const QString &templateId);

protected:
    QCoro::Task<> load() override;

private:
    struct Template {
        QString id;
        QString name;
        QString description;
        QString icon;
        QString scope;
        bool isBaseTemplate = false;
        bool isFullAccess = false;
        QJsonObject record;
    };
    struct User {
        QString id;
        QString name;
        QString email;
        QString organisationName;
        QString avatarUrl;
        bool isGuest = false;
        QString templateId;
        QString templateName;
    };

    void apply(const QJsonObject &data);
    QVariantMap card(const Template &t, const QHash<QString, QSet<QString>> &granted, int total) const;
    static Template templateOf(const QJsonObject &o);

    QString m_scope = QStringLiteral("project");
    bool m_canManage = false;
    bool m_showProjectTemplates = false;
    QList<Template> m_templates;        // the screen's scope
    QList<Template> m_projectTemplates; // the organisation's project templates (organisation screen)
    // Template id -> the catalogue ids it grants, and the number of permissions counted.
    QHash<QString, QSet<QString>> m_granted;
    int m_rowCount = 0;
    QHash<QString, QSet<QString>> m_projectGranted;
    int m_projectPermissionCount = 0;
    QHash<QString, QStringList> m_hostOnly;
    QList<User> m_users;
    QSet<QString> m_assigning;
    QString m_search;
    bool m_assignmentFailed = false;
};

} // namespace wendox
