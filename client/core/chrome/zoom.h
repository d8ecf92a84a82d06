#pragma once

#include <QObject>
#include <QQmlEngine>

namespace wendox {

namespace zoom {

inline constexpr double minimum = 0.5;
inline constexpr double maximum = 2.0;
inline constexpr double step = 0.1;
inline constexpr double initial = 1.0;

// To one decimal, so repeated steps never drift (1.0 + 3 * 0.1 is 1.3).
double rounded(double factor);
// One step up or down, held within the bounds.
double zoomIn(double factor);
double zoomOut(double factor);

} // namespace zoom

// The zoom factor of one window's content; it starts at 1 in every window
// and is never stored.
class WindowZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double factor READ factor NOTIFY factorChanged)

public:
    using QObject::QObject;

    double factor() const { return m_factor; }

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void factorChanged();

private:
    void setFactor(double factor);

    double m_factor = zoom::initial;
};

} // namespace wendox
