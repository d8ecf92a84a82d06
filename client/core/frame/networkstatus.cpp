/*
 * Tracks whether the machine is online through the system's network information backend and
 * reports each change through setOnline, which signals only when the value actually differs.
 */
#include "networkstatus.h"

#include <QNetworkInformation>

namespace wendox {

NetworkStatus::NetworkStatus(QObject *parent)
    : QObject(parent)
{
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        const auto apply = [this, info] {
            const auto reach = info->reachability();
            // Unknown is not offline: only a definite "disconnected" is.
            setOnline(reach != QNetworkInformation::Reachability::Disconnected);
        };
        // The starting state is written directly, not through setOnline, so no signal fires during
        // construction.
        m_online = info->reachability() != QNetworkInformation::Reachability::Disconnected;
        connect(info, &QNetworkInformation::reachabilityChanged, this, apply);
    }
    // Set even when no reachability backend loads, in which case m_online keeps its default of
    // true.
    m_initialized = true;
}

void NetworkStatus::setOnline(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    Q_EMIT changed();
    Q_EMIT changedOnline(online);
}

} // namespace wendox
