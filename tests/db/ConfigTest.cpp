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
