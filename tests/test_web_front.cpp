// The web console's front door under attack, through real sockets: what an
// unauthenticated request may cost, silent and slow connections, password
// guessing from many addresses and through a proxy, and the admission checks
// (the rebinding check, the action body limit, the page's token).

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSslSocket>
#include <QTcpSocket>

#include "core/clock.h"
#include "core/onairlog.h"
#include "ui/vbtimer.h"
#include "support/fakestation.h"
#include "support/fixture.h"
#include "web/webconsole.h"
#include "web/webfront.h"
#include "web/weblogin.h"
#include "web/webpassword.h"

using namespace mirelva;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

// One request on a connection of its own, from the given loopback address;
// its answer whole (head and body), or what came before the connection closed.
class Client {
public:
    Client(quint16 port, const QByteArray &request, const QString &from = QStringLiteral("127.0.0.1"))
    {
        socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(request);
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { got += socket.readAll(); });
    }
    bool answered() const
    {
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = got.left(end).toLower();
        const qsizetype at = head.indexOf("content-length: ");
        const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
        return got.size() >= end + 4 + length;
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    QByteArray statusLine() const { return got.left(got.indexOf("\r\n")); }
    QByteArray body() const { return got.mid(got.indexOf("\r\n\r\n") + 4); }
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : got.left(got.indexOf("\r\n\r\n")).split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }

    QTcpSocket socket;
    QByteArray got;
};

QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &headers)
{
    return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
           + body;
}

// A self-signed certificate for 127.0.0.1 (P-256, valid for a century), made
// for this test alone.
const char kCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfjCCASWgAwIBAgIUT/ZpbZxUUbXb2hIin1yi6OzyQq4wCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIwODAwNDkzMloYDzIxMjYxMTE0\n"
    "MDA0OTMyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAARU//cCAm/Q/17kwpZWhr1JvMuBkaG0lyQavPYCYoF2h421fUBukrEj\n"
    "8Zw3Gpj1jyDta49g/D1opdFXsmhwa7eyo1MwUTAdBgNVHQ4EFgQUZiKsxlJ1y2Ot\n"
    "dpT6lkELnvtNJoYwHwYDVR0jBBgwFoAUZiKsxlJ1y2OtdpT6lkELnvtNJoYwDwYD\n"
    "VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiADJeWLDyioIorQkqt8FRa5\n"
    "5EEqNaB/rWIuu3b/L7QVoAIgfNNDm1H6ecTCsI204ZqHyN1vRu+Q6By+ek90p+qA\n"
    "ikA=\n"
    "-----END CERTIFICATE-----\n";
const char kKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQguv5A0gKW3eF5Cnjj\n"
    "2mwtWndYIaZ9/m5ZRz83RPMPBmmhRANCAARU//cCAm/Q/17kwpZWhr1JvMuBkaG0\n"
    "lyQavPYCYoF2h421fUBukrEj8Zw3Gpj1jyDta49g/D1opdFXsmhwa7ey\n"
    "-----END PRIVATE KEY-----\n";

QByteArray loginForm(const QString &password) { return "password=" + QUrl::toPercentEncoding(password); }

} // namespace

