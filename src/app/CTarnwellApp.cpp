#include "app/CTarnwellApp.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdlib>

#include "app/CTarnwellDlg.h"
#include "app/CommandLine.h"
#include "app/LoginCheck.h"
#include "app/QtPrompter.h"
#include "db/ConnectionSettings.h"
#include "gridprint/GridPrintDocument.h"
#include "platform/Prompter.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/TaskRunner.h"
#include "workspace/core/ExportTemp.h"

// The resources live in a static library: they have to be registered by hand.
static void InitResources()
{
    Q_INIT_RESOURCE(tarnwell);
}

namespace app {

namespace {

// Longer than a statement waits for a lock on the server, so a task held up there still ends.
constexpr int kDrainTimeoutMs = 120000;

}  // namespace

QString CTarnwellApp::InstanceLockName()
{
    return QStringLiteral("tarnwell-instance");
}

void CTarnwellApp::WriteAndLoadSkin(QApplication& app)
{
    InitResources();
    QFile resource(QStringLiteral(":/skin/default.qss"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = resource.readAll();
    QFile out(QStringLiteral("default.dll"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.write(bytes);
        out.close();
    }
    QFile skin(QStringLiteral("default.dll"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));
}

int CTarnwellApp::Run(int argc, char** argv)
{
    // The verbs for setting desks up run without a display.
    {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tarnwell"));
        QTextStream out(stdout);
        QTextStream err(stderr);
        if (const std::optional<int> status = RunCommandLine(QCoreApplication::arguments(), out, err))
            return *status;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwell"));
    QApplication::setApplicationVersion(VersionText());
    const QStringList args = QApplication::arguments();

    QtPrompter dialogs;
    platform::SetPrompts(&dialogs);
    // Each table's page set-up is kept beside the configuration.
    grid::SetPrintSetupFile(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                            + QStringLiteral("/print.ini"));

    const db::ConfigSource source = db::LoadConnectionSettings(args, db::Settings());
    SetConfigSource(source);
    WriteAndLoadSkin(app);
    // A value that was not read is said once, before the login asks for what it lacks.
    if (!source.errors.isEmpty())
        platform::Prompts().ShowMessage(platform::MessageCaption(),
                                        QStringLiteral("设置文件中有读不准的值, 未采用:\n%1")
                                            .arg(source.errors.join(u'\n')),
                                        platform::PromptIcon::Warning);

    platform::SingleInstanceGuard guard(InstanceLockName());
    if (!guard.TryAcquire())
        return 0;
    // The one instance: what exports killed with an earlier one left behind can go.
    workspace::SetExportTempRecord(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                   + QStringLiteral("/exports-under-way"));
    workspace::RemoveExportLeftovers();

    CTarnwellDlg window;
    window.Initialise(true);
    window.show();
    const int status = app.exec();
    // The loop can end with tasks still running (the window refuses to close meanwhile, but the
    // session may end or the application be told to quit). They are asked to stop and waited
    // for while events are still handled, so that a task waiting on the UI thread goes on and
    // an upload ends in its commit or its rollback before the process goes.
    if (!platform::DrainTasks(kDrainTimeoutMs)) {
        // A task still stuck in a server call: leave without tearing down what it uses; the
        // server rolls back an open transaction when the connection goes.
        std::_Exit(status);
    }
    return status;
}

}  // namespace app
