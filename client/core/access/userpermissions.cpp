/*
 * Fetches what a project template grants and turns it into category groups for QML. Setting a
 * different template id starts load(). That clears the old groups, asks the session's transport
 * for the template's permissions and, once the answer arrives, keeps only the granted entries,
 * grouped by category. Every change of loading, error or groups is announced through the one
 * changed() signal.
 */
#include "userpermissions.h"

#include "sessioncontroller.h"
#include "transport.h"

#include <QJsonArray>
#include <QMap>

namespace wendox {

UserPermissions::UserPermissions(QObject *parent)
    : QObject(parent)
{}

void UserPermissions::setTemplateId(const QString &templateId)
{
    if (templateId == m_templateId)
        return;
    m_templateId = templateId;
    load();
}

QCoro::Task<> UserPermissions::load()
{
    QPointer<UserPermissions> guard(this);
    // Each load takes a new generation number. An answer that arrives after a newer load began is
    // dropped below, so switching quickly from template A to B never shows A's permissions.
    const int generation = ++m_generation;
    m_groups.clear();
    m_error.clear();
    SessionController *session = m_session ? m_session.data() : SessionController::of(this);
    const std::shared_ptr<Transport> transport = session ? session->transport() : nullptr;
    if (m_templateId.isEmpty() || !transport) {
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    m_loading = true;
    Q_EMIT changed();
    auto fetching =
        fetchJson(*transport, QStringLiteral("/api/permissions/template/%1/permissions").arg(m_templateId));
    const JsonAnswer answer = co_await std::move(fetching);
    // The guard also ends the coroutine when the object was destroyed while the request was out.
    if (!guard || generation != m_generation)
        co_return;
    m_loading = false;
    if (!answer.succeeded()) {
        m_error = QStringLiteral("Failed to load permissions");
        Q_EMIT changed();
        co_return;
    }
    QMap<QString, QStringList> byCategory; // sorted by name
    for (const QJsonValue &value : answer.body.value(QStringLiteral("templatePermissions")).toArray()) {
        const QJsonObject entry = value.toObject();
        if (!entry.value(QStringLiteral("value")).toBool())
            continue;
        const QJsonObject permission = entry.value(QStringLiteral("permission")).toObject();
        QString category = permission.value(QStringLiteral("category")).toString();
        // Entries without a category go under "Other". QMap then orders the categories by name, so
        // "Documents" comes before "Other".
        if (category.isEmpty())
            category = QStringLiteral("Other");
        const QString description = permission.value(QStringLiteral("description")).toString();
        byCategory[category].append(
            description.isEmpty() ? permission.value(QStringLiteral("name")).toString() : description);
    }
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
        m_groups.append(
            QVariantMap{{QStringLiteral("category"), it.key()}, {QStringLiteral("permissions"), it.value()}});
    Q_EMIT changed();
}

} // namespace wendox
