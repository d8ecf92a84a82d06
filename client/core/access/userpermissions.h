#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

namespace wendox {

class SessionController;

// What a person's project template grants, grouped by module, for the user
// details sheet that many registers open.
class UserPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString templateId READ templateId WRITE setTemplateId NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // {category, permissions: [text]} sorted by category.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)

public:
    explicit UserPermissions(QObject *parent = nullptr);
    void setSession(SessionController *session) { m_session = session; }

    QString templateId() const { return m_templateId; }
    void setTemplateId(const QString &templateId);
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QVariantList groups() const { return m_groups; }

    QCoro::Task<> load();

Q_SIGNALS:
    void changed();

private:
    QPointer<SessionController> m_session;
    QString m_templateId;
    bool m_loading = false;
    QString m_error;
    QVariantList m_groups;
    int m_generation = 0;
};

} // namespace wendox
