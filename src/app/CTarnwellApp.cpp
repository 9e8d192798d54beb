#include "app/CTarnwellApp.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include "app/CTarnwellDlg.h"
#include "app/LoginCheck.h"
#include "app/QtPrompter.h"
#include "db/ConnectionSettings.h"
#include "platform/SingleInstanceGuard.h"

// The resources live in a static library: they have to be registered by hand.
static void InitResources()
{
    Q_INIT_RESOURCE(tarnwell);
}

namespace app {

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwell"));
    const QStringList args = QApplication::arguments();

    // A small helper for setting the county administrator's password in the configuration.
    const int hashAt = args.indexOf(QStringLiteral("--hash-password"));
    if (hashAt >= 0) {
        QString password = hashAt + 1 < args.size() ? args.at(hashAt + 1) : QString();
        if (password.isEmpty()) {
            QTextStream in(stdin);
            password = in.readLine();
        }
        QTextStream(stdout) << HashPassword(password) << Qt::endl;
        return 0;
    }

    QtPrompter dialogs;
    platform::SetPrompts(&dialogs);

    db::LoadConnectionSettings(args, db::Settings());
    WriteAndLoadSkin(app);

    platform::SingleInstanceGuard guard(InstanceLockName());
    if (!guard.TryAcquire())
        return 0;

    CTarnwellDlg window;
    window.Initialise(true);
    window.show();
    return app.exec();
}

}  // namespace app
