#pragma once

#include "bridge.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QQmlApplicationEngine;
class QQmlEngine;
class QQmlNetworkAccessManagerFactory;
class QQuickWindow;

namespace wendox {

// The engine property that names the window an engine was made for. The main
// window's engine has none; client singletons read it to leave process-wide
// duties (scheme links) to the main window.
inline constexpr char engineWindowLabelProperty[] = "wendoxWindowLabel";

// The client's further windows ("window-…"). Each is a QML engine of its own
// running the client's root QML, so it has its own session, router and tabs
// while sharing the process's bridge, cookies and local store with the main
// window. A secondary window keeps no state: once hidden or closed nothing can
// show it again, so its engine is destroyed with it.
class WindowManager : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QUrl rootQml;
        // The whole list, in its order, as the main engine has it; empty keeps the defaults.
        QStringList importPaths;
        // Shared with the main engine so images load with the session's cookies and
        // only from the HTTP scope; not owned.
        QQmlNetworkAccessManagerFactory *networkFactory = nullptr;
        // Runs on each new engine before it loads (error reporting, for one).
        std::function<void(QQmlEngine *)> prepareEngine;
    };

    // What the client asks for; unset fields take the product's window.
    struct Request {
        QString label;
        QString address;
        QString title = QStringLiteral("Wendox");
        QSize size{1200, 800};
        QSize minimumSize{800, 600};
        bool centred = true;
        bool decorated = false;

        static Request fromArgs(const QVariantMap &args);
    };

    explicit WindowManager(Settings settings, QObject *parent = nullptr);
    ~WindowManager() override;

    // Opens and shows the window; the refusal text when it cannot.
    std::optional<QString> open(const Request &request);

    QStringList labels() const { return m_engines.keys(); }
    QQuickWindow *window(const QString &label) const;
    QQmlApplicationEngine *engine(const QString &label) const;

    // webview|create_webview_window {label, url, title, width, height, minWidth,
    // minHeight, center, decorations}.
    CommandHandlers handlers();

    static bool isSecondaryLabel(const QString &label);
    // A path of this client ("/…"), not a URL or a network path ("//host").
    static bool isInAppAddress(const QString &address);

Q_SIGNALS:
    void windowClosed(const QString &label);

private:
    void release(const QString &label, QQmlApplicationEngine *engine);

    Settings m_settings;
    QHash<QString, QPointer<QQmlApplicationEngine>> m_engines;
};

} // namespace wendox
