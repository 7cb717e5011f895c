// The update check over real sockets: a loopback HTTP server in this process answers the network
// code, and ravelin-cli check-update runs against it.

#include "platform/DebugOutput.h"
#include "tests/TempFile.h"
#include "update/net/UpdateCheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

// Under the leak checker, a request that Qt ends on a looping or refused redirect can leave Qt
// Network's own bookkeeping (the HTTP thread's channels, the redirect's URLs) alive at exit, with
// nothing of ours holding it. The same list as the ravelin-cli runs below get through LSAN_OPTIONS.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6Network.so\nleak:libQt6Core.so\n"; }

namespace {
// Builds a complete HTTP/1.1 reply whose Content-Length is the body's byte count, so a 20-byte
// body gives "Content-Length: 20". Connection: close tells the client that the server hangs up
// after this one reply.
QByteArray HttpResponse(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Answers every request with one fixed response (or what answer makes of the request), or, when silent,
// never answers.
class TTestServer {
public:
    // Wraps the fixed response in a lambda that ignores the request, so both constructors share
    // the one path below.
    explicit TTestServer(QByteArray response, bool silent = false)
        : TTestServer([response](const QByteArray&) { return response; }, silent) {}
    explicit TTestServer(std::function<QByteArray(const QByteArray& request)> answer, bool silent = false)
        : FAnswer(std::move(answer)), FSilent(silent) {
        // Port 0 lets the system pick a free port, which Base() reads back through serverPort(). A
        // failed listen is recorded as a test failure, but construction goes on.
        EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, since one newConnection signal can stand for
            // several, as happens when a redirect chain reconnects.
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                // Parenting each socket to the server ties its lifetime to this object, so the
                // sockets go away with the server when a test's scope ends.
                socket->setParent(&FServer);
                // Each connection answers once its own request is complete.
                auto own = std::make_shared<QByteArray>();
                // The buffer is shared only with this connection's lambda, so each connection's
                // request is judged on its own bytes. Requests from different hops of a redirect
                // chain are never mixed.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, own] {
                    const QByteArray data = socket->readAll();
                    // FRequest gathers the bytes of every connection back to back, so tests only
                    // check how it starts or search it.
                    FRequest += data;
                    *own += data;
                    // A request counts as complete once the blank line ending its headers arrives,
                    // because a GET has no body to wait for. A silent server still records the
                    // request but never replies, which lets the timeout and destruction tests see
                    // that the request arrived.
                    if (FSilent || !own->contains("\r\n\r\n")) return;
                    socket->write(FAnswer(*own));
                    // Hanging up after the write matches the Connection: close header, and it
                    // marks the end of a body that was sent without a Content-Length.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    [[nodiscard]] QUrl Base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort())); }
    [[nodiscard]] const QByteArray& Request() const { return FRequest; }

private:
    QTcpServer FServer;
    std::function<QByteArray(const QByteArray&)> FAnswer;
    bool FSilent;
    QByteArray FRequest;
};

// Sends a head and then whatever next() gives, piece by piece as the client takes it, until next() gives
// nothing; counts what it managed to send.
class TStreamServer {
public:
    TStreamServer(QByteArray head, std::function<QByteArray()> next) : FHead(std::move(head)), FNext(std::move(next)) {
        EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                socket->setParent(&FServer);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    FRequest += socket->readAll();
                    // FStarted is shared by all connections, so the head goes out only once per
                    // server, and only the first complete request starts a stream.
                    if (FStarted || !FRequest.contains("\r\n\r\n")) return;
                    FStarted = true;
                    socket->write(FHead);
                    Feed(socket);
                });
                // bytesWritten fires as the socket's buffer drains, and Feed then queues the next
                // piece. The server therefore sends only as fast as the client takes the data.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { Feed(socket); });
                // FClosed is set when the connection ends, whether the client hung up or Feed's
                // own disconnect completed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { FClosed = true; });
            }
        });
    }
    [[nodiscard]] QUrl Base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort())); }
    [[nodiscard]] qint64 Sent() const { return FSent; }
    [[nodiscard]] bool Closed() const { return FClosed; }

