#include "support/FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "db/Session.h"
#include "support/TestDatabase.h"

namespace testsupport {

namespace {

enum Kind { kCutBefore, kCutAnswer, kDelayAnswer, kHoldAnswer };

constexpr quint32 kClientCompress = 0x20;
constexpr quint32 kClientSsl = 0x800;
constexpr char kComQuery = 0x03;

quint32 Le(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint32(quint8(b.at(at + i))) << (8 * i);
    return v;
}

void Fail(const char* what)
{
    fprintf(stderr, "fault proxy: %s\n", what);
    std::abort();
}

bool SendAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct FaultProxy::Rule {
    Matcher match;
    int kind = kCutBefore;
    qint64 amount = 0;  // bytes kept, or milliseconds of delay
    int skip = 0;       // matching statements to let through first
};

// One client connection and its connection to the server, with what the proxy knows of the
// protocol's state on it.
struct FaultProxy::Link {
    int client = -1;
    int server = -1;
    // Until the server's OK ends the login, packets are plain; after it they are compressed
    // when both sides asked for it.
    bool loggedIn = false;
    bool opaque = false;  // TLS or something unreadable: passed on untouched
    quint32 serverCaps = 0;
    quint32 clientCaps = 0;
    bool compressed = false;
    QByteArray fromClient;   // bytes not yet passed on: an incomplete frame
    QByteArray fromServer;   // during the login only, to read its packets
    QByteArray inner;        // the client's packets, decompressed, not yet read
    qint64 packetLeft = 0;   // bytes of the packet being read still to come
    bool lastPacket = true;  // the packet being read ends its command
    QByteArray command;      // the command read so far
    QByteArray heldFrames;   // the frames of an incomplete command, held back
    // The fault under way on this link: its answer is cut after `keep` bytes, or held back
    // until `releaseAt`.
    int pending = -1;
    qint64 keep = 0;
    qint64 releaseAt = 0;
    QByteArray held;
};

FaultProxy::Matcher FaultProxy::StartsWith(const QString& prefix)
{
    const QByteArray want = prefix.toLatin1().toUpper();
    return [want](const QByteArray& statement) {
        qsizetype at = 0;
        while (at < statement.size() && (statement.at(at) == ' ' || statement.at(at) == '\t' ||
                                         statement.at(at) == '\r' || statement.at(at) == '\n'))
            ++at;
        return statement.mid(at, want.size()).toUpper() == want;
    };
}

FaultProxy::FaultProxy() : FaultProxy(TestDatabase()) {}

FaultProxy::FaultProxy(const db::ConnectionSettings& server) : m_server(server)
{
    if (::pipe(m_wake) != 0)
        Fail("pipe");
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listener, 64) != 0)
        Fail("cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    m_stop = true;
    const char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
    m_acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads)
        t.join();
    CloseHeld();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

db::ConnectionSettings FaultProxy::Settings() const
{
    db::ConnectionSettings s = m_server;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_port;
    s.hosts.clear();
    return s;
}

void FaultProxy::Arm(const Matcher& match, int kind, qint64 amount, int skip)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back(Rule{match, kind, amount, skip});
}

void FaultProxy::CutBefore(const Matcher& match, int skip)
{
    Arm(match, kCutBefore, 0, skip);
}

void FaultProxy::LoseAnswerTo(const Matcher& match, int skip)
{
    Arm(match, kCutAnswer, 0, skip);
}

void FaultProxy::CutAnswerTo(const Matcher& match, qint64 keepBytes, int skip)
{
    Arm(match, kCutAnswer, keepBytes, skip);
}

void FaultProxy::DelayAnswerTo(const Matcher& match, int delayMs, int skip)
{
    Arm(match, kDelayAnswer, delayMs, skip);
}

void FaultProxy::HoldAnswerTo(const Matcher& match, int skip)
{
    Arm(match, kHoldAnswer, 0, skip);
}

void FaultProxy::CloseHeld()
{
    std::lock_guard lock(m_mutex);
    for (int fd : m_heldServers)
        ::close(fd);
    m_heldServers.clear();
    // Links whose client still waits: the server sees its connection end; the client goes on
    // waiting, as it would behind a pulled cable.
    for (int fd : m_holding)
        ::shutdown(fd, SHUT_RDWR);
}

int FaultProxy::Fired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

int FaultProxy::Armed() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_rules.size());
}

void FaultProxy::Disarm()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

QList<QByteArray> FaultProxy::Statements() const
{
    std::lock_guard lock(m_mutex);
    return m_statements;
}

void FaultProxy::ClearStatements()
{
    std::lock_guard lock(m_mutex);
    m_statements.clear();
}

bool FaultProxy::TakeFault(const QByteArray& statement, Rule* fired)
{
    std::lock_guard lock(m_mutex);
    m_statements << statement;
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->match(statement))
            continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        *fired = *it;
        m_rules.erase(it);
        ++m_fired;
        m_refuseLeft = m_refuseAfterFault.exchange(0);
        return true;
    }
    return false;
}

