#include "windowactivation.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <xcb/xcb.h>

namespace wendox {

namespace {

void activate(QWindow *window)
{
    window->raise();
    window->requestActivate();
}

// Activates its window at the window's next exposure, then goes.
class ActivateWhenExposed : public QObject {
public:
    explicit ActivateWhenExposed(QWindow *window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window counts as exposed before its expose event is delivered.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            activate(m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWindow *m_window;
};

// On X11 a focus request carries the time of the last event the application
// saw, and the server ignores one older than the last focus change. Hiding
// the window changed the focus, and a click on the status-bar icon or a second
// launch arrives over D-Bus or a socket, not as an X event: the request would
// carry a time from before the hide and be dropped. So the window first
// touches a property of its own; the server stamps the notification with its
// current time, Qt takes that time when it handles the notification, and the
// request goes out after that, stamped later than the hide.
class ActivateWithFreshTime : public QObject, public QAbstractNativeEventFilter {
public:
    ActivateWithFreshTime(QWindow *window, xcb_connection_t *connection)
        : QObject(window)
        , m_window(window)
    {
        const char name[] = "_WENDOX_ACTIVATION";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        m_atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        m_windowId = static_cast<xcb_window_t>(window->winId());
        qApp->installNativeEventFilter(this);
        // Appending nothing changes nothing but still notifies, with the server's time.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, m_windowId, m_atom, XCB_ATOM_INTEGER, 32, 0,
                            nullptr);
        xcb_flush(connection);
    }
    ~ActivateWithFreshTime() override { qApp->removeNativeEventFilter(this); }

    bool valid() const { return m_atom != xcb_atom_t(XCB_ATOM_NONE); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(message);
        if (notify->window != m_windowId || notify->atom != m_atom)
            return false;
        // Qt takes the notification's time once this filter lets it through:
        // the request waits for the next turn of the event loop.
        qApp->removeNativeEventFilter(this);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_window->isExposed())
                    activate(m_window);
                else if (!m_window->findChild<ActivateWhenExposed *>(QString(), Qt::FindDirectChildrenOnly))
                    new ActivateWhenExposed(m_window);
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QWindow *m_window;
    xcb_window_t m_windowId = 0;
    xcb_atom_t m_atom = xcb_atom_t(XCB_ATOM_NONE);
};

} // namespace

void showAndActivate(QWindow *window)
{
    if (!window)
        return;
    window->show();
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection()) {
        // One request at a time; a newer one replaces one still waiting.
        delete window->findChild<ActivateWithFreshTime *>(QString(), Qt::FindDirectChildrenOnly);
        auto *request = new ActivateWithFreshTime(window, x11->connection());
        if (request->valid())
            return;
        delete request;
    }
    if (window->isExposed()) {
        activate(window);
        return;
    }
    // One waiting request is enough, however often the window is asked for.
    if (!window->findChild<ActivateWhenExposed *>(QString(), Qt::FindDirectChildrenOnly))
        new ActivateWhenExposed(window);
}

} // namespace wendox