private:
    void Feed(QTcpSocket* socket) {
        // Feed queues a piece only while connected and only when nothing is still waiting to be
        // written, so at most one piece is in flight. Once the generator has ended it is never
        // called again.
        if (FEnded || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0) return;
        const QByteArray piece = FNext();
        // An empty piece is the generator's end signal; disconnectFromHost lets the bytes already
        // queued flush before the connection closes.
        if (piece.isEmpty()) {
            FEnded = true;
            socket->disconnectFromHost();
            return;
        }
        // This counts bytes accepted into the socket's buffer, not bytes the client has read.
        FSent += socket->write(piece);
    }

    QTcpServer FServer;
    QByteArray FHead;
    std::function<QByteArray()> FNext;
    QByteArray FRequest;
    bool FStarted = false;
    bool FEnded = false;
    bool FClosed = false;
    qint64 FSent = 0;
};

// Runs the event loop until done is set, for at most limit.
template <typename F> void SpinUntil(F done, std::chrono::milliseconds limit = 10s) {
    // The 5 ms poll lets done be any condition at all, not just a signal. The single-shot timer
    // bounds the wait and returns quietly, so callers must assert the condition themselves
    // afterwards.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // If done already holds, the loop is never entered.
    if (!done()) loop.exec();
}

struct TAnswer {
    // A count rather than a flag, so tests can tell "never answered" (0) apart from "answered
    // twice" (2).
    int Calls = 0;
    bool Result = false;
    TFileVersion Version;
};

// Runs one GetQVUpdateInternetFile against base and waits up to SpinUntil's 10 s default for the
// callback. The result lives in a shared_ptr co-owned by the callback, so the callback never
// writes into a stack frame that has already gone.
TAnswer Fetch(const QUrl& base, const std::string& appName, std::chrono::milliseconds timeLimit = 5s) {
    TUpdateCheck check;
    EXPECT_TRUE(check.SetBaseUrl(base));
    check.SetTimeLimit(timeLimit);
    auto answer = std::make_shared<TAnswer>();
    check.GetQVUpdateInternetFile(appName, [answer](bool found, const TFileVersion& version) {
        ++answer->Calls;
        answer->Result = found;
        answer->Version = version;
    });
    // The callback must arrive later through the event loop, never synchronously from inside
    // GetQVUpdateInternetFile.
    EXPECT_EQ(answer->Calls, 0) << "answered from inside the call";
    SpinUntil([&] { return answer->Calls > 0; });
    return *answer;
}

// Reads the built ravelin-cli's own version record, so the version cases can be built relative to
// it instead of fixed numbers.
TFileVersion CliVersion() {
    TFileVersion v;
    EXPECT_TRUE(GetQVFileVersion(RAVELIN_CLI, v.Major, v.Minor, v.Release, v.Build));
    return v;
}
} // namespace

TEST(UpdateCheck, AddressesAndQuestion) {
    const QString host = WebSiteHost();
    EXPECT_FALSE(host.isEmpty());
    EXPECT_EQ(UpdateFileUrl(DefaultWebSiteBase()).toString(), "https://" + host + "/download/ver.txt");
    EXPECT_EQ(DownloadPageUrl().toString(), "https://" + host + "/?page_id=25");
    EXPECT_EQ(UpdateFileUrl(QUrl("http://127.0.0.1:8080")).toString(), "http://127.0.0.1:8080/download/ver.txt");
    EXPECT_EQ(UpdateQuestionText(),
              "A new version of Ravelin is available on " + host + ". Do you want to update to the latest version?");
}

// In the table, https is accepted for any host, while plain http is accepted only for loopback
// (127.x.x.x, ::1, localhost). Other schemes, a base with no scheme and https with no host are all
// rejected.
TEST(UpdateCheck, PlainHttpOnlyForLoopback) {
    const struct {
        const char* base;
        bool accepted;
    } cases[] = {
        {"https://www.example.org", true}, {"https://203.0.113.5:8443", true},
        {"http://127.0.0.1:8080", true},   {"http://127.1.2.3", true},
        {"http://[::1]:8080", true},       {"http://localhost:9", true},
        {"http://www.example.org", false}, {"http://10.0.0.1", false},
        {"http://[::2]", false},           {"ftp://127.0.0.1", false},
        {"127.0.0.1:80", false},           {"https://", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAcceptedWebSiteBase(QUrl(c.base, QUrl::StrictMode)), c.accepted) << c.base;
        TUpdateCheck check;
        EXPECT_EQ(check.SetBaseUrl(QUrl(c.base, QUrl::StrictMode)), c.accepted) << c.base;
        // A rejected base leaves the check on DefaultWebSiteBase instead of on the bad value.
        if (!c.accepted) {
            EXPECT_EQ(check.BaseUrl(), DefaultWebSiteBase()) << c.base;
        }
    }
}

