#pragma once

#include "router.h"
#include "tabstripmodel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

namespace wendox {

// One desktop window's tab strip for the title bar and the shortcuts. The
// active tab and the window's Router follow each other: a tab change sends
// the Router to the tab's address, and the Router's own navigations are
// recorded in the active tab. Only the window labelled "main" reads and
// writes its strip in the local store, under the signed-in account; other
// windows start afresh each time.
class DesktopTabs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(wendox::TabStripModel *model READ model CONSTANT)
    Q_PROPERTY(QString windowLabel READ windowLabel WRITE setWindowLabel NOTIFY windowLabelChanged)
    Q_PROPERTY(wendox::Router *router READ router WRITE setRouter NOTIFY routerChanged)
    // The signed-in account (user id) whose strip the main window keeps.
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString activeUrl READ activeUrl NOTIFY activeUrlChanged)
    Q_PROPERTY(QString activeTabId READ activeTabId NOTIFY stripChanged)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY stripChanged)
    Q_PROPERTY(int count READ count NOTIFY stripChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stripChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY stripChanged)
    Q_PROPERTY(bool canReopen READ canReopen NOTIFY stripChanged)
    // [{sequence, action}] for the title bar to bind.
    Q_PROPERTY(QVariantList shortcuts READ shortcuts CONSTANT)

public:
    explicit DesktopTabs(QObject *parent = nullptr);

    TabStripModel *model() { return &m_model; }
    const TabStrip &strip() const { return m_model.strip(); }

    QString windowLabel() const { return m_windowLabel; }
    void setWindowLabel(const QString &label);
    QString account() const { return m_account; }
    void setAccount(const QString &account);
    bool persistent() const { return m_windowLabel == u"main" && !m_account.isEmpty(); }

    Router *router() const { return m_router; }
    void setRouter(Router *router);

    QString activeUrl() const;
    QString activeTabId() const { return strip().activeTabId(); }
    int activeIndex() const { return strip().activeIndex(); }
    int count() const { return strip().count(); }
    bool canGoBack() const;
    bool canGoForward() const;
    bool canReopen() const { return !strip().recentlyClosed().isEmpty(); }
    static QVariantList shortcuts();

    // Starts the strip for the address the window opened on; the main window
    // restores its stored strip first.
    Q_INVOKABLE void init(const QString &startUrl);
    // Returns the new tab's id.
    Q_INVOKABLE QString createTab(const QString &url = {}, const QString &title = {}, bool foreground = true);
    // A link opened with Ctrl/Cmd or the middle button: a background tab named by its text.
    Q_INVOKABLE QString openInBackground(const QString &url, const QString &linkText);
    Q_INVOKABLE void closeTab(const QString &id);
    Q_INVOKABLE void closeActiveTab();
    Q_INVOKABLE void reopenLastClosed();
    Q_INVOKABLE void cycle(int step);
    // Ctrl+1 to Ctrl+8 pick by position, Ctrl+9 the last tab.
    Q_INVOKABLE void switchByDigit(int digit);
    Q_INVOKABLE void switchToIndex(int index);
    Q_INVOKABLE void switchTo(const QString &id);
    Q_INVOKABLE void reorder(int from, int to);
    // A tab dropped on another: before it, or after it when the pointer was over its right half.
    Q_INVOKABLE void dropTab(int from, int target, bool after);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    // After each navigation has settled: the address shown and the page's title.
    Q_INVOKABLE void updateActiveTab(const QString &url, const QString &pageTitle);

    // "New Window": a further window on the active address, asked of the shell.
    Q_INVOKABLE void newWindow();
    // "window-{counter}-{milliseconds since the epoch}", the counter counting this process's windows.
    static QString nextWindowLabel();

    // A navigation the Router made by itself (links, redirects, answers).
    void recordNavigation(const QString &address);

Q_SIGNALS:
    void windowLabelChanged();
    void accountChanged();
    void routerChanged();
    void activeUrlChanged();
    void stripChanged();
    // The window should show this address (also sent to the Router when set).
    void navigateRequested(const QString &url);
    // The last tab was closed: the window hides rather than closes.
    void hideWindowRequested();

private:
    void run(const std::function<TabStrip::Effect(TabStrip &)> &operation);
    void save() const;

    TabStripModel m_model;
    QString m_windowLabel;
    QString m_account;
    QPointer<Router> m_router;
    QMetaObject::Connection m_routerConnection;
    QMetaObject::Connection m_linkConnection;
    bool m_initialised = false;
    bool m_navigating = false;
};

} // namespace wendox
