#pragma once

#include "localservice.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

class QQmlApplicationEngine;

namespace wendox {
class Bridge;
class CookieStore;
class HttpPlugin;
class SessionController;
} // namespace wendox

namespace wendox::test {

// The application's window against the real local service, as page tests
// drive it: the service on a free port with the demo seed, the command bridge
// with the HTTP plugin and its cookie store, the transport and the local
// store, the root QML in an engine of its own, and every QML warning kept.
// Like the application, it installs its bridge as the process's bridge.
class ClientHarness {
public:
    ClientHarness();
    ~ClientHarness();
    ClientHarness(const ClientHarness &) = delete;
    ClientHarness &operator=(const ClientHarness &) = delete;

    // Starts the service and installs the client's parts; false with the reason in errorString().
    bool start();
    QString errorString() const { return m_error; }
    // Loads the window (again, in a new engine); unless told not to, waits until it is exposed and the
    // session settled.
    bool loadWindow(bool wait = true);
    // Signs in with the demo password; true once the frame is drawn.
    bool signIn(const QString &email = QStringLiteral("alex.morgan@harbourbuild.example"));
    // The window goes to the address (with "{organisationId}" and "{projectId}" of the signed-in user's
    // first project filled in).
    void go(const QString &address);
    // Tears the window and the client's parts down; the service stops.
    void stop();

    // The root QML the application loads in each of its windows.
    static QUrl rootQml();

    LocalService &service() { return m_service; }
    Bridge &bridge() const { return *m_bridge; }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    QQuickWindow *window() const { return m_window; }
    SessionController *session() const { return m_session; }
    QString dataDir() const { return m_dir.path(); }
    // The first project of the signed-in user (not archived), and its organisation.
    QString organisationId() const;
    QString projectId() const;

    QQuickItem *item(const QString &objectName) const;
    QString text(const QString &objectName) const;
    // A real click in the item's middle; false when it is missing or hidden.
    bool click(const QString &objectName);
    // What a click or Enter does, for controls scrolled out of view.
    bool activate(const QString &objectName);
    void type(const QString &text);
    bool screenshot(const QString &path);

    // QML warnings and errors seen since start(), of the client's own files.
    QStringList qmlWarnings() const;

private:
    LocalService m_service;
    QTemporaryDir m_dir;
    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<CookieStore> m_cookies;
    std::unique_ptr<HttpPlugin> m_http;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<SessionController> m_session;
    QString m_error;
    bool m_started = false;
};

} // namespace wendox::test
