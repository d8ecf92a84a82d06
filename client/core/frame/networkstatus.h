#pragma once

#include <QObject>
#include <QQmlEngine>

namespace wendox {

// Whether the machine is online, from the system's network information when
// it offers reachability; without such a backend (headless sessions) the
// client stays online. `changedOnline` fires on changes after start only.
class NetworkStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY changed)
    Q_PROPERTY(QString connectionType READ connectionType NOTIFY changed)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)

public:
    explicit NetworkStatus(QObject *parent = nullptr);
    static NetworkStatus *create(QQmlEngine *, QJSEngine *) { return new NetworkStatus; }

    bool isOnline() const { return m_online; }
    QString connectionType() const { return m_online ? QStringLiteral("unknown") : QStringLiteral("none"); }
    bool initialized() const { return m_initialized; }
    // The system's report, or a test's.
    void setOnline(bool online);

Q_SIGNALS:
    void changed();
    void changedOnline(bool online);

private:
    bool m_online = true;
    bool m_initialized = false;
};

} // namespace wendox
