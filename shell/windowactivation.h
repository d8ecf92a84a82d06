#pragma once

class QWindow;

namespace wendox {

// Shows the window, raises it and gives it the focus. A window that is not on
// screen yet cannot take the focus, so the request waits for its exposure
// instead of racing the window system (the status-bar icon, its menu, a second
// launch and a scheme link all bring the window back this way).
void showAndActivate(QWindow *window);

} // namespace wendox
