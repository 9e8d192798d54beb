// The main window as it stands before anyone logs in, without the login dialog and without a
// database: a target for scripts that drive or read the window from outside, through the
// accessibility bridge (scripts/read-grid).
#include <QApplication>

#include "app/CTarnwellDlg.h"
#include "app/QtPrompter.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwell-window-demo"));
    app::QtPrompter dialogs;
    platform::SetPrompts(&dialogs);
    app::CTarnwellDlg window;
    window.Initialise(false);
    window.show();
    return app.exec();
}
