#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "db/ConnectionSettings.h"

using namespace db;

TEST(Config, IniFileThenEnvironmentLaterWinning)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.conf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[database]\nhost=10.0.0.5\nport=3307\nname=county\nuser=clerk\npassword=secret\nread_timeout=30\n"
            "[login]\ncounty_password_sha256=ABCDEF\n");
    f.close();

    const char* vars[] = {"TARNWELL_CONFIG", "TARNWELL_DB_HOST", "TARNWELL_DB_PORT", "TARNWELL_DB_NAME",
                          "TARNWELL_DB_USER", "TARNWELL_DB_PASSWORD", "TARNWELL_DB_CHARSET"};
    for (const char* v : vars)
        qunsetenv(v);

    ConnectionSettings s;
    ConfigSource src = LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), path}, s);
    EXPECT_TRUE(src.iniFound);
    EXPECT_EQ(s.host, QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(s.hostConfigured);
    EXPECT_EQ(s.port, 3307u);
    EXPECT_EQ(s.database, QStringLiteral("county"));
    EXPECT_EQ(s.user, QStringLiteral("clerk"));
    EXPECT_EQ(s.password, QStringLiteral("secret"));
    EXPECT_EQ(s.charset, QStringLiteral("gbk"));
    EXPECT_EQ(s.readTimeoutSeconds, 30u);
    EXPECT_EQ(s.countyPasswordSha256, QStringLiteral("abcdef"));

    // $TARNWELL_CONFIG is used without --config; the environment wins over the file.
    qputenv("TARNWELL_CONFIG", path.toUtf8());
    qputenv("TARNWELL_DB_PORT", "3399");
    qputenv("TARNWELL_DB_PASSWORD", "other");
    ConnectionSettings e;
    LoadConnectionSettings({QStringLiteral("tarnwell")}, e);
    EXPECT_EQ(e.user, QStringLiteral("clerk"));
    EXPECT_EQ(e.port, 3399u);
    EXPECT_EQ(e.password, QStringLiteral("other"));
    for (const char* v : vars)
        qunsetenv(v);

    // A cluster's nodes, tried in order; the first one stands for the host.
    QFile c(dir.filePath(QStringLiteral("c.conf")));
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("[database]\nhost=10.0.0.9\nhosts=127.0.0.1:3401, 127.0.0.1:3402,bad:x,node3\n");
    c.close();
    ConnectionSettings k;
    LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), c.fileName()}, k);
    EXPECT_EQ(k.Endpoints(), (QList<HostPort>{{QStringLiteral("127.0.0.1"), 3401}, {QStringLiteral("127.0.0.1"), 3402},
                                              {QStringLiteral("node3"), 0}}));
    EXPECT_EQ(k.host, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(k.hostConfigured);

    // No file at all: nothing but the defaults.
    ConnectionSettings none;
    src = LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), dir.filePath("missing")}, none);
    EXPECT_FALSE(src.iniFound);
    EXPECT_TRUE(none.host.isEmpty());
    EXPECT_FALSE(none.hostConfigured);
    EXPECT_EQ(none.port, 0u);
}

// The system-wide file is the floor: the user's file wins over it, key by key.
TEST(Config, SystemFileBeneathTheUsersFile)
{
    for (const char* v : {"TARNWELL_CONFIG", "TARNWELL_DB_HOST", "TARNWELL_DB_HOSTS", "TARNWELL_DB_PORT",
                          "TARNWELL_DB_NAME", "TARNWELL_DB_USER", "TARNWELL_DB_PASSWORD", "TARNWELL_DB_CHARSET"})
        qunsetenv(v);
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString system = write(QStringLiteral("system.conf"),
                                 "[database]\nhost=10.1.0.5\nport=3306\nname=county\nuser=desk\n"
                                 "[login]\ncounty_password_sha256=aa\n");
    const QString user = write(QStringLiteral("user.conf"), "[database]\nuser=clerk\npassword=secret\n");

    ConnectionSettings s;
    const ConfigSource src =
        LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), user}, s, system);
    EXPECT_TRUE(src.systemFound);
    EXPECT_TRUE(src.iniFound);
    EXPECT_EQ(s.host, QStringLiteral("10.1.0.5"));
    EXPECT_EQ(s.database, QStringLiteral("county"));
    EXPECT_EQ(s.user, QStringLiteral("clerk"));
    EXPECT_EQ(s.password, QStringLiteral("secret"));
    EXPECT_EQ(s.countyPasswordSha256, QStringLiteral("aa"));

    // Without a system file the user's file alone counts.
    ConnectionSettings alone;
    const ConfigSource none = LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), user},
                                                     alone, dir.filePath(QStringLiteral("missing.conf")));
    EXPECT_FALSE(none.systemFound);
    EXPECT_TRUE(alone.host.isEmpty());
}