TEST(UpdateCheck, ServerAnswers) {
    std::string big(20000, 'x');
    for (size_t at = 100; at < big.size(); at += 100) big.replace(at - 2, 2, "\r\n");
    const QByteArray longFile = QByteArray::fromStdString(big) + "\r\nravelin;9.0.0.0\r\n";
    // 4 << 20 is 4194304 bytes of filler after a valid first line; the version must still be found
    // from the front of the file.
    const QByteArray hugeFile = "ravelin;2.1.3.100\r\n" + QByteArray(4 << 20, 'x');
    const struct {
        const char* what;
        QByteArray response;
        bool found;
        TFileVersion version;
    } cases[] = {
        {"found", HttpResponse("200 OK", "tool;1.0.0.0\r\nravelin;2.1.3.100;notes\r\n"), true, {2, 1, 3, 100}},
        {"not found", HttpResponse("200 OK", "tool;1.0.0.0\r\nRavelin;2.1.3.100\r\n"), false, {}},
        {"error page searched like any text",
         HttpResponse("404 Not Found", "ravelin;2.1.2.268\r\n"),
         true,
         {2, 1, 2, 268}},
        {"error page without the line", HttpResponse("500 Internal Server Error", "<h1>oops</h1>"), false, {}},
        {"line beyond 10240 bytes", HttpResponse("200 OK", longFile), false, {}},
        {"only the front of a huge file", HttpResponse("200 OK", hugeFile), true, {2, 1, 3, 100}},
        {"no length, closed at the end", "HTTP/1.0 200 OK\r\n\r\nravelin;2.0.0.5", true, {2, 0, 0, 5}},
        {"not HTTP at all", "garbage\r\n\r\n", false, {}},
    };
    for (const auto& c : cases) {
        // Each case expects no debug output at all, even for error statuses and replies that are
        // not HTTP.
        TDebugRecorder recorder;
        TTestServer server(c.response);
        const TAnswer answer = Fetch(server.Base(), "ravelin");
        EXPECT_EQ(answer.Calls, 1) << c.what;
        EXPECT_EQ(answer.Result, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(answer.Version, c.version) << c.what;
        }
        // The request path is composed from the base, whatever the reply turns out to be.
        EXPECT_TRUE(server.Request().startsWith("GET /download/ver.txt HTTP/1.1\r\n")) << c.what;
        EXPECT_TRUE(recorder.Lines().empty()) << c.what << ": " << recorder.Lines().front();
    }
}