void FaultProxy::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (m_stop)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        if (m_refusing || m_refuseLeft > 0) {
            if (!m_refusing)
                --m_refuseLeft;
            ::close(client);
            continue;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<quint16>(m_server.port));
        ::inet_pton(AF_INET, m_server.host.toLatin1().constData(), &addr.sin_addr);
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(server);
            ::close(client);
            continue;
        }
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = server;
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back([this, link] { Serve(link); });
    }
}

namespace {

// Reads the plain packets of the login that have arrived whole: the server's greeting tells
// its capabilities, the client's first answer its own, and the server's OK ends the login.
void ReadLoginPacket(FaultProxy::Link& link, const QByteArray& packet, bool fromServer)
{
    if (packet.isEmpty())
        return;
    if (fromServer) {
        const char first = packet.at(0);
        if (first == 0x0a && link.serverCaps == 0) {
            const qsizetype end = packet.indexOf('\0', 1);  // after the server's version
            if (end > 0 && end + 1 + 4 + 8 + 1 + 2 <= packet.size())
                link.serverCaps = Le(packet, end + 1 + 4 + 8 + 1, 2);
        } else if (first == 0x00 && link.clientCaps != 0) {
            link.loggedIn = true;
            link.compressed = (link.serverCaps & link.clientCaps & kClientCompress) != 0;
        }
    } else if (link.clientCaps == 0 && packet.size() >= 4) {
        link.clientCaps = Le(packet, 0, 4);
        if (link.clientCaps & kClientSsl)
            link.opaque = true;
    }
}

// Splits complete plain packets (4-byte header) off the front of `buffer`.
QList<QByteArray> TakePlainPackets(QByteArray& buffer)
{
    QList<QByteArray> packets;
    while (buffer.size() >= 4) {
        const qsizetype len = Le(buffer, 0, 3);
        if (buffer.size() < 4 + len)
            break;
        packets << buffer.mid(4, len);
        buffer.remove(0, 4 + len);
    }
    return packets;
}

// Splits the next complete frame off the front of `buffer`: a plain packet (4-byte header)
// or a compressed frame (7-byte header). Empty while the frame is incomplete.
QByteArray TakeFrame(QByteArray& buffer, bool compressed)
{
    const qsizetype header = compressed ? 7 : 4;
    if (buffer.size() < header)
        return QByteArray();
    const qsizetype size = header + Le(buffer, 0, 3);
    if (buffer.size() < size)
        return QByteArray();
    QByteArray frame = buffer.left(size);
    buffer.remove(0, size);
    return frame;
}

// The packets a compressed frame carries, inflated.
QByteArray Inflate(const QByteArray& frame)
{
    const uLongf inflated = Le(frame, 4, 3);
    QByteArray payload = frame.mid(7);
    if (inflated == 0)
        return payload;  // sent as it was: too short to be worth compressing
    QByteArray out(static_cast<qsizetype>(inflated), Qt::Uninitialized);
    uLongf size = inflated;
    if (::uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(payload.constData()),
                     static_cast<uLong>(payload.size())) != Z_OK)
        Fail("cannot inflate a compressed frame");
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// Reads the client's packets from `link.inner`; returns the statements of the COM_QUERY
// commands completed by them. A command may span several packets (each of 16 MiB less one
// but the last) and several compressed frames.
QList<QByteArray> TakeStatements(FaultProxy::Link& link)
{
    constexpr qsizetype kMaxPacket = 0xffffff;
    QList<QByteArray> statements;
    for (;;) {
        if (link.packetLeft > 0) {
            const qsizetype take = qMin<qsizetype>(link.packetLeft, link.inner.size());
            link.command += link.inner.left(take);
            link.inner.remove(0, take);
            link.packetLeft -= take;
            if (link.packetLeft > 0)
                break;
        } else {
            if (link.inner.size() < 4)
                break;
            link.packetLeft = Le(link.inner, 0, 3);
            link.lastPacket = link.packetLeft < kMaxPacket;
            link.inner.remove(0, 4);
            if (link.packetLeft > 0)
                continue;
        }
        if (link.lastPacket) {
            if (!link.command.isEmpty() && link.command.at(0) == kComQuery)
                statements << link.command.mid(1);
            link.command.clear();
        }
    }
    return statements;
}

}  // namespace

