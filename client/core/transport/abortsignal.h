#pragma once

#include <QObject>

namespace wendox {

// Cancels requests: raised once by its owner (a screen that is left, a
// "Cancel" button), it stops every request that was given it, at whatever
// stage it is: before sending, while sending or while the body is read.
class AbortSignal : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isAborted() const { return m_aborted; }
    // Raises the signal; raising it again changes nothing.
    void abort();

    static QString cancelledMessage() { return QStringLiteral("Request cancelled"); }

Q_SIGNALS:
    void aborted();

private:
    bool m_aborted = false;
};

} // namespace wendox
