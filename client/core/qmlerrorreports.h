#pragma once

class QQmlEngine;

namespace wendox {

// Reports the engine's QML warnings and errors (a binding that throws, a
// component that fails to load) through the installed error reporter.
void reportQmlErrors(QQmlEngine *engine);

} // namespace wendox