bool FaultProxy::PassClientFrames(Link& link)
{
    for (;;) {
        if (link.opaque) {
            const QByteArray all = std::exchange(link.fromClient, QByteArray());
            return SendAll(link.server, all.constData(), all.size());
        }
        const QByteArray frame = TakeFrame(link.fromClient, link.loggedIn && link.compressed);
        if (frame.isEmpty())
            return true;
        if (!link.loggedIn) {
            ReadLoginPacket(link, frame.mid(4), false);
            if (!SendAll(link.server, frame.constData(), frame.size()))
                return false;
            continue;
        }
        link.inner += link.compressed ? Inflate(frame) : frame;
        link.heldFrames += frame;
        Rule fault;
        bool fires = false;
        for (const QByteArray& statement : TakeStatements(link)) {
            if (!fires)
                fires = TakeFault(statement, &fault);
        }
        // A command goes on only once it is whole, so that a fault can see all of it.
        if (link.packetLeft > 0 || !link.inner.isEmpty() || !link.command.isEmpty())
            continue;
        if (fires && fault.kind == kCutBefore)
            return false;
        const QByteArray frames = std::exchange(link.heldFrames, QByteArray());
        if (!SendAll(link.server, frames.constData(), frames.size()))
            return false;
        if (fires) {
            if (fault.kind == kHoldAnswer) {
                std::lock_guard lock(m_mutex);
                m_holding.push_back(link.server);
            }
            link.pending = fault.kind;
            link.keep = fault.amount;
            link.releaseAt = NowMs() + fault.amount;
        }
    }
}

void FaultProxy::Serve(const std::shared_ptr<Link>& shared)
{
    Link& link = *shared;
    char buffer[65536];
    bool open = true;
    bool serverGone = false;
    while (open && !m_stop) {
        int timeout = -1;
        if (link.pending == kDelayAnswer)
            timeout = static_cast<int>(qMax<qint64>(0, link.releaseAt - NowMs()));
        // A held link whose server side has closed is watched on the client's side alone.
        pollfd fds[3] = {{link.client, POLLIN, 0}, {serverGone ? -1 : link.server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0)
            continue;
        if (m_stop)
            break;
        if (link.pending == kDelayAnswer && NowMs() >= link.releaseAt) {
            open = SendAll(link.client, link.held.constData(), link.held.size());
            link.held.clear();
            link.pending = -1;
        }
        // The server's side first, so that the end of the login is known before the client
        // can send its first command.
        if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(link.server, buffer, sizeof buffer, 0);
            if (n <= 0 && link.pending == kHoldAnswer) {
                serverGone = true;  // nothing of it reaches the client, not even the close
            } else if (n <= 0) {
                open = false;
            } else if (link.pending == kCutAnswer) {
                const qint64 pass = qMin<qint64>(n, link.keep);
                SendAll(link.client, buffer, pass);
                link.keep -= pass;
                if (link.keep == 0)
                    open = false;  // the rest of the answer is lost with the connection
            } else if (link.pending == kDelayAnswer) {
                link.held.append(buffer, n);
            } else if (link.pending == kHoldAnswer) {
                // Never passed on: the client waits until its read_timeout.
            } else {
                if (!link.loggedIn && !link.opaque) {
                    link.fromServer.append(buffer, n);
                    for (const QByteArray& packet : TakePlainPackets(link.fromServer))
                        ReadLoginPacket(link, packet, true);
                }
                open = SendAll(link.client, buffer, n);
            }
        }
        if (open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(link.client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
            } else {
                link.fromClient.append(buffer, n);
                open = PassClientFrames(link);
            }
        }
    }
    ::close(link.client);
    if (link.pending == kHoldAnswer) {
        std::lock_guard lock(m_mutex);
        std::erase(m_holding, link.server);
    }
    if (link.pending == kHoldAnswer && !m_stop && !serverGone) {
        // The client gave up; the server's side stays as a dead desk leaves it.
        std::lock_guard lock(m_mutex);
        m_heldServers.push_back(link.server);
    } else {
        ::close(link.server);
    }
}

const std::vector<CommitBreak>& CommitBreaks()
{
    static const std::vector<CommitBreak> breaks = {{"cut before COMMIT", false, false},
                                                    {"COMMIT answer lost", true, false},
                                                    {"answer lost, server gone", true, true}};
    return breaks;
}

void Arm(FaultProxy& proxy, const CommitBreak& how, platform::ScriptedPrompter& prompts)
{
    proxy.ResetRefusals();
    if (how.answerLost)
        proxy.LoseCommitAnswer();
    else
        proxy.CutBeforeCommit();
    if (how.serverGone) {
        proxy.RefuseAfterNextFault();
        prompts.AnswerNo();
    }
}

::testing::AssertionResult RetryThenMessage(const QStringList& prompts, const QString& head,
                                            const QString& tail)
{
    if (prompts.size() == 2 && prompts.at(0) == db::ConnectRetryText() && prompts.at(1).startsWith(head) &&
        prompts.at(1).endsWith(tail))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << prompts.join(u'|').toStdString();
}

ProxiedSettings::ProxiedSettings(const FaultProxy& proxy)
{
    RouteSessionsThrough(QStringLiteral("127.0.0.1"), proxy.Port());
}

ProxiedSettings::~ProxiedSettings()
{
    RouteSessionsThrough(QString(), 0);
}

}  // namespace testsupport