class TestWebFront : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<test::FakeStation> m_station;
    std::unique_ptr<WebConsole> m_console;
    QStringList m_log;
    quint16 m_port = 0;
    QByteArray m_own;   // Host and Origin of the console's own page

    void startConsole(const QStringList &proxies = {}, const QStringList &origins = {}, bool tls = false)
    {
        m_console.reset();
        m_settings = std::make_unique<test::TempSettings>();
        WebSettings s;
        if (tls) {
            m_settings->writeFile(QStringLiteral("cert.pem"), kCertificate);
            m_settings->writeFile(QStringLiteral("key.pem"), kKey);
            s.certificate = m_settings->path(QStringLiteral("cert.pem"));
            s.key = m_settings->path(QStringLiteral("key.pem"));
        }
        s.port = 0;
        s.passwordHash = WebPassword::hash(kPassword, 10);
        s.proxies = proxies;
        s.origins = origins;
        m_settings->writeFile(WebSettings::fileName(), "[SETTINGS]\r\nPASSWORD=" + s.passwordHash.toLatin1() + "\r\n");
        m_station = std::make_unique<test::FakeStation>();
        m_station->loaded = false;   // a station whose windows are still loading
        m_console = std::make_unique<WebConsole>(*m_station, s);
        QString why;
        QVERIFY2(m_console->start(&why), qPrintable(why));
        m_port = m_console->front()->port();
        m_own = "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\nOrigin: http://127.0.0.1:" + QByteArray::number(m_port)
                + "\r\n";
        m_log.clear();
    }

    // Logs in and returns the cookie header line and the page's token.
    std::pair<QByteArray, QByteArray> logIn()
    {
        Client login(m_port, post("/login", loginForm(kPassword), m_own));
        [&] { QTRY_VERIFY_WITH_TIMEOUT(login.answered(), 5000); }();
        const QByteArray cookie = "Cookie: " + login.header("Set-Cookie").split(';').first() + "\r\n";
        Client state(m_port, "GET /api/state HTTP/1.1\r\n" + m_own + cookie + "\r\n");
        [&] { QTRY_VERIFY_WITH_TIMEOUT(state.answered(), 5000); }();
        const QByteArray csrf =
            QJsonDocument::fromJson(state.body()).object().value(QStringLiteral("csrf")).toString().toLatin1();
        return {cookie, csrf};
    }

