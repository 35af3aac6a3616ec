#include "TestFiles.h"
#include "CYouTubeDownloader.h"
#include "LogHandler.h"
#include "MediaFixture.h"
#include "Platform.h"
#include "RequestHeaders.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>

#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

using Route = MediaFixture::Route;
using Outcome = CYouTubeDownloader::Outcome;
using Failure = CYouTubeDownloader::Failure;

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.start({.media = false, .tls = true}), qPrintable(m_media.errorString()));
        QVERIFY2(m_other.start({.media = false}), qPrintable(m_other.errorString()));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QVERIFY(tls.addCaCertificates(m_media.caFile()));
        QSslConfiguration::setDefaultConfiguration(tls);
        // The real log file, in a per-user folder of this run.
        qputenv("APPDATA", QFile::encodeName(m_appData.path()));
        qInstallMessageHandler(logMessageHandler);

        const QByteArray flv = MediaFixture::pattern(300000);
        QVERIFY(m_media.addFile("clip.flv", flv) && m_other.addFile("clip.flv", flv) && m_media.addFile("empty", {}));
        QVERIFY(m_media.addFile("big.bin", MediaFixture::pattern(3 * 1048576 + 17)));
        QVERIFY(m_media.addFile("small.flv", MediaFixture::pattern(40000)));
        QVERIFY(m_media.addFile("resume.bin", MediaFixture::pattern(400000)));
        QVERIFY(m_media.addFile("two.bin", MediaFixture::pattern(2 * 1048576)));
        const QString slow = "/throttle/400000/resume.bin";
        const QList<QPair<const char *, Route>> routes = {
            {"close", {.file = "clip.flv", .framing = Route::Framing::Close}},
            {"chunked", {.file = "clip.flv", .framing = Route::Framing::Chunked}},
            {"split", {.file = "clip.flv", .split = 0}},
            {"cut", {.file = "clip.flv", .cut = 150000}},
            {"stall", {.file = "clip.flv", .stall = 1000}},
            {"304", {.status = "304 Not Modified"}},
            {"302", {.status = "302 Found", .body = "<html>moved</html>"}},
            {"old", {.status = "302 Found", .headers = {"Location: /clip.flv"}, .body = "<html>moved</html>"}},
            {"loop", {.status = "302 Found", .headers = {"Location: /loop"}}},
            {"away",
             {.status = "301 Moved Permanently", .headers = {"Location: " + m_other.url("clip.flv").toLatin1()}}},
            {"cacheable", {.headers = {"Cache-Control: max-age=3600"}, .file = "clip.flv"}},
            {"206/whole", {.status = "206 Partial Content", .headers = {"Content-Range: bytes 0-299999/300000"},
                           .file = "clip.flv"}},
            {"206/part", {.status = "206 Partial Content", .headers = {"Content-Range: bytes 100-1099/300000"},
                          .body = MediaFixture::pattern(1000)}},
            {"206/bare", {.status = "206 Partial Content", .file = "clip.flv"}},
            {"206/short", {.status = "206 Partial Content", .headers = {"Content-Range: bytes 0-299999/300000"},
                           .body = MediaFixture::pattern(150000), .framing = Route::Framing::Close}},
            {"length/two", {.headers = {"Content-Length: 300000", "Content-Length: 1000"}, .file = "clip.flv",
                            .framing = Route::Framing::Close}},
            {"length/huge", {.headers = {"Content-Length: 99999999999999999999"}, .file = "clip.flv",
                             .framing = Route::Framing::Close}},
            {"coding/gzip", {.headers = {"Content-Encoding: gzip"}, .file = "clip.flv"}},
            {"coding/identity", {.headers = {"Content-Encoding: identity"}, .file = "clip.flv"}},
            {"crawl", {.file = "small.flv", .rate = 16000}},
            {"endless", {.framing = Route::Framing::Close, .made = -1}},
            {"whole/again", {.headers = {"Accept-Ranges: bytes", "ETag: \"v1\""}, .file = "resume.bin", .rate = 400000}},
            {"no/validator", {.headers = {"Accept-Ranges: bytes"}, .file = "resume.bin", .rate = 400000, .ranges = true}},
            {"no/ranges", {.headers = {"ETag: \"v1\""}, .file = "resume.bin", .rate = 400000, .ranges = true}},
            {"dated", {.headers = {"Accept-Ranges: bytes", "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT"},
                       .file = "resume.bin", .rate = 400000, .ranges = true}},
            {"moved", {.status = "302 Found", .headers = {"Location: " + slow.toLatin1()}}}};
        for (const auto &[path, route] : routes)
            QVERIFY(m_media.route(path, route));
    }

    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        QFile::remove(logFilePath(QDate::currentDate()));
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("message"); // how the error text begins, or the served file saved
        QTest::addColumn<int>("idle");        // ms of silence that end the transfer; 0 the default
        QTest::addColumn<QString>("route");   // a proxy address, or "RATE" bytes a second
        const auto row = [](const char *name, const QString &url, Failure failure, const QString &message, int idle = 0,
                            const QString &route = {}) {
            QTest::newRow(name) << url << failure << message << idle << route;
        };
        const auto ok = [&](const char *name, const char *path, const char *saved = "clip.flv") {
            row(name, m_media.url(path), Failure::None, saved);
        };
        ok("with length", "clip.flv");
        ok("without length", "close");
        ok("chunked", "chunked");
        ok("head alone, then the body", "split");
        ok("empty body", "empty", "empty");
        ok("larger than one read block", "big.bin", "big.bin");
        ok("206 for the whole stream", "206/whole");
        ok("identity coding", "coding/identity");
        // Only the whole file as it is counts as a success.
        const auto bad = [&](const char *name, const char *path, const QString &message,
                             Failure failure = Failure::BadAnswer) { row(name, m_media.url(path), failure, message); };
        const QString part = "The server sent only a part of the file (Content-Range: ";
        bad("204", "status/204/x", "HTTP 204 No Content: the answer is not the file");
        bad("206 for a part", "206/part", part + "bytes 100-1099/300000)");
        bad("206 without a range", "206/bare", part + "none)");
        bad("206 cut short", "206/short", "The connection closed after 150000 of 300000 bytes", Failure::Incomplete);
        bad("two lengths", "length/two", "The server announced two different lengths: 300000, 1000");
        bad("length past reading", "length/huge", "The server announced a length that cannot be read: 99999999999999999999");
        bad("compressed", "coding/gzip", "The server sent the file encoded (gzip), not as it is");
        bad("304 without a body", "304", "HTTP 304 Not Modified", Failure::HttpStatus);
        bad("302 without Location", "302", "HTTP 302 without a usable new address", Failure::Redirect);
        bad("endless redirects", "loop", "Too many redirects", Failure::Redirect);
        bad("cut halfway", "cut", "", Failure::Network);
        row("certificate for another name", m_media.tlsUrl("clip.flv").replace(m_media.host(), "localhost"),
            Failure::Network, "");
        QTcpServer closed; // gone with this function
        closed.listen(QHostAddress(m_media.host()), 0);
        row("refused connection", QString("http://%1:%2/x").arg(m_media.host()).arg(closed.serverPort()),
            Failure::Network, "Connection refused");
        for (const char *url :
             {"", "file:///etc/passwd", "ftp://u:topsecret1@127.0.0.1/x?k=topsecret2", "http:///x.flv", "data:,a"})
            row(*url ? url : "no address", url, Failure::BadAddress, "Not an HTTP address");
        // Silence longer than the limit fails; a slow server that keeps sending does not.
        const QString silent = QString("%1:%2/x").arg(m_media.host()).arg(m_media.silentPort());
        const QString idle = "The server sent nothing for 1 s";
        row("server stops sending", m_media.url("stall"), Failure::TimedOut, idle, 1000);
        row("server never answers", "http://" + silent, Failure::TimedOut, idle, 1000);
        row("handshake never ends", "https://" + silent, Failure::TimedOut, idle, 1000);
        row("slow, but moving", m_media.url("crawl"), Failure::None, "small.flv", 1000); // 2.5 s in all
        // The route: every request through the proxy, its password in no log; a proxy that fails says so.
        const QString proxy = QString("http://u:topsecret3@%1:").arg(m_media.host());
        row("through a proxy", m_media.url("moved"), Failure::None, "resume.bin", 0, proxy + QString::number(m_media.proxyPort()));
        row("proxy refuses", m_media.url("clip.flv"), Failure::Network,
            QString("The proxy http://%1:%2 failed: ").arg(m_media.host()).arg(closed.serverPort()), 0,
            proxy + QString::number(closed.serverPort()));
        row("proxy never answers", m_media.url("clip.flv"), Failure::TimedOut,
            QString("Nothing came through the proxy http://%1:%2 for 1 s").arg(m_media.host()).arg(m_media.silentPort()),
            1000, proxy + QString::number(m_media.silentPort()));
        row("rate limit", m_media.url("two.bin"), Failure::None, "two.bin", 0, "204800");
    }

    void outcomes()
    {
        QFETCH(QString, url);
        QFETCH(Failure, failure);
        QFETCH(QString, message);
        QFETCH(int, idle);
        QFETCH(QString, route);
        writeFile(target(), "the old file"); // replaced on success only
        const int before = m_media.requestHeads().size();
        const qsizetype proxiedBefore = m_media.proxiedHeads().size();
        NetworkRoute through;
        if (route.toLongLong() > 0)
            through.bytesPerSecond = route.toLongLong();
        else if (!route.isEmpty())
            through = {NetworkRoute::Proxy::Address, QUrl(route)};
        NetworkRoute::setCurrent(through);
        const auto reset = qScopeGuard([] { NetworkRoute::setCurrent({}); });
        QElapsedTimer clock;
        clock.start();
        const auto transfer = run(url, {}, target(), idle);
        // 2 MB at 200 KiB/s: 10 s.
        if (through.bytesPerSecond > 0)
            QVERIFY2(clock.elapsed() >= 8000 && clock.elapsed() <= 14000, qPrintable(QString::number(clock.elapsed())));
        if (through.throughProxy() && failure == Failure::None)
            QVERIFY(before < m_media.requestHeads().size()
                    && (MediaFixture::paths(m_media.requestHeads(), before) - MediaFixture::paths(m_media.proxiedHeads(), proxiedBefore)).isEmpty());
        // A cut shows as a network error or as a short body, as the close and the data race.
        const Failure seen = failure == Failure::Network && transfer->failure() == Failure::Incomplete
                                 ? Failure::Network
                                 : transfer->failure();
        QCOMPARE(seen, failure);
        QCOMPARE(transfer->outcome(), failure == Failure::None ? Outcome::Succeeded : Outcome::Failed);
        if (failure == Failure::None) {
            QCOMPARE(transfer->errorString(), QString());
            QCOMPARE(readFile(target()), m_media.bytes(message));
            // Progress only grows, towards the total, or the count so far while no total is known.
            const quint64 size = m_media.bytes(message).size();
            quint64 previous = 0;
            for (const QList<QVariant> &call : m_progress) {
                QVERIFY(call.at(0).toULongLong() >= previous && call.at(1).toBool());
                previous = call.at(0).toULongLong();
                QVERIFY(call.at(2).toULongLong() == size || call.at(2).toULongLong() == previous);
            }
            QVERIFY(m_progress.isEmpty() || previous == size);
        } else {
            QVERIFY2(transfer->errorString().startsWith(message) && !transfer->errorString().isEmpty(),
                     qPrintable(transfer->errorString()));
            QCOMPARE(readFile(target()), QByteArray("the old file"));
        }
        QVERIFY(!QFileInfo::exists(target() + ".part"));
        QVERIFY(!transfer->errorString().contains("topsecret") && !transfer->errorString().contains("18446744"));
        QVERIFY(!readFile(logFilePath(QDate::currentDate())).contains("topsecret"));
        if (QTest::currentDataTag() == QByteArray("endless redirects"))
            QCOMPARE(m_media.requestHeads().size() - before, CYouTubeDownloader::maxRedirects + 1);
    }

    void replayedHeaders_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArrayList>("expected"); // "Name: value" as sent, or "Name" for none sent
        const auto row = [this](const char *name, const char *path, const QByteArray &block, QByteArrayList lines) {
            QTest::newRow(name) << m_media.url(path) << block << lines;
        };
        const QByteArray cookie = "VISITOR=Cgt3; PREF=f1=50000000&hl=en; a=b:c";
        row("browser request", "clip.flv",
            "GET /clip.flv HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: early\r\nCookie: " + cookie
                + "\r\nReferer: http://www.example.com/watch?v=x: y#t=1\r\nuser-agent: Mozilla/5.0 (X11; rv:109.0)\r\n"
                  "Range: bytes=5000-\r\nIf-None-Match: \"abc\"\r\nAccept-Encoding: gzip, br\r\nX-Custom: 1\r\n\r\n",
            {"Cookie: " + cookie, "Referer: http://www.example.com/watch?v=x: y#t=1",
             "User-Agent: Mozilla/5.0 (X11; rv:109.0)", "X-Custom: 1", "Range", "If-None-Match",
             "Accept-Encoding: identity", "Host: " + m_media.url("").toLatin1().mid(7).chopped(1)});
        const QByteArray secrets = "GET /x HTTP/1.1\r\nCookie: SID=topsecret1\r\nAuthorization: Bearer topsecret2\r\n"
                                   "Proxy-Authorization: Basic topsecret3\r\nUser-Agent: Browser/1.0\r\n"
                                   "X-Api-Key: topsecret4\r\nX-Auth-Token: topsecret5\r\nx-session-id: topsecret6\r\n"
                                   "X-Password: topsecret7\r\nSet-Cookie: topsecret8\r\n"
                                   "X-Client-Secret: topsecret9\r\n\r\n";
        row("secrets", "clip.flv", secrets + "cookie:topsecretA\r\nX-Long: " + QByteArray(10000, 'v') + "\r\n\r\n",
            {"Cookie: SID=topsecret1", "Authorization: Bearer topsecret2", "Proxy-Authorization: Basic topsecret3",
             "X-Api-Key: topsecret4", "X-Session-Id: topsecret6"});
        // Any line end ends a line, before anything is logged or replayed.
        row("lone line feeds", "clip.flv", "GET /x HTTP/1.1\nCookie: SID=topsecretB\nUser-Agent: lf\n\n",
            {"Cookie: SID=topsecretB", "User-Agent: lf"});
        row("lone carriage returns", "clip.flv", "GET /x HTTP/1.1\rAuthorization: Basic topsecretC\rUser-Agent: cr\r\r",
            {"Authorization: Basic topsecretC", "User-Agent: cr"});
        QTest::newRow("secrets in the address") << QString(m_media.url("clip.flv?token=topsecretD&n=1#topsecretE"))
                                                       .replace("http://", "http://user:topsecretF@")
                                                << QByteArray() << QByteArrayList{"X-Custom"};
        row("same-host redirect", "old", secrets, {"Cookie: SID=topsecret1", "Authorization: Bearer topsecret2"});
        // Cookies and credentials belong to the host the browser asked.
        row("other-host redirect", "away", secrets,
            {"Cookie", "Authorization", "X-Api-Key", "X-Auth-Token", "X-Session-Id", "User-Agent: Browser/1.0"});
        row("binary", "clip.flv", MediaFixture::pattern(5000), {"Cookie"});
        QByteArray many = "GET /x HTTP/1.1\r\n";
        for (int i = 0; i < 5000; ++i)
            many += "X-H" + QByteArray::number(i) + ": v\r\nUser-Agent: agent" + QByteArray::number(i) + "\r\n";
        row("thousands of lines", "clip.flv", many, {"User-Agent: agent4999", "X-H0: v", "X-H4999"});
        row("one megabyte line", "clip.flv", "User-Agent: ok\r\nCookie: " + QByteArray(1048576, 'c') + "\r\n\r\n",
            {"User-Agent: ok", "Cookie"});
        // Not replayed: no blank after the colon, a bad or non-ASCII name, control bytes in a value.
        const QList<QPair<QByteArray, QByteArray>> odd = {{"X-A:tight", "X-A"}, {"X(A): v", "X(A)"}, {"X\xe9: v", "X\xe9"},
                                                          {QByteArray("X-A: 1\0002", 8), "X-A"}, {"X-A: a\x1b[31mb", "X-A"}};
        for (const auto &[line, name] : odd)
            row(line.toPercentEncoding(" ():").constData(), "clip.flv", line + "\r\nX-Good: yes\r\n",
                {name, "X-Good: yes"});
        row("no final line end", "clip.flv", "X-A: b\r\nX-Last: last", {"X-Last: last"});
    }

    void replayedHeaders()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, block);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(run(url, block)->outcome(), Outcome::Succeeded);
        const QByteArray head = (url.endsWith("/away") ? m_other : m_media).requestHeads().last();
        QVERIFY(head.size() < 64 * 1024);
        for (const QByteArray &line : expected) {
            const qsizetype colon = line.indexOf(": ");
            const QList<QByteArray> values = MediaFixture::headerValues(head, colon < 0 ? line : line.left(colon));
            QVERIFY2(colon < 0 ? values.isEmpty() || line.isEmpty() : values == QByteArrayList{line.mid(colon + 2)},
                     line.constData());
        }
        // The log tells what was asked, without secrets, control bytes or walls of text.
        const QByteArray log = readFile(logFilePath(QDate::currentDate()));
        QVERIFY(log.contains("-------Header------"));
        QVERIFY(!log.contains("topsecret") && !log.contains("\x1b") && !log.contains(QByteArray(300, 'v')));
        QVERIFY(log.contains("<redacted>") || !block.contains("topsecret"));
    }

    void headerBlockTruncatedAnywhere()
    {
        const QByteArray block = "GET /a HTTP/1.1\r\nUser-Agent: UA/1\r\nCookie: c=1\r\nReferer: http://r/\r\n\r\n";
        for (qsizetype cut = 0; cut <= block.size(); ++cut) {
            const RequestHeaders::Parsed parsed = RequestHeaders::parse(QByteArrayView(block).first(cut));
            QVERIFY(parsed.fields.size() <= 3);
            for (const RequestHeaders::Field &field : parsed.fields)
                QVERIFY(!field.name.isEmpty() && !field.value.contains('\r') && !field.value.contains('\n'));
        }
    }

    // Cancelled while the server is silent, part of the file written.
    void cancel()
    {
        CYouTubeDownloader transfer;
        transfer.url = m_media.url("stall");
        transfer.filePath = target();
        QSignalSpy finished(&transfer, &CYouTubeDownloader::finished);
        transfer.startTransfer();
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(target() + ".part").size(), qint64(1000), 10000);
        QVERIFY(finished.isEmpty());
        transfer.requestAbort();
        QVERIFY(finished.wait(10000));
        QCOMPARE(transfer.outcome(), Outcome::Canceled);
        QCOMPARE(transfer.errorString(), QString("Download canceled."));
        QVERIFY(!QFileInfo::exists(target()) && !QFileInfo::exists(target() + ".part"));
    }

    // Paused halfway, then on from the part: the rest when the server still
    // has that very file, else all of it again, never appended.
    void suspendAndResume_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("how");             // resume(), or a fresh transfer as after a restart
        QTest::addColumn<QByteArrayList>("ranges");   // Range of each request after the pause; N: the part's size
        QTest::addColumn<QString>("saved");
        const QString slow = "throttle/400000/resume.bin";
        const QByteArrayList rest = {"bytes=N-"}, whole = {""}, again = {"bytes=N-", ""};
        QTest::newRow("paused and resumed") << slow << "resume()" << rest << "resume.bin";
        QTest::newRow("after a restart") << slow << "fresh" << rest << "resume.bin";
        QTest::newRow("200 to the range") << "whole/again" << "resume()" << rest << "resume.bin";
        QTest::newRow("ETag changed") << "throttle/400000/changing.bin" << "changed" << rest << "changing.bin";
        QTest::newRow("no validator") << "no/validator" << "resume()" << whole << "resume.bin";
        QTest::newRow("no byte ranges") << "no/ranges" << "fresh" << whole << "resume.bin";
        QTest::newRow("Last-Modified alone") << "dated" << "resume()" << rest << "resume.bin";
        QTest::newRow("redirected") << "moved" << "fresh" << QByteArrayList{"bytes=N-", "bytes=N-"} << "resume.bin";
        QTest::newRow("206 of another total") << slow << "other total" << again << "resume.bin";
        QTest::newRow("416: part longer than the file") << slow << "longer part" << again << "resume.bin";
    }

    void suspendAndResume()
    {
        QFETCH(QString, path);
        QFETCH(QString, how);
        QFETCH(QByteArrayList, ranges);
        QFETCH(QString, saved);
        QVERIFY(m_media.addFile("changing.bin", MediaFixture::pattern(400000)));
        auto transfer = std::make_unique<CYouTubeDownloader>();
        transfer->url = m_media.url(path);
        transfer->filePath = target();
        QSignalSpy paused(transfer.get(), &CYouTubeDownloader::finished);
        transfer->startTransfer();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target() + ".part").size() >= 100000, 10000);
        transfer->suspend();
        QVERIFY(paused.wait(10000));
        QCOMPARE(transfer->outcome(), Outcome::Suspended);
        QVERIFY(!QFileInfo::exists(target()) && QFileInfo(target() + ".part").size() < 400000);
        const QByteArray validator = transfer->validator();
        QCOMPARE(validator.isEmpty(), ranges.constFirst().isEmpty());
        QCOMPARE(transfer->totalSize(), qint64(400000));

        if (how == "changed") // another file now, of another length
            QVERIFY(m_media.addFile("changing.bin", MediaFixture::pattern(500000).right(350000)));
        if (how == "longer part")
            writeFile(target() + ".part", readFile(target() + ".part") + MediaFixture::pattern(400000));
        const QByteArray size = QByteArray::number(QFileInfo(target() + ".part").size());
        const int before = m_media.requestHeads().size();
        const bool fresh = how != "resume()" && how != "changed";
        if (fresh) { // only what the history keeps
            transfer = std::make_unique<CYouTubeDownloader>();
            transfer->url = m_media.url(path);
            transfer->filePath = target();
            transfer->resumePartial = true;
            transfer->resumeValidator = validator;
            transfer->resumeTotal = how == "longer part" ? -1 : how == "other total" ? 400001 : 400000;
        }
        QSignalSpy finished(transfer.get(), &CYouTubeDownloader::finished);
        fresh ? transfer->startTransfer() : transfer->resume();
        QVERIFY(finished.wait(20000));
        QCOMPARE(transfer->outcome(), Outcome::Succeeded);
        QCOMPARE(paused.size() + finished.size(), fresh ? 2 : 3);
        QCOMPARE(readFile(target()), m_media.bytes(saved));
        QVERIFY(!QFileInfo::exists(target() + ".part"));
        const QList<QByteArray> heads = m_media.requestHeads().mid(before);
        QCOMPARE(heads.size(), ranges.size());
        for (qsizetype i = 0; i < heads.size(); ++i) {
            const QByteArray range = QByteArray(ranges.at(i)).replace("N", size);
            QCOMPARE(MediaFixture::headerValues(heads.at(i), "Range").value(0), range);
            QCOMPARE(MediaFixture::headerValues(heads.at(i), "If-Range").value(0), range.isEmpty() ? "" : validator);
        }
    }

    void diskLimits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full") << "big.bin" << Failure::DiskFull << "The disk is full: could not write " + target();
        // Without a length the answer may fill the disk but for a margin, then it fails.
        QTest::newRow("no length, no end") << "endless" << Failure::TooLarge
                                           << "The server sent more than the disk can hold without saying how much";
    }

    void diskLimits()
    {
        QFETCH(QString, path);
        QFETCH(Failure, failure);
        QFETCH(QString, message);
        if (geteuid() != 0)
            QSKIP("a small file system of its own needs root");
        // A mount namespace of this process: the 2 MB disk is seen by no one else.
        const QByteArray dir = QFile::encodeName(m_dir.path());
        QVERIFY(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        QVERIFY(mount("tmpfs", dir.constData(), "tmpfs", 0, "size=2m") == 0);
        auto unmount = qScopeGuard([&] { umount(dir.constData()); });
        writeFile(target(), "the old file");
        const auto transfer = run(m_media.url(path));
        QCOMPARE(transfer->failure(), failure);
        QVERIFY2(transfer->errorString().startsWith(message), qPrintable(transfer->errorString()));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"clip.flv"});
        QCOMPARE(readFile(target()), QByteArray("the old file"));
    }

    void mediaStaysOutOfTheCache()
    {
        for (const QString name : {"a.flv", "b.flv"})
            QCOMPARE(readFile(run(m_media.url("cacheable"), {}, target(name))->filePath), m_media.bytes("clip.flv"));
        QCOMPARE(m_media.requestHeads("cacheable").size(), 2); // fetched again, not from the cache
        qint64 cached = 0;
        for (QDirIterator it(Platform::cacheFolder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            cached += QFileInfo(it.next()).size();
        QVERIFY2(cached < 10000, qPrintable(QString::number(cached)));
    }

private:
    std::unique_ptr<CYouTubeDownloader> run(const QString &url, const QByteArray &block = {}, QString file = {},
                                            int idleTimeoutMs = 0)
    {
        auto transfer = std::make_unique<CYouTubeDownloader>();
        if (idleTimeoutMs)
            transfer->idleTimeoutMs = idleTimeoutMs;
        transfer->url = url;
        transfer->requestHeader = block;
        transfer->filePath = file.isEmpty() ? target() : file;
        QSignalSpy finished(transfer.get(), &CYouTubeDownloader::finished);
        QSignalSpy progress(transfer.get(), &CYouTubeDownloader::OnProgress);
        transfer->startTransfer();
        if (!finished.wait(20000))
            qWarning("transfer did not finish");
        m_progress = progress;
        return transfer;
    }
    QString target(const QString &name = "clip.flv") const { return m_dir.filePath(name); }

    MediaFixture m_media;
    MediaFixture m_other{"127.0.0.3"};
    QTemporaryDir m_dir;
    QTemporaryDir m_appData;
    QList<QList<QVariant>> m_progress; // of the last run
};

QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
