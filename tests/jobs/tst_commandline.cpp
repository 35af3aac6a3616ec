// The real program's command line: "--get" without a window, and a later
// start handing its addresses to the window already running.

#include "BrowserFrame.h"
#include "BrowserSocket.h"
#include "JobHistory.h"
#include "MediaFixture.h"
#include "TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtTest>

#include <csignal>

class TestCommandLine : public QObject
{
    Q_OBJECT

    struct Ran { int exitCode = -1; QString out, err; };

    MediaFixture m_media;
    QTemporaryDir m_home;
    QProcess m_window;

    QString perUser() const { return m_home.filePath("appdata/Vidarro"); }
    QString log() const { return readFile(perUser() + QString("/log_%1.txt").arg(QDate::currentDate().dayOfYear())); }

    static Ran vidarro(const QStringList &arguments)
    {
        QProcess process;
        process.start(VIDARRO_BIN_DIR "/vidarro", arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // The window's answer to one frame; empty when it closed without one.
    QJsonObject sendFrame(const QByteArray &bytes) const
    {
        for (const QString &name : BrowserSocket::serverPlaces(perUser(), false, "handover").names) {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(1000))
                continue;
            socket.write(bytes);
            QByteArray reply;
            for (bool more = true; more && BrowserFrame::decode(reply).kind == BrowserFrame::Step::Kind::NeedMore;
                 reply += socket.readAll())
                more = socket.bytesAvailable() > 0 || socket.waitForReadyRead(10000);
            return QJsonDocument::fromJson(BrowserFrame::decode(reply).payload.toByteArray()).object();
        }
        return {};
    }

    // Tags, chapters and cover on or off for the program's next runs.
    void setFinishing(bool on) const
    {
        const QString path = perUser() + "/sniffer.ini";
        if (!QFileInfo::exists(path)) {
            if (on)
                return;   // the program makes it from the template, with them on
            QVERIFY(QDir().mkpath(perUser()));
            writeFile(path, readFile(VIDARRO_SOURCE_DIR "/resources/sniffer_linux.ini"));
        }
        QByteArray text = readFile(path);
        for (const QByteArray key : {"embed_tags", "embed_chapters", "embed_cover"}) {
            text.replace(QByteArray(key + (on ? "=false" : "=true")), QByteArray(key + (on ? "=true" : "=false")));
            if (!text.contains(QByteArray(key + "=")))   // the program keeps only what it was given
                text.replace(QByteArray("[General]\n"), QByteArray("[General]\n" + key + (on ? "=true\n" : "=false\n")));
        }
        writeFile(path, text);
    }

    bool windowAnswers() const { return sendFrame(BrowserFrame::encode("{\"action\":\"open\",\"addresses\":[]}"))["ok"].toBool(); }

    void startWindow()
    {
        if (m_window.state() != QProcess::NotRunning)
            return;
        // The tool counts as updated today: the window starts no update of its own.
        const QDate today = QDate::currentDate();
        QVERIFY(QDir().mkpath(perUser()));
        writeFile(perUser() + "/sniffer.ini",
                  QString("[General]\nlast_update=%1\nlast_update_year=%2\nsavepath_video=%3\n")
                          .arg(today.dayOfYear()).arg(today.year()).arg(m_home.filePath("video")).toUtf8()
                      + readFile(VIDARRO_SOURCE_DIR "/resources/sniffer_linux.ini"));
        m_window.start(VIDARRO_BIN_DIR "/vidarro", QStringList());
        QTRY_VERIFY2_WITH_TIMEOUT(windowAnswers(), m_window.readAllStandardError().constData(), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.start(), qPrintable(m_media.errorString()));
        QVERIFY2(m_media.makeStreams(), qPrintable(m_media.errorString()));
        QVERIFY2(m_media.makeFinishing(), qPrintable(m_media.errorString()));
        QVERIFY(m_media.route("slow.mp4", {.headers = {"Content-Type: video/mp4"}, .rate = 200000, .made = 64 << 20}));
        QVERIFY(m_media.route("two.mp4", {.headers = {"Content-Type: video/mp4"}, .made = 2 << 20}));
        QVERIFY(m_media.addFeed("feed.xml", "Local Podcast", {{"First Song", "clip.mp3"}, {"Second Song", "clip.mp3"},
                                                              {"Third Clip", "clip.mp4"}}));
        QVERIFY(m_media.addFeed("hostile.xml", "../../x", {{"", "clip.mp3"}, {QString(5000, 't'), "clip.mp3"},
                                                           {"../../x", "clip.mp3"}}));
        QList<std::pair<QString, QString>> many;
        for (int n = 1; n <= 100000; ++n)
            many.append({QString("Episode %1").arg(n), "clip.mp3"});
        QVERIFY(m_media.addFeed("big.xml", "Big Feed", many));
        // Every program started here, and the test's own socket look-up, use these folders.
        QVERIFY(QDir().mkpath(m_home.filePath("run")));
        QVERIFY(QFile::setPermissions(m_home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", m_home.filePath("run").toUtf8());
        qputenv("APPDATA", m_home.filePath("appdata").toUtf8());
        qputenv("HOME", m_home.path().toUtf8());
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(name, m_home.filePath(name).toUtf8());
        qputenv("VIDARRO_TOOL_RELEASE_URL", "http://127.0.0.1:9/no-release");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    void cleanupTestCase()
    {
        m_window.terminate();
        if (!m_window.waitForFinished(15000))
            m_window.kill();
    }

    void get_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");   // the file's streams by ffprobe and its length, its size, or words on stderr
        const QString master = m_media.url("hls/master.m3u8"), one = m_media.url("one.html");
        QTest::newRow("720p with sound") << master << QStringList{"--quality", "720"} << 0 << "h264,720 aac 6s";
        QTest::newRow("audio as MP3") << master << QStringList{"--quality", "audio"} << 0 << "mp3 6s";
        QTest::newRow("404") << m_media.url("missing.m3u8") << QStringList() << 1 << "does not exist (HTTP 404 or 410)";
        QTest::newRow("file address") << "file:///etc/passwd" << QStringList() << 2 << "This address cannot be used.";
        QTest::newRow("unknown quality") << master << QStringList{"--quality", "4k"} << 2 << "unknown quality";
        QTest::newRow("subtitles and a part") << one << QStringList{"--subs", "en,de", "--section", "0:01-0:03"} << 0
                                              << "h264,240 aac mov_text,N/A bin_data mjpeg,90 2s";
        QTest::newRow("subtitles beside") << one << QStringList{"--subs", "en", "--subs-beside"} << 0
                                          << "h264,240 aac bin_data mjpeg,90 6s";
        QTest::newRow("language with a slash") << one << QStringList{"--subs", "en,../../x"} << 2
                                               << "not a subtitle language code: \"../../x\"";
        QTest::newRow("part past the end") << m_media.url("six.mp4") << QStringList{"--section", "0:01-0:09"} << 1
                                           << "The video is 0:06 long: a part up to 0:09 goes past its end.";
        QTest::newRow("To before From") << one << QStringList{"--section", "0:03-0:01"} << 2
                                        << "To (0:01) must come after From (0:03).";
        // The route of this run: 2 MB at 200 KiB/s takes 10 s; every request through the proxy.
        const QString proxy = "http://127.0.0.1:%1";
        QTest::newRow("rate limit") << m_media.url("two.mp4") << QStringList{"--limit-rate", "200K"} << 0 << "2097152 bytes";
        QTest::newRow("through a proxy") << master << QStringList{"--quality", "360", "--proxy",
                                                                  "http://user:pw-s3cret@127.0.0.1:" + QString::number(m_media.proxyPort())}
                                         << 0 << "h264,360 aac 6s";
        QTest::newRow("proxy refuses") << master << QStringList{"--proxy", proxy.arg(9)} << 1 << "The proxy could not be used";
        QTest::newRow("proxy never answers") << master << QStringList{"--proxy", proxy.arg(m_media.silentPort())} << 1
                                             << "The proxy could not be used";
        QTest::newRow("not a rate") << master << QStringList{"--limit-rate", "fast"} << 2 << "--limit-rate \"fast\"";
        QTest::newRow("not a proxy") << master << QStringList{"--proxy", "ftp://127.0.0.1:21"} << 2 << "only http:// and socks5://";
    }

    void get()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        const qsizetype proxied = m_media.proxiedHeads().size(), served = m_media.requestHeads().size();
        // A file of bytes that is no media takes no tags.
        setFinishing(!options.contains("--limit-rate"));
        QElapsedTimer clock;
        clock.start();
        const Ran ran = vidarro(QStringList{"--get", address, "--folder", folder.path()} + options);
        QVERIFY2(ran.exitCode == exitCode, qPrintable(ran.err));
        // A proxy that fails ends the job within the tool's own timeout; the limit reaches the tool
        // (the download alone is timed in tst_downloader).
        QVERIFY2(clock.elapsed() < 90000 && (!options.contains("--limit-rate") || exitCode || clock.elapsed() >= 8000),
                 qPrintable(QString::number(clock.elapsed())));
        if (QTest::currentDataTag() == QByteArray("through a proxy"))
            QCOMPARE(MediaFixture::paths(m_media.requestHeads(), served, true) - MediaFixture::paths(m_media.proxiedHeads(), proxied), QSet<QString>());
        QVERIFY(!log().contains("pw-s3cret"));
        // Made from the template on the first run, as the window does.
        QVERIFY(QFileInfo::exists(perUser() + "/sniffer.ini"));
        if (exitCode != 0) {
            QVERIFY2(ran.err.contains(expected), qPrintable(ran.err));
            QVERIFY(ran.out.isEmpty());
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        const QString file = ran.out.trimmed();
        QCOMPARE(QFileInfo(file).absolutePath(), folder.path());
        QVERIFY(ran.err.contains('%'));
        if (expected.endsWith(" bytes")) {
            QCOMPARE(QString::number(QFileInfo(file).size()) + " bytes", expected);
            return;
        }
        const MediaFixture::Ran probe = MediaFixture::execute(MediaFixture::program("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_name,height", "-of", "csv=p=0", file},
            QProcessEnvironment::systemEnvironment(), false);
        // The first stream's length: subtitles of a part are kept whole.
        const MediaFixture::Ran length = MediaFixture::execute(MediaFixture::program("ffprobe"),
            {"-v", "error", "-select_streams", "0", "-show_entries", "stream=duration", "-of", "csv=p=0", file},
            QProcessEnvironment::systemEnvironment(), false);
        QCOMPARE(probe.output.simplified() + QString(" %1s").arg(qRound(length.output.toDouble())), expected);
        QCOMPARE(QFileInfo::exists(file.section('.', 0, -2) + ".en.srt"), options.contains("--subs-beside"));

        JobHistory history(perUser());
        QVERIFY(history.open().ok);
        QSignalSpy found(&history, &JobHistory::found);
        history.search({}, 100);
        QVERIFY(found.wait(10000));
        const auto records = found.first().at(1).value<QList<JobRecord>>();
        QVERIFY(std::any_of(records.cbegin(), records.cend(), [&](const JobRecord &record) {
            return record.result.file == file && record.state == JobState::Finished;
        }));
    }

    void playlist_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("files");   // in the playlist's folder, or the words on stderr
        const QStringList none;
        QTest::newRow("entries 1 and 3") << "feed.xml" << "1,3" << none << 0
                                         << QStringList{"Local Podcast/First Song.mp3", "Local Podcast/Third Clip.mp4"};
        QTest::newRow("untrusted names, every entry")
            << "hostile.xml" << "" << none << 0 << QStringList{"x/Entry 1.mp3", "x/" + QString(200, 't') + ".mp3", "x/x.mp3"};
        QTest::newRow("100,000 entries: the first 10,000 listed") << "big.xml" << "10000,10001" << none << 0
            << QStringList{"Big Feed/Episode 10000.mp3", "the first 10000 of 100000 entries"};
        // The first of two videos of a page: its subtitles are the page's.
        QTest::newRow("a video of a page, its subtitles inside")
            << "two.html" << "1" << QStringList{"--subs", "en"} << 0 << QStringList{"Two Clips/Two Clips (1).mp4"};
        QTest::newRow("a video of a page, its subtitles beside") << "two.html" << "1" << QStringList{"--subs", "en", "--subs-beside"}
            << 0 << QStringList{"Two Clips/Two Clips (1).en.srt", "Two Clips/Two Clips (1).mp4"};
        QTest::newRow("no such entry") << "feed.xml" << "7" << none << 1 << QStringList{"no entry of the playlist to save"};
        QTest::newRow("unreadable items") << "feed.xml" << "1,x" << none << 2 << QStringList{"unknown entries"};
        QTest::newRow("items of one item") << "clip.mp3" << "1" << none << 1
                                           << QStringList{"--items needs the address of a playlist"};
    }

    void playlist()
    {
        QFETCH(QString, feed);
        QFETCH(QString, items);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, files);
        QTemporaryDir folder;
        // Saved as the feed serves them: no tags written into its MP3s.
        setFinishing(false);
        QStringList arguments = QStringList{"--get", m_media.url(feed), "--folder", folder.path()} + options;
        if (!items.isEmpty())
            arguments << "--items" << items;
        const Ran ran = vidarro(arguments);
        QVERIFY2(ran.exitCode == exitCode, qPrintable(ran.err));
        if (exitCode != 0) {
            QVERIFY2(ran.err.contains(files.first()), qPrintable(ran.err));
            return;
        }
        if (files.last().startsWith("the first"))
            QVERIFY2(ran.err.contains(files.takeLast()), qPrintable(ran.err));
        // One saved path a line, in the playlist's order; nothing else in the folder but subtitles beside them.
        QStringList saved;
        for (const QString &file : std::as_const(files))
            saved << folder.filePath(file);
        QCOMPARE(ran.out.trimmed().split('\n'), saved.filter(QRegularExpression("\\.mp[34]$")));
        QDirIterator all(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList found;
        while (all.hasNext())
            found << all.next();
        found.sort();
        QCOMPARE(found, saved);
        for (const QString &file : std::as_const(saved)) {
            if (file.endsWith(".mp3")) {
                QVERIFY2(readFile(file) == m_media.bytes("clip.mp3"), qPrintable(file));
            } else if (file.endsWith(".srt")) {
                QVERIFY2(QRegularExpression("^1\\r?\\n00:00:0\\d,\\d{3} --> ").match(readFile(file)).hasMatch(), readFile(file).constData());
            } else {
                QVERIFY2(MediaFixture::streamCodecs(file).contains("h264"), qPrintable(file));
                const MediaFixture::Ran languages = MediaFixture::execute(MediaFixture::program("ffprobe"),
                    {"-v", "error", "-select_streams", "s", "-show_entries", "stream_tags=language", "-of", "csv=p=0", file},
                    QProcessEnvironment::systemEnvironment(), false);
                QCOMPARE(languages.output.trimmed(), options.contains("--subs") && !options.contains("--subs-beside") ? "eng" : "");
            }
        }
    }

    void interrupted()
    {
        QTemporaryDir folder;
        QProcess get;
        get.start(VIDARRO_BIN_DIR "/vidarro", {"--get", m_media.url("slow.mp4"), "--folder", folder.path()});
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += get.readAllStandardError()).contains('%'), said.constData(), 60000);
        get.terminate();
        QVERIFY(get.waitForFinished(20000));
        QCOMPARE(get.exitCode(), 128 + SIGTERM);
        QVERIFY(get.readAllStandardOutput().isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QTRY_VERIFY(!MediaFixture::processMentions(m_media.url("slow.mp4")));
    }

    void handover()
    {
        startWindow();
        if (QTest::currentTestFailed())
            return;
        const QString master = m_media.url("hls/master.m3u8");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(vidarro({master}).exitCode, 0);
        QVERIFY(clock.elapsed() < 10000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("on the download page : \"" + master), 60000);
        QCOMPARE(m_window.state(), QProcess::Running);

        QCOMPARE(vidarro({"--queue", master}).exitCode, 0);
        const QDir videos(m_home.filePath("video"));
        QTRY_VERIFY_WITH_TIMEOUT(videos.entryList({"*.mp4"}, QDir::Files).size() == 1
                                     && videos.entryList({"*.part*"}, QDir::Files).isEmpty(), 90000);

        // The window holds the history: a windowless save goes on without it.
        QTemporaryDir folder;
        const Ran got = vidarro({"--get", master, "--quality", "360", "--folder", folder.path()});
        QVERIFY2(got.exitCode == 0, qPrintable(got.err));
        QVERIFY2(got.err.contains("in use by another program"), qPrintable(got.err));
    }

    void hostileFrame_data()
    {
        QTest::addColumn<QByteArray>("frame");
        const quint32 huge = (1 << 20) + 1;   // over the handover limit, which a saved stream's headers need
        QTest::newRow("file address") << BrowserFrame::encode("{\"action\":\"open\",\"addresses\":[\"file:///etc/passwd\"]}");
        QTest::newRow("queue nothing") << BrowserFrame::encode("{\"action\":\"queue\",\"addresses\":[]}");
        QTest::newRow("unknown action") << BrowserFrame::encode("{\"action\":\"run\",\"addresses\":[\"http://127.0.0.1/\"]}");
        QTest::newRow("garbage") << BrowserFrame::encode("\xff\xfe{not json");
        QTest::newRow("oversized") << QByteArray(reinterpret_cast<const char *>(&huge), 4) + QByteArray(4096, 'x');
    }

    void hostileFrame()
    {
        QFETCH(QByteArray, frame);
        startWindow();
        if (QTest::currentTestFailed())
            return;
        const QJsonObject answer = sendFrame(frame);
        QVERIFY(answer.contains("ok") && !answer["ok"].toBool() && !answer["error"].toString().isEmpty());
        QVERIFY(windowAnswers() && log().contains("handover : refused"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
