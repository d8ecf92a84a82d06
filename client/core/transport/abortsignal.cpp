/*
 * Raises the signal once; later calls return without emitting again.
 */
#include "abortsignal.h"

namespace wendox {

void AbortSignal::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    Q_EMIT aborted();
}

} // namespace wendox