private slots:
    void initTestCase()
    {
        OnAirLog::setEchoToStderr(false);
        VbTimer::setDrivenByTestsForTests(true);
        connect(&OnAirLog::instance(), &OnAirLog::line, this, [this](const QString &l) { m_log << l.mid(24); });
    }
    void init() { Clock::setForTests(QDateTime(QDate(2026, 12, 7), QTime(20, 0, 0))); }
    void cleanup()
    {
        m_console.reset();
        m_station.reset();
        m_settings.reset();
    }

    // What a request may send before anyone has logged in, and what the
    // console's own page is: each refused before its body is read.
    void requestsAreBoundedAndAdmitted_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QStringList>("logged");
        const QByteArray big(QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://elsewhere.example\r\n"
                                        "Content-Length: 209715200\r\n\r\n"));
        QTest::newRow("200 MB without a session") << big << QByteArray("HTTP/1.1 413 Payload Too Large") << QStringList();
        QTest::newRow("one byte over the limit")
            << post("/login", QByteArray(WebConsole::kMaxBodyBytes + 1, 'x'), "Host: 127.0.0.1:PORT\r\n")
            << QByteArray("HTTP/1.1 413 Payload Too Large") << QStringList();
        QTest::newRow("a body of no stated length")
            << QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: chunked\r\n\r\n1000000\r\n")
            << QByteArray("HTTP/1.1 411 Length Required") << QStringList();
        QTest::newRow("a head that never ends")
            << "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(WebFront::kMaxHeadBytes, 'a')
            << QByteArray("HTTP/1.1 431 Request Header Fields Too Large") << QStringList();
        // A length no body could have, and one signed: neither is a length.
        QTest::newRow("a length of 19 digits")
            << QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 1000000000000000000\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QStringList();
        QTest::newRow("a signed length")
            << QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: +5\r\n\r\nabcde")
            << QByteArray("HTTP/1.1 400 Bad Request") << QStringList();
        // Two lengths: which one ends the body would be up to whoever reads
        // it next (request smuggling); the same one twice is one length.
        QTest::newRow("two different lengths")
            << QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 5\r\nContent-length: 50\r\n\r\nabcde")
            << QByteArray("HTTP/1.1 400 Bad Request") << QStringList();
        QTest::newRow("the same length twice")
            << "POST /login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\nContent-Length: "
                   + QByteArray::number(loginForm(kPassword).size()) + "\r\nContent-Length: "
                   + QByteArray::number(loginForm(kPassword).size()) + "\r\n\r\n" + loginForm(kPassword)
            << QByteArray("HTTP/1.1 303 See Other") << QStringList{"web: logged in from 127.0.0.1"};
        QTest::newRow("a DEL in a header")
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Pad: a\x7f\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request")
            << QStringList();
        QTest::newRow("a line ending in a lone CR")
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request")
            << QStringList();
        // A name of another site pointed at this machine (DNS rebinding): the
        // browser sends that name as Host and Origin alike.
        QTest::newRow("a foreign name as Host and Origin")
            << post("/login", loginForm(kPassword), "Host: rebind.example:PORT\r\nOrigin: http://rebind.example:PORT\r\n")
            << QByteArray("HTTP/1.1 403 Forbidden")
            << QStringList{"web: refused a /login request from another site (127.0.0.1)"};
        QTest::newRow("the console's own page")
            << post("/login", loginForm(kPassword), "Host: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\n")
            << QByteArray("HTTP/1.1 303 See Other") << QStringList{"web: logged in from 127.0.0.1"};
    }
    void requestsAreBoundedAndAdmitted()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QStringList, logged);
        startConsole();
        Client c(m_port, request.replace("PORT", QByteArray::number(m_port)));
        QTRY_VERIFY_WITH_TIMEOUT(c.answered(), 5000);
        QCOMPARE(c.statusLine(), status);
        if (logged.isEmpty())   // refused at the door: nothing more is read
            QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 5000);
        QCOMPARE(m_log, logged);
    }

    // 200 connections that never send a thing: at most kMaxConnections are
    // held, and every one is closed 10 s after it opened.
    void silentAndSlowConnectionsAreClosed()
    {
        startConsole();
        WebFront *front = m_console->front();
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        auto count = [&silent](QAbstractSocket::SocketState state) {
            return std::count_if(silent.begin(), silent.end(), [state](const auto &s) { return s->state() == state; });
        };
        auto open = [&count] { return count(QAbstractSocket::ConnectedState); };
        for (int i = 0; i < 200; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, m_port);
            // In tens, within the listening socket's backlog.
            if (i % 10 == 9)
                QTRY_VERIFY_WITH_TIMEOUT(count(QAbstractSocket::ConnectingState) == 0
                                             && open() == std::min(i + 1, WebFront::kMaxConnections),
                                         5000);
        }
        QCOMPARE(front->connectionCount(), WebFront::kMaxConnections);
        // One more that trickles its head a byte a second.
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, m_port);
        QTRY_VERIFY_WITH_TIMEOUT(slow.state() == QAbstractSocket::ConnectedState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(open(), qsizetype(WebFront::kMaxConnections - 1), 5000);
        for (int second = 1; second <= WebFront::kHeadSeconds; ++second) {
            slow.write("G");
            slow.flush();
            QTest::qWait(5);
            Clock::advanceForTests(1);
            front->sweep();
            QCOMPARE(front->connectionCount() > 0, second < WebFront::kHeadSeconds);
        }
        QTRY_COMPARE_WITH_TIMEOUT(open(), qsizetype(0), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(front->connectionCount(), 0);
    }

    // Through the proxies web.ini names, the client is the last address
    // before them; what a browser put in front of that is its own claim,
    // and a hop that is no address leaves the proxy as the client.
    void theClientIsTheLastHopBeforeTheNamedProxies_data()
    {
        QTest::addColumn<QByteArray>("forwarded");
        QTest::addColumn<QString>("logged");
        QTest::newRow("one hop") << QByteArray("203.0.113.5") << "web: logged in from 203.0.113.5 via 127.0.0.1";
        QTest::newRow("then the second proxy") << QByteArray("203.0.113.5, 192.0.2.9")
                                               << "web: logged in from 203.0.113.5 via 127.0.0.1";
        QTest::newRow("a claim before the client") << QByteArray("198.51.100.1,203.0.113.5")
                                                   << "web: logged in from 203.0.113.5 via 127.0.0.1";
        QTest::newRow("no address") << QByteArray("unknown, 192.0.2.9") << "web: logged in from 127.0.0.1";
        QTest::newRow("no header") << QByteArray() << "web: logged in from 127.0.0.1";
    }
    void theClientIsTheLastHopBeforeTheNamedProxies()
    {
        QFETCH(QByteArray, forwarded);
        QFETCH(QString, logged);
        startConsole({QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.9")});
        const QByteArray header = forwarded.isEmpty() ? QByteArray() : "X-Forwarded-For: " + forwarded + "\r\n";
        Client login(m_port, post("/login", loginForm(kPassword), m_own + header));
        QTRY_VERIFY_WITH_TIMEOUT(login.answered(), 5000);
        QCOMPARE(login.statusLine(), QByteArray("HTTP/1.1 303 See Other"));
        QCOMPARE(m_log.filter(QStringLiteral("logged in")), QStringList{logged});
    }

    // A session left unused for a day is over; used, it lasts.
    void aSessionEndsAfterADayUnused()
    {
        startConsole();
        const auto [cookie, csrf] = logIn();
        const auto state = [this, cookie = cookie] {
            Client c(m_port, "GET /api/state HTTP/1.1\r\n" + m_own + cookie + "\r\n");
            [&] { QTRY_VERIFY_WITH_TIMEOUT(c.answered(), 5000); }();
            return c.statusLine();
        };
        QCOMPARE(state(), QByteArray("HTTP/1.1 200 OK"));
        Clock::advanceForTests(WebConsole::kSessionIdleHours * 3600 - 1);
        QCOMPARE(state(), QByteArray("HTTP/1.1 200 OK"));
        Clock::advanceForTests(WebConsole::kSessionIdleHours * 3600);
        QVERIFY(state() != QByteArray("HTTP/1.1 200 OK"));
    }

    // A burst of whole requests, more than the connections the console
    // holds: every one is answered, by the console or with 503, none closed
    // unanswered, and the connections held stay within their limits.
    void aBurstBeyondTheLimitIsAnsweredEveryOne()
    {
        startConsole();
        std::vector<std::unique_ptr<Client>> burst;
        const int n = WebFront::kMaxConnections * 3;
        for (int i = 0; i < n; ++i)
            burst.push_back(std::make_unique<Client>(m_port, "GET /login HTTP/1.1\r\n" + m_own + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(burst.begin(), burst.end(), [](const auto &c) { return c->answered() || c->closed(); }),
                                 10000);
        qsizetype ok = 0, busy = 0;
        for (const auto &c : burst) {
            ok += c->statusLine() == "HTTP/1.1 200 OK";
            busy += c->statusLine() == "HTTP/1.1 503 Service Unavailable" && c->header("Retry-After") == "1";
        }
        QCOMPARE(ok + busy, qsizetype(n));
        QVERIFY(ok >= WebFront::kMaxConnections);
        QVERIFY(m_console->front()->connectionCount() <= WebFront::kMaxConnections + WebFront::kMostRefused);
    }

    // A body has its own 10 s from the end of its head, however late the
    // head came: trickled a byte a second, it is let go on the tenth.
    void aTrickledBodyIsClosedTenSecondsAfterItsHead()
    {
        startConsole();
        WebFront *front = m_console->front();
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, m_port);
        QTRY_VERIFY_WITH_TIMEOUT(front->connectionCount() == 1, 5000);
        const auto second = [front] {
            QTest::qWait(5);
            Clock::advanceForTests(1);
            front->sweep();
        };
        for (int quiet = 0; quiet < WebFront::kHeadSeconds / 2; ++quiet)
            second();
        slow.write("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n");
        slow.flush();
        for (int s = 1; s <= WebFront::kBodySeconds; ++s) {
            slow.write("x");
            slow.flush();
            second();
            QCOMPARE(front->connectionCount() > 0, s < WebFront::kBodySeconds);
        }
        QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // The checks run on workers, two at a time: while they run, the page
    // and the program's timers go on.
    void passwordChecksLeaveTheThreadFree()
    {
        startConsole();
        QSemaphore held;
        QAtomicInt started = 0;
        m_console->passwordChecks()->setVerifierForTests([&held, &started](const QString &, const QString &) {
            ++started;
            held.acquire();
            return false;
        });
        std::vector<std::unique_ptr<Client>> guesses;
        for (int i = 0; i < 3; ++i)
            guesses.push_back(std::make_unique<Client>(m_port, post("/login", loginForm(QStringLiteral("guess")), m_own),
                                                       QStringLiteral("127.0.0.%1").arg(10 + i)));
        QTRY_COMPARE_WITH_TIMEOUT(started.loadRelaxed(), 2, 5000);
        QCOMPARE(m_console->passwordChecks()->running(), 2);
        QCOMPARE(m_console->passwordChecks()->waiting(), 1);
        bool ticked = false;
        QTimer::singleShot(0, this, [&ticked] { ticked = true; });
        Client page(m_port, "GET /login HTTP/1.1\r\n" + m_own + "\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(page.answered(), 5000);
        QCOMPARE(page.statusLine(), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(ticked);
        QCOMPARE(started.loadRelaxed(), 2);
        held.release(3);
        for (auto &g : guesses)
            QTRY_COMPARE_WITH_TIMEOUT(g->statusLine(), QByteArray("HTTP/1.1 401 Unauthorized"), 5000);
    }

    // Twenty addresses guess, twice each at once; the operator, typing the
    // right password meanwhile, gets in at once. Straight, and through a
    // reverse proxy that web.ini names (its X-Forwarded-For counts); a
    // proxy it does not name is one address for everybody.
    void theRightPasswordGetsInDuringGuessing_data()
    {
        QTest::addColumn<bool>("viaProxy");
        QTest::addColumn<bool>("proxyNamed");
        QTest::addColumn<bool>("operatorAtOnce");
        QTest::addColumn<QByteArray>("innerProxy");   // a second named proxy between, added last by ours
        QTest::newRow("twenty addresses") << false << false << true << QByteArray();
        QTest::newRow("through a named proxy") << true << true << true << QByteArray();
        QTest::newRow("through two named proxies") << true << true << true << QByteArray(", 192.0.2.9");
        QTest::newRow("through a proxy not named") << true << false << false << QByteArray();
    }
    void theRightPasswordGetsInDuringGuessing()
    {
        QFETCH(bool, viaProxy);
        QFETCH(bool, proxyNamed);
        QFETCH(bool, operatorAtOnce);
        QFETCH(QByteArray, innerProxy);
        startConsole(proxyNamed ? QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.9")} : QStringList());
        auto guesser = [&](int n) {
            return viaProxy ? std::pair{QStringLiteral("127.0.0.1"), "X-Forwarded-For: 203.0.113." + QByteArray::number(n) + innerProxy + "\r\n"}
                            : std::pair{QStringLiteral("127.0.0.%1").arg(10 + n), QByteArray()};
        };
        std::vector<std::unique_ptr<Client>> guesses;
        for (int round = 0; round < 2; ++round)
            for (int n = 0; n < 20; ++n) {
                const auto [from, forwarded] = guesser(n);
                guesses.push_back(std::make_unique<Client>(
                    m_port, post("/login", loginForm(QStringLiteral("guess %1").arg(n)), m_own + forwarded), from));
            }
        WebLogin *checks = m_console->passwordChecks();
        // Each address's first guess is checked and refused; its second waits.
        QTRY_COMPARE_WITH_TIMEOUT(std::count_if(guesses.begin(), guesses.end(), [](const auto &g) { return g->answered(); }),
                                  qsizetype(viaProxy && !proxyNamed ? 36 : 20), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(checks->running(), 0, 5000);
        const int waitingBefore = checks->waiting();
        const auto [from, forwarded] = viaProxy ? std::pair{QStringLiteral("127.0.0.1"), "X-Forwarded-For: 198.51.100.7" + innerProxy + "\r\n"}
                                                : std::pair{QStringLiteral("127.0.0.99"), QByteArray()};
        Client op(m_port, post("/login", loginForm(kPassword), m_own + forwarded), from);
        if (operatorAtOnce) {
            QTRY_VERIFY_WITH_TIMEOUT(op.answered(), 5000);
            QCOMPARE(op.statusLine(), QByteArray("HTTP/1.1 303 See Other"));
            QCOMPARE(checks->waiting(), waitingBefore);   // the guessers still wait
            QCOMPARE(m_log.filter(QStringLiteral("logged in")),
                     QStringList{viaProxy ? "web: logged in from 198.51.100.7 via 127.0.0.1" : "web: logged in from 127.0.0.99"});
        } else {
            // Behind one address with everybody, the operator waits in turn:
            // four attempts of one address may wait, the rest are told to
            // come back later.
            QTRY_VERIFY_WITH_TIMEOUT(op.answered(), 5000);
            QCOMPARE(op.statusLine(), QByteArray("HTTP/1.1 429 Too Many Requests"));
            return;
        }
        // The minute's wrong passwords: five lines, then one with the rest.
        for (int s = 0; s < 61; ++s) {
            Clock::advanceForTests(1);
            checks->tick();
            QTest::qWait(1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(checks->running() + checks->waiting(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(std::count_if(guesses.begin(), guesses.end(),
                                                [](const auto &g) { return g->statusLine() == "HTTP/1.1 401 Unauthorized"; }),
                                  qsizetype(40), 5000);
        const QStringList wrong = m_log.filter(QStringLiteral("wrong password"));
        QCOMPARE(wrong.size(), 6);
        const QString firstFrom = viaProxy ? QStringLiteral("web: wrong password from 203.0.113.")
                                           : QStringLiteral("web: wrong password from 127.0.0.");
        for (int i = 0; i < 5; ++i)
            QVERIFY2(wrong[i].startsWith(firstFrom), qPrintable(wrong[i]));
        QVERIFY2(wrong[5].startsWith(QStringLiteral("web: 35 more wrong passwords in the minute, from 20 addresses (")),
                 qPrintable(wrong[5]));
    }

    // Guessers that fill every connection with waiting attempts do not keep
    // the operator out: the attempt from the address with the most wrong
    // passwords is told to come back later, and its connection gives way.
    void waitingGuessesGiveWayToANewConnection()
    {
        startConsole();
        WebLogin *checks = m_console->passwordChecks();
        std::vector<std::unique_ptr<Client>> guesses;
        auto guess = [&](int n) {
            guesses.push_back(std::make_unique<Client>(m_port, post("/login", loginForm(QStringLiteral("guess")), m_own),
                                                       QStringLiteral("127.0.0.%1").arg(10 + n)));
        };
        for (int n = 0; n < 16; ++n)
            guess(n);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(guesses.begin(), guesses.end(), [](const auto &g) { return g->answered(); }), 5000);
        for (int round = 0; round < WebLogin::kWaitingPerAddress; ++round)
            for (int n = 0; n < 16; ++n)
                guess(n);
        QTRY_COMPARE_WITH_TIMEOUT(checks->waiting(), WebLogin::kWaiting, 5000);
        QCOMPARE(m_console->front()->connectionCount(), WebFront::kMaxConnections);
        Client op(m_port, post("/login", loginForm(kPassword), m_own), QStringLiteral("127.0.0.99"));
        QTRY_VERIFY_WITH_TIMEOUT(op.answered(), 5000);
        QCOMPARE(op.statusLine(), QByteArray("HTTP/1.1 303 See Other"));
        QTRY_COMPARE_WITH_TIMEOUT(std::count_if(guesses.begin(), guesses.end(),
                                                [](const auto &g) { return g->statusLine() == "HTTP/1.1 429 Too Many Requests"; }),
                                  qsizetype(1), 5000);
        QCOMPARE(checks->waiting(), WebLogin::kWaiting - 1);
    }

    // An action needs the session's own token, every byte of it, and a body
    // within the action's limit even with a session.
    void actionsNeedTheWholeTokenAndASmallBody_data()
    {
        QTest::addColumn<int>("tokenChange");   // -1: none; else the byte changed
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("the token") << -1 << 0 << QByteArray("HTTP/1.1 400 Bad Request")
                                   << QByteArray("{\"error\":\"The station is still loading.\"}");
        QTest::newRow("its first byte changed") << 0 << 0 << QByteArray("HTTP/1.1 403 Forbidden")
                                                << QByteArray("{\"error\":\"refused\"}");
        QTest::newRow("its last byte changed") << 42 << 0 << QByteArray("HTTP/1.1 403 Forbidden")
                                               << QByteArray("{\"error\":\"refused\"}");
        QTest::newRow("a body over the action's limit")
            << -1 << WebConsole::kMaxBodyBytes + 1 << QByteArray("HTTP/1.1 413 Payload Too Large")
            << QByteArray("{\"error\":\"too long\"}");
    }
    void actionsNeedTheWholeTokenAndASmallBody()
    {
        QFETCH(int, tokenChange);
        QFETCH(int, bodyBytes);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        startConsole();
        auto [cookie, csrf] = logIn();
        QCOMPARE(csrf.size(), 43);
        if (tokenChange >= 0)
            csrf[tokenChange] = csrf[tokenChange] == 'A' ? 'B' : 'A';
        QByteArray action = "{\"action\":\"time\"}";
        if (bodyBytes > 0)
            action += QByteArray(bodyBytes - action.size(), ' ');
        Client c(m_port, post("/api/action", action, m_own + cookie + "X-CSRF-Token: " + csrf + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(c.answered(), 5000);
        QCOMPARE(c.statusLine(), status);
        QCOMPARE(c.body(), body);
    }

    // Over TLS the same door: a page is served once the handshake is done,
    // and a connection that never starts its handshake is closed at 10 s.
    void tlsConnectionsAreServedAndBounded()
    {
        startConsole({}, {}, true);
        QSslSocket browser;
        browser.setPeerVerifyMode(QSslSocket::VerifyNone);
        QByteArray got;
        connect(&browser, &QSslSocket::readyRead, this, [&] { got += browser.readAll(); });
        browser.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        QTRY_VERIFY_WITH_TIMEOUT(browser.isEncrypted(), 5000);
        browser.write("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.contains("</html>"), 5000);
        QVERIFY(got.startsWith("HTTP/1.1 200 OK\r\n"));
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, m_port);
        QTRY_COMPARE_WITH_TIMEOUT(m_console->front()->connectionCount(), 2, 5000);
        Clock::advanceForTests(WebFront::kHeadSeconds);
        m_console->front()->sweep();
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(m_console->front()->connectionCount(), 0);
    }

    // The policy headers name the console's own address and the origins
    // web.ini lists, whatever Host a request says.
    void policyHeadersComeFromTheSettings()
    {
        startConsole({}, {QStringLiteral("https://shack.example.org")});
        Client c(m_port, "GET /login HTTP/1.1\r\nHost: evil.example\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(c.answered(), 5000);
        const QByteArray own = "127.0.0.1:" + QByteArray::number(m_port);
        QCOMPARE(c.header("Content-Security-Policy"),
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; form-action 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'; connect-src 'self' ws://"
                     + own + " wss://" + own + " wss://shack.example.org");
    }
};

QTEST_MAIN(TestWebFront)
#include "test_web_front.moc"
