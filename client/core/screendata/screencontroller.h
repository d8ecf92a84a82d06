#pragma once

#include "screenload.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <memory>

namespace wendox {

class Router;
class SessionController;
class Transport;

// The base of every screen's controller. It owns the screen's load, finds the
// session once, keeps the ids of the route the screen was opened on, and
// tells an answer that arrives after the screen was left from a current one:
//
//     const Visit visit = this->visit();
//     const JsonAnswer answer = co_await fetchJson(*transport(), path);
//     if (!visit) co_return; // the screen was left meanwhile
//
// In QML the controller starts itself once its page is complete; outside QML
// the test gives it a session and calls start().
class ScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(wendox::ScreenLoad *screen READ screen CONSTANT)
    Q_PROPERTY(QString organisationId READ organisationId NOTIFY routeCaptured)
    Q_PROPERTY(QString projectId READ projectId NOTIFY routeCaptured)

public:
    // Valid while the screen that took it is still the one shown.
    class Visit {
    public:
        explicit operator bool() const { return m_controller && m_controller->m_visit == m_number; }

    private:
        friend class ScreenController;
        Visit(const ScreenController *controller, int number)
            : m_controller(controller)
            , m_number(number)
        {}
        QPointer<const ScreenController> m_controller;
        int m_number;
    };

    explicit ScreenController(QObject *parent = nullptr);
    ~ScreenController() override;

    // Outside QML the session is given; in QML it is the engine's.
    void setSession(SessionController *session);
    SessionController *session() const;
    std::shared_ptr<Transport> transport() const;
    ScreenData *screenData() const;
    ScreenLoad *screen() const { return m_load; }

    QString organisationId() const { return m_organisationId; }
    QString projectId() const { return m_projectId; }
    // A parameter of the route the screen was opened on ("templateId").
    QString routeParam(const QString &name) const;

    // Takes the route's ids and loads. Called again, it loads again.
    QCoro::Task<> start();
    Q_INVOKABLE void reload();

    Visit visit() const { return Visit(this, m_visit); }

    // A toast over whatever is shown: kind "success", "error" or "info".
    void toast(const QString &kind, const QString &message);
    // The kept copy of a screen is stale after a change.
    void invalidate(const QString &screenKey);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void routeCaptured();
    // The screen's own state changed (its properties).
    void changed();

protected:
    // The screen's loads (its ScreenLoad's start, and any others).
    virtual QCoro::Task<> load() = 0;

private:
    void captureRoute();
    void routeChanged();

    ScreenLoad *m_load = nullptr;
    mutable QPointer<SessionController> m_session;
    mutable bool m_lookedForSession = false;
    QPointer<Router> m_router;
    QString m_organisationId;
    QString m_projectId;
    QString m_pattern;
    QVariantMap m_params;
    int m_visit = 0;
};

} // namespace wendox