// A server that never stops, or sends one endless line, must not keep the check reading: only the front
// of the file is ever looked at, so the transfer is dropped once that much has come.
TEST(UpdateCheck, EndlessRepliesAreCutOff) {
    // Each piece carries 65536 bytes, whose hex size 10000 is what the chunked case writes before
    // it.
    const QByteArray chunk = QByteArray(64 << 10, 'x');
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    const qint64 tenMB = 10 << 20;
    const struct {
        const char* what;
        QByteArray head;
        QByteArray first;
        QByteArray piece;
        qint64 total; // 0: endless
        bool found;
    } cases[] = {
        {"endless chunked body", chunked, "13\r\nravelin;2.1.3.100\r\n\r\n",
         QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n", 0, true},
        {"endless body, no length", "HTTP/1.0 200 OK\r\n\r\n", "ravelin;2.1.3.100\r\n", chunk, 0, true},
        {"10 MB in one line", "HTTP/1.0 200 OK\r\n\r\n", "ravelin;", chunk, tenMB, false},
    };
    for (const auto& c : cases) {
        qint64 given = 0;
        bool firstGiven = false;
        // The generator gives the first piece once, then repeats piece until total is reached;
        // with total 0 it never ends. For the 10 MB case, 8 + 160 × 65536 = 10485768 reaches
        // 10485760, so it stops after 160 pieces.
        TStreamServer server(c.head, [&]() -> QByteArray {
            if (!firstGiven) {
                firstGiven = true;
                given += c.first.size();
                return c.first;
            }
            if (c.total != 0 && given >= c.total) return {};
            given += c.piece.size();
            return c.piece;
        });
        // The 60 s limit keeps the timeout out of play, so whatever result arrives comes from the
        // size cutoff.
        const TAnswer answer = Fetch(server.Base(), "ravelin", 60s);
        EXPECT_EQ(answer.Calls, 1) << c.what;
        EXPECT_EQ(answer.Result, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(answer.Version, (TFileVersion{2, 1, 3, 100})) << c.what;
        }
        // The client hangs up; what got out before that is what the socket buffers hold, not the stream.
        SpinUntil([&] { return server.Closed(); });
        EXPECT_TRUE(server.Closed()) << c.what;
        // Less than 5 MiB sent shows that the client stopped reading long before the 10 MB stream,
        // or the endless ones, could have run on.
        EXPECT_LT(server.Sent(), tenMB / 2) << c.what;
    }
}

TEST(UpdateCheck, RedirectsAreBoundedAndChecked) {
    TTestServer target(HttpResponse("200 OK", "ravelin;2.1.3.100\r\n"));
    const auto redirect = [](const QByteArray& location) {
        return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    // toEncoded gives the absolute address of the target's ver.txt, so the first case tests a
    // redirect to another port.
    TTestServer toTarget(redirect(UpdateFileUrl(target.Base()).toEncoded()));
    TAnswer answer = Fetch(toTarget.Base(), "ravelin");
    EXPECT_EQ(answer.Calls, 1);
    EXPECT_TRUE(answer.Result);
    EXPECT_EQ(answer.Version, (TFileVersion{2, 1, 3, 100}));
    EXPECT_TRUE(target.Request().startsWith("GET /download/ver.txt HTTP/1.1\r\n"));

    // Every answer sends the client one hop further, so a repeated request cannot pass for a redirect.
    int furthest = 0;
    TTestServer loop([&](const QByteArray& request) {
        // Each request starts with "GET ", so the path runs from offset 4 to the next space. "GET
        // /hop/3 HTTP/1.1" gives hop 3 and a redirect to /hop/4, while the first path
        // /download/ver.txt counts as hop 0.
        const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
        const int hop = path.startsWith("/hop/") ? path.mid(5).toInt() : 0;
        furthest = std::max(furthest, hop);
        return redirect("/hop/" + QByteArray::number(hop + 1));
    });
    answer = Fetch(loop.Base(), "ravelin");
    EXPECT_EQ(answer.Calls, 1);
    EXPECT_FALSE(answer.Result);
    EXPECT_GE(furthest, 1); // a relative target is followed
    // Since hops only grow, furthest counts the redirects followed, and the test expects that
    // count to stay within UpdateCheckMaxRedirects.
    EXPECT_LE(furthest, UpdateCheckMaxRedirects);

    // Plain HTTP away from this machine is never asked.
    TTestServer away(redirect("http://203.0.113.5:9/download/ver.txt"));
    // The long limit ensures the false result comes from refusing to follow a plain-http redirect
    // off this machine, not from a timeout.
    answer = Fetch(away.Base(), "ravelin", 60s);
    EXPECT_EQ(answer.Calls, 1);
    EXPECT_FALSE(answer.Result);
}

TEST(UpdateCheck, UserAgentIsTheApplicationName) {
    TTestServer server(HttpResponse("200 OK", ""));
    (void)Fetch(server.Base(), "ravelin");
    // The check is expected to send the running application's name as its User-Agent header.
    const QByteArray agent = "\r\nUser-Agent: " + QCoreApplication::applicationName().toUtf8() + "\r\n";
    EXPECT_TRUE(server.Request().contains(agent)) << server.Request().toStdString();
}

TEST(UpdateCheck, NoAnswerWithinTheLimitGivesUp) {
    TDebugRecorder recorder;
    TTestServer server(QByteArray(), /*silent=*/true);
    // With a 300 ms limit and a silent server, the expected outcome is a single false answer plus
    // exactly one debug line naming the limit.
    const TAnswer answer = Fetch(server.Base(), "ravelin", 300ms);
    EXPECT_EQ(answer.Calls, 1);
    EXPECT_FALSE(answer.Result);
    EXPECT_EQ(recorder.Lines(),
              std::vector<std::string>{"kzt: Error in GetQVUpdateInternetFile - no answer within 300 ms."});
    // The request did arrive, so the failure comes from the time limit and not from connecting.
    EXPECT_TRUE(server.Request().startsWith("GET /download/ver.txt"));
}

TEST(UpdateCheck, NobodyListening) {
    QUrl base;
    {
        // gone's listening socket closes at the end of this scope, so base points at a port where
        // nothing listens. The expected outcome is false with no debug line, unlike the timeout
        // case.
        TTestServer gone{QByteArray()};
        base = gone.Base();
    }
    TDebugRecorder recorder;
    const TAnswer answer = Fetch(base, "ravelin");
    EXPECT_EQ(answer.Calls, 1);
    EXPECT_FALSE(answer.Result);
    EXPECT_TRUE(recorder.Lines().empty());
}

TEST(UpdateCheck, DestroyedWhilePendingNeverCallsBack) {
    TTestServer server(QByteArray(), /*silent=*/true);
    int calls = 0;
    {
        TUpdateCheck check;
        ASSERT_TRUE(check.SetBaseUrl(server.Base()));
        check.GetQVUpdateInternetFile("ravelin", [&](bool, const TFileVersion&) { ++calls; });
        // The check is destroyed only once its request has reached the server, so the request is
        // truly pending at that point.
        SpinUntil([&] { return !server.Request().isEmpty(); });
    }
    // done is always false, so this simply runs the event loop for 200 ms, giving any stray
    // callback time to arrive.
    SpinUntil([] { return false; }, 200ms);
    EXPECT_EQ(calls, 0);
}

TEST(UpdateCheck, NeedToQVUpdateComparesWithTheExecutable) {
    const TFileVersion own = CliVersion();
    const TFileVersion newer{own.Major, own.Minor, own.Release, own.Build + 1};
    // Major minus one with every lower part at 65535 shows that the major part decides, even
    // against larger lower parts.
    const TFileVersion older{own.Major - 1, 65535, 65535, 65535};
    const struct {
        TFileVersion published;
        bool needUpdate;
    } cases[] = {{newer, true}, {own, false}, {older, false}};
    for (const auto& c : cases) {
        TTestServer server(
            HttpResponse("200 OK", "ravelin-cli;" + QByteArray::fromStdString(VersionToStr(c.published))));
        TUpdateCheck check;
        ASSERT_TRUE(check.SetBaseUrl(server.Base()));
        int calls = 0;
        // need starts opposite to the expected value, so a callback that never sets it fails the
        // check.
        bool need = !c.needUpdate;
        // The published line uses the name ravelin-cli, and the callback is expected to receive
        // that published version whether or not an update is needed.
        check.NeedToQVUpdate(RAVELIN_CLI, [&](bool needUpdate, const TFileVersion& published) {
            ++calls;
            need = needUpdate;
            EXPECT_EQ(published, c.published);
        });
        SpinUntil([&] { return calls > 0; });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(need, c.needUpdate) << VersionToStr(c.published);
    }
}

TEST(UpdateCheck, OfferUpdateAsksAndOpensTheDownloadPageOnYes) {
    const TFileVersion own = CliVersion();
    const TFileVersion newer{own.Major + 1, 0, 0, 0};
    const struct {
        const char* what;
        TFileVersion published;
        bool answer;
        int asked;
        int opened;
    } cases[] = {{"newer, yes", newer, true, 1, 1}, {"newer, no", newer, false, 1, 0}};
    for (const auto& c : cases) {
        TTestServer server(
            HttpResponse("200 OK", "ravelin-cli;" + QByteArray::fromStdString(VersionToStr(c.published))));
        TUpdateCheck check;
        ASSERT_TRUE(check.SetBaseUrl(server.Base()));
        int asked = 0, opened = 0;
        check.OfferUpdate(
            RAVELIN_CLI,
            [&](const QString& question) {
                ++asked;
                EXPECT_EQ(question, UpdateQuestionText());
                return c.answer;
            },
            [&](const QUrl& page) {
                ++opened;
                EXPECT_EQ(page, DownloadPageUrl(server.Base()));
            });
        // opened is read right after the question, so the page is expected to open in the same
        // step as the Yes answer. The page comes from the check's base URL, not from the default
        // site.
        SpinUntil([&] { return asked > 0; });
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(opened, c.opened) << c.what;
    }
}

TEST(UpdateCheck, NeedToQVUpdateWithoutAnOwnVersion) {
    TDebugRecorder recorder;
    TTestServer server(HttpResponse("200 OK", "true;99.0.0.0\r\n"));
    TUpdateCheck check;
    ASSERT_TRUE(check.SetBaseUrl(server.Base()));
    int calls = 0;
    bool need = true;
    check.NeedToQVUpdate("/bin/true", [&](bool needUpdate, const TFileVersion&) {
        ++calls;
        need = needUpdate;
    });
    SpinUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(need);
    EXPECT_EQ(recorder.Lines(), std::vector<std::string>{"kzt: Error in GetQVFileVersion call..."});
}

namespace {
// Runs ravelin-cli while this process's event loop keeps the test server answering (RunProgram would
// block the loop, and with it the server).
TProgramRun RunCli(const QStringList& args) {
    // The process runs asynchronously, so SpinUntil keeps this process's servers answering while
    // the CLI talks to them.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The suppressions path is a string-literal macro pasted into the literal, and it gives the
    // child the same leak suppressions as this process.
    environment.insert("LSAN_OPTIONS", QStringLiteral("suppressions=" LSAN_QT_NETWORK_SUPPRESSIONS));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RAVELIN_CLI), args);
    SpinUntil([&] { return process.state() == QProcess::NotRunning; }, 30s);
    TProgramRun run;
    // A crash or kill reports -1 instead of an exit code, so it cannot pass for status 0 or 2.
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}
} // namespace

