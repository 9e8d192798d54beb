/*
 * Runs the command-line verbs that start no window. RunCommandLine tests for help, version,
 * hash-password, check-server and migrate in that fixed order, so the first match wins, and
 * returns nullopt when none is present so that the caller goes on. Each verb prints to the given
 * streams and returns its exit code: 0 on success, 1 for a failed check or migration, 2 for a
 * missing database name or an empty password. Passwords are read as one line from input, with echo
 * off when input is a terminal.
 */
#include "app/CommandLine.h"

#include <termios.h>
#include <unistd.h>

#include "app/LoginCheck.h"
#include "db/ConnectionSettings.h"
#include "db/Migrations.h"
#include "db/ServerCheck.h"

#ifndef TARNWELL_VERSION
// This is used when the build defines no version.
#define TARNWELL_VERSION "0"
#endif

namespace app {

namespace {

// One line from `input`, without its end; typed without echo when `input` is a terminal.
QString ReadSecretLine(FILE* input, QTextStream& err, const QString& prompt = QStringLiteral("密码: "))
{
    const int fd = fileno(input);
    const bool terminal = isatty(fd);
    termios saved{};
    // Echo is switched off, and the prompt shown, only when input is a terminal whose settings
    // could be read; the saved settings are put back afterwards.
    if (terminal && tcgetattr(fd, &saved) == 0) {
        err << prompt << Qt::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    // Bytes are read up to a newline or end of input; input that ends without a newline still
    // returns what was read, and empty input returns an empty string.
    for (int c = fgetc(input); c != EOF && c != '\n'; c = fgetc(input))
        line.append(static_cast<char>(c));
    if (terminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        err << Qt::endl;
    }
    // A trailing carriage return is dropped, so a line ended with CR LF gives the same password as
    // one ended with LF.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

int HashVerb(const QStringList& args, qsizetype at, QTextStream& out, QTextStream& err, FILE* input)
{
    QString password;
    // The next argument is the password unless it starts with "--": "--hash-password s3cret" uses
    // s3cret, while "--hash-password --config f" reads the password from input.
    if (at + 1 < args.size() && !args.at(at + 1).startsWith(QStringLiteral("--")))
        password = args.at(at + 1);
    else
        password = ReadSecretLine(input, err);
    if (password.isEmpty()) {
        err << QStringLiteral("密码不能为空.") << Qt::endl;
        return 2;
    }
    out << QStringLiteral("county_password_sha256=") << HashPassword(password) << Qt::endl;
    return 0;
}

int CheckVerb(const QStringList& args, QTextStream& out)
{
    db::ConnectionSettings settings;
    const db::ConfigSource source = db::LoadConnectionSettings(args, settings);
    // The note appears only when neither the system file nor the user's file was found.
    if (!source.iniFound && !source.systemFound)
        out << QStringLiteral("(未找到配置文件 %1, 只用环境变量)").arg(source.iniPath) << Qt::endl;
    for (const QString& error : source.errors)
        out << db::CheckLine{false, error}.Printed() << Qt::endl;
    const db::ServerCheckReport report = db::CheckServer(settings);
    for (const db::CheckLine& line : report.lines)
        out << line.Printed() << Qt::endl;
    // Exit code 0 needs every server line to be well and no settings error: a reachable server
    // with a settings error still gives 1.
    return report.AllWell() && source.errors.isEmpty() ? 0 : 1;
}

// The value after `option` in `args`, or `fallback`.
QString OptionValue(const QStringList& args, const QString& option, const QString& fallback)
{
    const qsizetype at = args.indexOf(option);
    // The fallback is also used when the option is the last argument: a trailing "--admin" gives
    // root.
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// Brings the configured database up to date as the server's administrator: the desk's settings
// name the server and the database; the account and its password are the administrator's.
int MigrateVerb(const QStringList& args, QTextStream& out, QTextStream& err, FILE* input)
{
    db::ConnectionSettings settings;
    const db::ConfigSource source = db::LoadConnectionSettings(args, settings);
    for (const QString& error : source.errors)
        err << error << Qt::endl;
    if (settings.database.isEmpty()) {
        err << QStringLiteral("未设置数据库名 ([database] name)") << Qt::endl;
        return 2;
    }
    // The desk's own account from the settings is replaced by the administrator's account; only
    // the server and database names are kept.
    settings.user = OptionValue(args, QStringLiteral("--admin"), QStringLiteral("root"));
    settings.password = ReadSecretLine(input, err, QStringLiteral("服务器管理员 %1 的密码: ").arg(settings.user));
    if (settings.password.isEmpty()) {
        err << QStringLiteral("密码不能为空.") << Qt::endl;
        return 2;
    }
    const QString dir = OptionValue(args, QStringLiteral("--migrations"), db::InstalledMigrationsDir());
    const db::MigrationRun run = db::ApplyMigrations(settings, dir, [&out](const QString& file) {
        out << QStringLiteral("执行 %1").arg(file) << Qt::endl;
    });
    if (!run.ok) {
        // With no failed file named, the error did not come from a migration file, so only the
        // error text is printed.
        if (run.failedFile.isEmpty()) {
            err << run.error << Qt::endl;
        } else {
            err << QStringLiteral("迁移 %1 失败, %2").arg(run.failedFile, run.error) << Qt::endl;
            err << QStringLiteral("%1 未记录为已执行, 其后的迁移未执行; 改正后再运行 tarnwell --migrate.")
                       .arg(run.failedFile)
                << Qt::endl;
        }
        return 1;
    }
    // When no migration was applied, the message reports the database as already up to date, with
    // the count of migrations run earlier.
    if (run.applied.isEmpty())
        out << QStringLiteral("数据库 %1 已是最新: %2 个迁移此前都已执行.").arg(settings.database).arg(run.skipped.size())
            << Qt::endl;
    else
        out << QStringLiteral("数据库 %1 执行了 %2 个迁移, 已记录在 tarnwell_migration; 此前已执行 %3 个.")
                   .arg(settings.database)
                   .arg(run.applied.size())
                   .arg(run.skipped.size())
            << Qt::endl;
    return 0;
}

}  // namespace

QString VersionText()
{
    return QStringLiteral(TARNWELL_VERSION);
}

QString HelpText()
{
    return QStringLiteral(
        "用法: tarnwell [--config 文件]\n"
        "      tarnwell --check-server [--config 文件]\n"
        "      tarnwell --migrate [--config 文件] [--admin 账号] [--migrations 文件夹]\n"
        "      tarnwell --hash-password [密码]\n"
        "      tarnwell --version | --help\n"
        "\n"
        "  --config 文件     从该文件读数据库设置, 不读 ~/.config/tarnwell/tarnwell.conf\n"
        "  --check-server    用本机的设置连接服务器, 逐行报告: 服务器能否连接、版本、gbk 字符集、\n"
        "                    数据库与固定表、主键、迁移、账号权限; 全部正常时退出码为 0\n"
        "  --migrate         以服务器管理员账号 (默认 root, 密码从终端或标准输入读一行) 按编号\n"
        "                    执行数据库尚未执行的迁移 (/usr/share/tarnwell/migrations/NNN-名称.sql),\n"
        "                    逐个记录在表 tarnwell_migration; 任何一步失败时退出码为 1\n"
        "  --hash-password   读入县级管理密码 (不回显), 打印 county_password_sha256= 一行\n"
        "  --version         打印版本\n"
        "\n"
        "设置的来源, 后者优先: /etc/tarnwell/tarnwell.conf; --config 文件, 否则 $TARNWELL_CONFIG,\n"
        "否则 ~/.config/tarnwell/tarnwell.conf; 环境变量 TARNWELL_DB_HOST, _HOSTS, _PORT, _NAME,\n"
        "_USER, _PASSWORD, _CHARSET.\n");
}

std::optional<int> RunCommandLine(const QStringList& args, QTextStream& out, QTextStream& err, FILE* input)
{
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << HelpText() << Qt::flush;
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        out << QStringLiteral("tarnwell %1").arg(VersionText()) << Qt::endl;
        return 0;
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--hash-password")); at >= 0)
        return HashVerb(args, at, out, err, input);
    if (args.contains(QStringLiteral("--check-server")))
        return CheckVerb(args, out);
    if (args.contains(QStringLiteral("--migrate")))
        return MigrateVerb(args, out, err, input);
    return std::nullopt;
}

}  // namespace app