// Saving the server settings keeps the file's other keys, keeps a stored password when none
// is typed, and leaves the file to its owner alone.
TEST(Config, SavedServerEntryIsPrivateAndKeepsTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new/tarnwell.conf"));
    QString error;
    ServerEntry entry{QStringLiteral("10.1.0.5"), 3307, QStringLiteral("county"), QStringLiteral("desk"),
                      QStringLiteral("p=w;#1")};
    ASSERT_TRUE(SaveServerEntry(path, entry, &error)) << error.toStdString();
    EXPECT_EQ(QFile::permissions(path) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n[login]\ncounty_password_sha256=bb\n");
    }
    entry.hosts = QStringLiteral("127.0.0.1:3401,127.0.0.1:3402");
    entry.password.clear();
    ASSERT_TRUE(SaveServerEntry(path, entry, &error)) << error.toStdString();
    EXPECT_EQ(QFile::permissions(path) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);

    ConnectionSettings s;
    LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), path}, s, QString());
    EXPECT_EQ(s.Endpoints(), (QList<HostPort>{{QStringLiteral("127.0.0.1"), 3401}, {QStringLiteral("127.0.0.1"), 3402}}));
    EXPECT_EQ(s.database, QStringLiteral("county"));
    EXPECT_EQ(s.password, QStringLiteral("p=w;#1"));
    EXPECT_EQ(s.countyPasswordSha256, QStringLiteral("bb"));

    // A file that cannot be written is said so.
    EXPECT_FALSE(SaveServerEntry(QStringLiteral("/proc/tarnwell.conf"), entry, &error));
    EXPECT_FALSE(error.isEmpty());
}

// What a person types into the file is what the program uses: commas and semicolons as they
// stand, backslashes and quotes in the written form the file's header gives; a value that
// cannot be read as written is refused with its file, line and key, and the setting keeps what
// the file beneath gave it. Whatever the dialog saves reads back unchanged.
TEST(Config, ValuesReadAsWrittenOrRefusedWithTheirLine)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system.conf"));
    const QString user = dir.filePath(QStringLiteral("user.conf"));
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write(system, "[database]\npassword=from-etc\n");
    qunsetenv("TARNWELL_DB_PASSWORD");
    qunsetenv("TARNWELL_CONFIG");
    struct Case {
        const char* line;     // as typed after "password="
        const char* read;     // what the program uses; nullptr: refused
    };
    const Case cases[] = {
        {"pa,ss", "pa,ss"},
        {"a;b", "a;b"},
        {"\"pa,ss\"", "pa,ss"},
        {"\"a\\\\b\"", "a\\b"},
        {"a\\\\b", "a\\b"},
        {"\"a\\\"b\"", "a\"b"},
        {"  sp ace  ", "sp ace"},
        {"\" sp ace \"", " sp ace "},
        {"\"x=y#z\"", "x=y#z"},
        {"密码,一", "密码,一"},
        {"a\\b", nullptr},
        {"a\"b", nullptr},
        {"\"open", nullptr},
        {"\"ab\"c", nullptr},
    };
    for (const Case& c : cases) {
        write(user, QByteArray("# a desk\n[database]\nuser=clerk\npassword=") + c.line + "\n");
        ConnectionSettings s;
        const ConfigSource src =
            LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), user}, s, system);
        if (c.read) {
            EXPECT_EQ(s.password, QString::fromUtf8(c.read)) << c.line;
            EXPECT_TRUE(src.errors.isEmpty()) << c.line;
        } else {
            EXPECT_EQ(s.password, QStringLiteral("from-etc")) << c.line;
            ASSERT_EQ(src.errors.size(), 1) << c.line;
            EXPECT_TRUE(src.errors.first().startsWith(QStringLiteral("%1 第 4 行, [database] password: ").arg(user)))
                << src.errors.first().toStdString();
        }
        EXPECT_EQ(s.user, QStringLiteral("clerk"));
    }

    // The dialog's file, for every one of these passwords and some more.
    const QString saved = dir.filePath(QStringLiteral("saved.conf"));
    for (const char* password : {"pa,ss", "a;b", "a\\b", "a\"b", "\\\"", " lead", "trail ", "x=y", "#1", ";2",
                                 "密码\\,\"", "a\\\\b"}) {
        QFile::remove(saved);
        ServerEntry entry{QStringLiteral("10.0.0.5"), 3306, QStringLiteral("county"), QStringLiteral("clerk"),
                          QString::fromUtf8(password)};
        QString error;
        ASSERT_TRUE(SaveServerEntry(saved, entry, &error)) << error.toStdString();
        ConnectionSettings s;
        const ConfigSource src =
            LoadConnectionSettings({QStringLiteral("tarnwell"), QStringLiteral("--config"), saved}, s, QString());
        EXPECT_EQ(s.password, QString::fromUtf8(password)) << password;
        EXPECT_TRUE(src.errors.isEmpty()) << password << ": " << src.errors.join(u'\n').toStdString();
    }
}