TEST(UpdateCheck, CliCheckUpdate) {
    const TFileVersion own = CliVersion();
    // Raising the minor part with release and build at 0 makes the published version newer than
    // the CLI's own.
    const TFileVersion newer{own.Major, own.Minor + 1, 0, 0};
    TTestServer offers(HttpResponse("200 OK", "ravelin-cli;" + QByteArray::fromStdString(VersionToStr(newer))));
    TTestServer same(HttpResponse("200 OK", "ravelin-cli;" + QByteArray::fromStdString(VersionToStr(own))));

    TProgramRun run = RunCli({"check-update", "--base", offers.Base().toString()});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "A newer version " + VersionToStr(newer) + " is available.\n");
    EXPECT_EQ(run.Err, "");
    // The CLI is expected to send its own name as the User-Agent.
    EXPECT_TRUE(offers.Request().contains("\r\nUser-Agent: ravelin-cli\r\n"));

    run = RunCli({"check-update", "--base", same.Base().toString()});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "No newer version found.\n");

    // Without Connection: close, each reply redirects back to the same path. The expected outcome
    // is status 0 with "No newer version found", so a redirect loop counts as nothing found rather
    // than as an error.
    TTestServer loop("HTTP/1.1 302 Found\r\nLocation: /download/ver.txt\r\nContent-Length: 0\r\n\r\n");
    run = RunCli({"check-update", "--base", loop.Base().toString()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "No newer version found.\n");

    const struct {
        QStringList args;
        const char* err;
    } usage[] = {
        {{"check-update", "--base", "http://www.example.org"},
         "ravelin-cli check-update: --base: the base must be an https:// address"},
        {{"check-update", "--base"}, "ravelin-cli check-update: --base: 1 required URL missing."},
        {{"check-update", "extra"}, "ravelin-cli check-update: The following argument was not expected: extra."},
        {{"--version", "extra"}, "ravelin-cli: unknown command 'extra'."},
    };
    // Usage errors exit with status 2 and write nothing to stdout. rfind(err, 0) == 0 checks that
    // stderr begins with the message.
    for (const auto& u : usage) {
        run = RunCli(u.args);
        EXPECT_EQ(run.Status, 2) << u.args.join(' ').toStdString();
        EXPECT_EQ(run.Err.rfind(u.err, 0), 0u) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}
