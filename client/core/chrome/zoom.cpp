/*
 * Steps a window's zoom factor up or down by zoom::step, rounded to tenths and held between
 * zoom::minimum and zoom::maximum. WindowZoom applies these steps and signals only when the factor
 * really changes.
 */
#include "zoom.h"

#include <algorithm>
#include <cmath>

namespace wendox {

namespace zoom {

double rounded(double factor)
{
    // Example: 1.2000000000000002 becomes 1.2.
    return std::round(factor * 10.0) / 10.0;
}

double zoomIn(double factor)
{
    // At the maximum of 2.0, the next step clamps back to 2.0, so setFactor sees no change and
    // emits nothing.
    return std::clamp(rounded(factor + step), minimum, maximum);
}

double zoomOut(double factor)
{
    return std::clamp(rounded(factor - step), minimum, maximum);
}

} // namespace zoom

void WindowZoom::zoomIn()
{
    setFactor(zoom::zoomIn(m_factor));
}

void WindowZoom::zoomOut()
{
    setFactor(zoom::zoomOut(m_factor));
}

void WindowZoom::reset()
{
    setFactor(zoom::initial);
}

void WindowZoom::setFactor(double factor)
{
    // Factors are always rounded tenths, so equal steps compare exactly.
    if (factor == m_factor)
        return;
    m_factor = factor;
    Q_EMIT factorChanged();
}

} // namespace wendox
