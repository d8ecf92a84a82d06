#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace wendox {

class Bridge;

// Turns scheme links into a sign-in completion or an in-app navigation.
// Links that arrive before the frame can act on them (the link that started
// the program among them) wait in order and are handled once it attaches.
class DeepLinkHandler : public QObject {
    Q_OBJECT

public:
    struct Targets {
        std::function<void(const QString &link)> signInCallback;
        std::function<void(const QString &address)> navigate;
    };

    // Listens to the shell's link events at once, and asks it for the links
    // this process was started with.
    explicit DeepLinkHandler(Bridge *bridge, QObject *parent = nullptr);

    // The frame has mounted: handle what waited, then every link as it comes.
    void attach(Targets targets);
    void detach();

    void handle(const QString &link);
    QStringList pending() const { return m_pending; }

private:
    void receive(const QString &event, const QVariant &payload);
    void queueStartupLinks();

    QPointer<Bridge> m_bridge;
    Targets m_targets;
    bool m_attached = false;
    QStringList m_pending;
};

} // namespace wendox
