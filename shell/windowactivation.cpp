#include "windowactivation.h"

#include <QEvent>
#include <QWindow>

namespace wendox {

namespace {

// The helper is a plain QObject (no meta-object of its own): the one waiting
// on a window is found by name.
const QString exposureWaitName = QStringLiteral("wendox-activate-when-exposed");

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
        setObjectName(exposureWaitName);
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

} // namespace

void showAndActivate(QWindow *window)
{
    if (!window)
        return;
    window->show();
    if (window->isExposed()) {
        activate(window);
        return;
    }
    // One waiting request is enough, however often the window is asked for.
    if (!window->findChild<QObject *>(exposureWaitName, Qt::FindDirectChildrenOnly))
        new ActivateWhenExposed(window);
}

} // namespace wendox
