#pragma once

#include <QIcon>
#include <QPixmap>

namespace app {

// The banner across the top of the main window (1175 x 48, transparent where the window
// shows through) and the application icon, both drawn in code.
QPixmap BannerPixmap();
QIcon AppIcon();

}  // namespace app
