// The driver against the real launcher, yt-dlp, ffmpeg and update script
// on media served from 127.0.0.1, and against fake-tool.sh (in the places of
// run, ffmpeg and yt-dlp) for what the real programs cannot be made to do.

#include "Downloader.h"
#include "MediaFixture.h"
#include "NetworkRoute.h"
#include "Platform.h"
#include "ProcessReaper.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

Q_DECLARE_METATYPE(FinishChoices)

namespace {

// With a user name and a password that must reach the tool by file only,
// and a query value that no log may show.
const QString pageAddress = QStringLiteral("http://us'er:s3cr3t%20pw@127.0.0.1:9/watch?v=1&token=t0ken");

// State, parent and group of every process.
QMap<qint64, QList<QByteArray>> processes()
{
    QMap<qint64, QList<QByteArray>> all;
    for (const QString &name : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = readFile("/proc/" + name + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (name.toLongLong() > 0 && fields.size() > 2)
            all.insert(name.toLongLong(), fields.mid(0, 3));
    }
    return all;
}

// Groups led by children of this process, its own group aside (the server).
QList<qint64> childGroups()
{
    QList<qint64> groups;
    for (const QList<QByteArray> &p : processes()) {
        if (p.at(1).toLongLong() == ::getpid() && p.at(2).toLongLong() != ::getpgrp())
            groups << p.at(2).toLongLong();
    }
    return groups;
}

QList<qint64> descendants(qint64 pid)
{
    const QMap<qint64, QList<QByteArray>> all = processes();
    QList<qint64> found{pid};
    for (qsizetype i = 0; i < found.size(); ++i) {
        for (auto p = all.cbegin(); p != all.cend(); ++p) {
            if (p->at(1).toLongLong() == found.at(i))
                found << p.key();
        }
    }
    return found.mid(1);
}

// Zombies wait for init to collect them; they run no more.
bool alive(qint64 pid)
{
    const QList<QByteArray> p = processes().value(pid);
    return !p.isEmpty() && p.at(0) != "Z";
}

qint64 peakMemoryKb()
{
#ifdef __SANITIZE_ADDRESS__
    // Freed memory waits in quarantine there: the peak tells nothing.
    return 0;
#endif
    const QByteArray status = readFile("/proc/self/status");
    const qsizetype at = status.indexOf("VmHWM:") + 6;
    return status.mid(at, status.indexOf('\n', at) - at).trimmed().split(' ').value(0).toLongLong();
}

// The streams of a media file as ffprobe reads them: "codec WxH Ns" each.
QString streams(const QString &file)
{
    QProcess probe;
    probe.start(MediaFixture::program("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,width,height,duration",
                                                   "-of", "json", file});
    if (!probe.waitForFinished(30000))
        return {};
    QStringList found;
    for (const QJsonValue &stream : QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray()) {
        QString text = stream["codec_name"].toString();
        if (stream["width"].toInt() > 0)
            text += QString(" %1x%2").arg(stream["width"].toInt()).arg(stream["height"].toInt());
        found << text + QString(" %1s").arg(qRound(stream["duration"].toString().toDouble()));
    }
    return found.join(',');
}

bool anyAlive(const QList<qint64> &groups)
{
    return std::any_of(groups.cbegin(), groups.cend(), ProcessGroup::alive);
}

// Everything the driver says, in order: signal names and "error N"; the
// progress figures apart.
struct Answers
{
    QStringList seen;
    QStringList percents;

    explicit Answers(Downloader &d)
    {
        QObject::connect(&d, &Downloader::haveTitle, &d, [this] { seen << "haveTitle"; });
        QObject::connect(&d, &Downloader::haveFormats, &d, [this] { seen << "haveFormats"; });
        QObject::connect(&d, &Downloader::haveFile, &d, [this] { seen << "haveFile"; });
        QObject::connect(&d, &Downloader::doneExtractAudio, &d, [this] { seen << "doneExtractAudio"; });
        QObject::connect(&d, &Downloader::snifferUpdated, &d, [this] { seen << "snifferUpdated"; });
        QObject::connect(&d, &Downloader::hasError, &d, [this](Downloader::errors e) { seen << QString("error %1").arg(e); });
        QObject::connect(&d, &Downloader::percent, &d, [this](float v) { percents << QString::number(v); });
    }
    // The answers so far, sorted, once `count` have come.
    QString wait(int count = 1)
    {
        (void)QTest::qWaitFor([&] { return seen.size() >= count; }, 120000);
        QStringList sorted = seen;
        sorted.sort();
        return sorted.join(',');
    }
};

// Starts a request: title, formats, address (both), file CODE, extract, update.
void ask(Downloader &d, const QString &request, const QString &source, const QString &target)
{
    const QString kind = request.section(' ', 0, 0);
    if (kind == "title" || kind == "address")
        d.requestTitle();
    if (kind == "formats" || kind == "address")
        d.requestFormats();
    if (kind == "file")
        d.requestFile(request.section(' ', 1), target);
    if (kind == "extract")
        d.extractAudio(source, target);
    if (kind == "update")
        d.checkUpdates();
}

// What the driver holds after a request of that kind.
QString held(const Downloader &d, const QString &request, const Answers &answers)
{
    const QString kind = request.section(' ', 0, 0);
    QStringList formats;
    for (const FormatInfo &f : std::as_const(d.info->formats))
        formats << f.code + ':' + f.extension + (kind == "address" ? (f.best ? ":1" : ":0") : "");
    if (kind == "title")
        return d.info->title + '|' + d.info->duration;
    if (kind == "formats")
        return formats.join(',');
    QStringList subtitles;
    for (const SubtitleInfo &subtitle : std::as_const(d.info->subtitles))
        subtitles << Finish::label(subtitle) + '=' + subtitle.code;
    if (kind == "address")
        return d.info->title + '|' + d.info->duration + '|' + formats.join(',')
               + (subtitles.isEmpty() ? QString() : '|' + subtitles.join(','));
    if (kind == "file")
        return answers.percents.join(',');
    if (const std::optional<ToolUpdate> u = d.toolUpdate())
        return QStringList{u->tool, u->version, u->previous, u->updated ? "1" : "0"}.join('|');
    return {};
}

} // namespace

class tst_Downloader : public QObject
{
    Q_OBJECT

private:
    MediaFixture media;
    QTemporaryDir app;   // the fake in the places of run and ffmpeg, the real update script
    QTemporaryDir bin;   // PATH of the update script: the fake as yt-dlp, a few tools
    QTemporaryDir work;
    QTemporaryDir out;
    QTemporaryDir disk;  // a full disk, once mounted

    QString binFolder() const { return qEnvironmentVariable("VIDARRO_BIN_DIR"); }

    // Clears what earlier tests left, then sets the fake's behaviour. A
    // value "@text" becomes a file holding the text.
    void setFake(const QStringList &settings)
    {
        for (const QString &name : QProcessEnvironment::systemEnvironment().keys()) {
            if (name.startsWith("FAKE_"))
                qunsetenv(name.toUtf8().constData());
        }
        for (const QString &setting : settings + QStringList{"FAKE_LOG=" + work.filePath("arguments")}) {
            QString value = setting.section('=', 1);
            if (value.startsWith('@')) {
                writeFile(work.filePath(setting.section('=', 0, 0)), value.mid(1).toUtf8());
                value = work.filePath(setting.section('=', 0, 0));
            }
            qputenv(setting.section('=', 0, 0).toUtf8().constData(), value.toUtf8());
        }
        QFile::remove(work.filePath("arguments"));
        QFile::remove(work.filePath("child"));
        QFile::remove(work.filePath("arguments.conf"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.start());
        QVERIFY2(media.makeStreams(3), qPrintable(media.errorString()));
        QVERIFY2(media.makeFinishing(), qPrintable(media.errorString()));
        QVERIFY(media.addFile("plain.html", "<!DOCTYPE html>\n<html><head><title>Plain</title></head><body>No media</body></html>\n"));
        QVERIFY(media.addFile("notes.txt", "Nothing to hear.\n"));
        QVERIFY(media.addFile("two.bin", MediaFixture::pattern(2 * 1048576)));
        QVERIFY(media.route("two.mp4", {.headers = {"Content-Type: video/mp4"}, .file = "two.bin"}));
        QCOMPARE(MediaFixture::execute(MediaFixture::program("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                 "anoisesrc=d=2", "-c:a", "aac", "-b:a", "256k", media.filePath("loud.m4a")}).exitCode, 0);
        QVERIFY(app.isValid() && bin.isValid() && work.isValid() && out.isValid());
        for (const QString &copy : {app.filePath("run"), app.filePath("ffmpeg"), bin.filePath("yt-dlp")})
            QVERIFY(QFile::copy(QFINDTESTDATA("fake-tool.sh"), copy));
        QVERIFY(QFile::copy(binFolder() + "/update.sh", app.filePath("update.sh")));
        for (const char *tool : {"readlink", "head", "tr", "sed", "cat"})
            QVERIFY(QFile::link(QStandardPaths::findExecutable(tool), bin.filePath(tool)));
    }

    void cleanupTestCase()
    {
        ::umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH);
    }

    void init()
    {
        QVERIFY(QDir(out.path()).removeRecursively() && QDir().mkpath(out.path()));
    }

    void fakeTools_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("fake");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("outcome");      // the signal, or "error N"
        QTest::addColumn<QString>("answer");       // what the driver holds (or emitted) afterwards
        QTest::addColumn<QStringList>("arguments"); // what the tool got; "-": it never ran
        QTest::addColumn<QStringList>("left");     // files that stay of get.mp4*, in.flv, out.mp3*
        const QStringList config{"--config-locations", "CONFIG"};
        const QStringList title = config + QStringList{"--get-title", "--get-duration", "URL"};
        const QStringList listing = config + QStringList{"--list-formats", "URL"};
        const QStringList file = config + QStringList{"URL", "-o", "TARGET"},
                          ffmpeg{"-nostdin", "-n", "-i", "SOURCE", "-vn", "-b:a", "128k", "-f", "mp3", "TARGET.part"};
        const QStringList never{"-"}, none, mp4{"get.mp4"}, flv{"in.flv"};
        auto row = [](const char *name, const QString &request, const QStringList &fake, const QString &setup,
                      const QString &outcome, const QString &answer, const QStringList &arguments,
                      const QStringList &left) {
            QTest::newRow(name) << request << fake << setup << outcome << answer << arguments << left;
        };
        row("title fails", "title", {"FAKE_OUT=@New\n1:00\n", "FAKE_EXIT=3"}, "", "error 3", "Old|2:00", title, none);
        row("title cannot start", "title", {}, "not startable", "error 3", "Old|2:00", never, none);
        row("formats fail", "formats", {"FAKE_OUT=@18 mp4 640x360\n", "FAKE_EXIT=1"}, "", "error 1", "5:flv", listing,
            none);
        // Figures of the last line that has one; none for a read without.
        row("file, progress", "file", {"FAKE_OUT=@[download] Destination: x\n[download]  10.0%\n[download]  20.0%\n",
             "FAKE_THEN=@[download] Destination: y\n", "FAKE_TARGET=1"},
            "", "haveFile", "20", file, mp4);
        row("file, tool's error line", "file", {"FAKE_PART=1", "FAKE_EXIT=1", "FAKE_ERR=ERROR: unable to download video data: HTTP Error 403: Forbidden"},
            "", "error 20", "", file, none);
        row("file, code 22", "file 22", {"FAKE_TARGET=1", "FAKE_OUT=@]1e9%\n"}, "", "haveFile", "100",
            file + QStringList{"--format", "22"}, mp4);
        row("file fails", "file", {"FAKE_PART=1", "FAKE_TARGET=1", "FAKE_EXIT=1"}, "", "error 2", "", file, none);
        row("file, none written", "file", {}, "", "error 2", "", file, none);
        row("file cannot start", "file", {}, "not startable", "error 2", "", never, none);
        row("file exists", "file", {}, "target exists", "error 2", "", never, mp4);
        row("extraction fails", "extract", {"FAKE_TARGET=1", "FAKE_EXIT=1"}, "", "error 5", "", ffmpeg, flv);
        row("extraction, none written", "extract", {}, "", "error 6", "", ffmpeg, flv);
        // Nothing ffprobe can read: the encoder's best variable rate.
        row("source not removable", "extract", {"FAKE_TARGET=1"}, "source is a folder", "error 7", "",
            QStringList(ffmpeg).replaceInStrings("-b:a", "-q:a").replaceInStrings("128k", "0"),
            {"in.flv", "out.mp3"});
        row("ffmpeg cannot start", "extract", {}, "not startable", "error 5", "", never, flv);
        row("extraction target exists", "extract", {}, "target exists", "error 5", "", never, {"in.flv", "out.mp3"});
        // An MP3 already.
        row("extraction into itself", "extract", {}, "same file", "doneExtractAudio", "", never, {"out.mp3"});
        row("title, endless lines", "title",
            {"FAKE_OUT=@First Line\n", "FAKE_FLOOD=10485760", "FAKE_FLOOD_LINE=more output", "FAKE_ERR=complaint"},
            "", "haveTitle", "First Line|more output", title, none);
        // Lines cut at reads would invent formats; a line without end would be kept in pieces.
        row("listing over 64 KB", "formats", {"FAKE_FLOOD=10485760", "FAKE_FLOOD_LINE=18 mp4 640x360 (best)"}, "",
            "haveFormats", "18:mp4", listing, none);
        row("listing, no line end", "formats", {"FAKE_OUT=@22 webm 1x1\n", "FAKE_FLOOD=52428800"}, "", "haveFormats",
            "22:webm", listing, none);
        // Silence: nothing printed and no partial file growing.
        row("file, silent", "file", {"FAKE_STAY=1"}, "", "error 8", "", file, none);
        row("file, quiet but writing", "file", {"FAKE_PART=1", "FAKE_BUSY=2", "FAKE_TARGET=1"}, "", "haveFile", "",
            file, {"get.mp4", "get.mp4.part", "get.mp4.ytdl"});
        row("file, quiet but writing a track", "file", {"FAKE_TRACK=get.f1.mp4.part", "FAKE_BUSY=2", "FAKE_TARGET=1"},
            "", "haveFile", "", file, {"get.f1.mp4.part", "get.mp4"});
        const QString full = "FAKE_ERR=ERROR: unable to write data: [Errno 28] No space left on device";
        row("file, disk full", "file", {"FAKE_PART=1", full, "FAKE_EXIT=1"}, "", "error 10", "", file, none);
        // ffmpeg says so and still exits with 0 when closing its file failed.
        row("extraction, disk full", "extract", {"FAKE_TARGET=1", full}, "", "error 10", "", ffmpeg, flv);
        // The update itself is tst_toolupdate's: here only its ends.
        row("update without its tools", "update", {}, "no tools", "error 4", "", never, none);
        row("update cannot start", "update", {}, "not startable", "error 4", "", never, none);
    }
    void fakeTools()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, fake);
        QFETCH(QString, setup);
        QFETCH(QString, outcome);
        QFETCH(QString, answer);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, left);
        setFake(fake);
        Platform::setApplicationFolder(app.path());
        const QString kind = request.section(' ', 0, 0);
        const QString program = app.filePath(kind == "extract" ? "ffmpeg" : kind == "update" ? "update.sh" : "run");
        const QByteArray path = qgetenv("PATH");
        const int silence = ToolRun::silenceLimit();
        // Not for an extraction: its ffprobe, a real one, may be slow to speak on a busy machine.
        ToolRun::setSilenceLimit(kind == "extract" ? silence : 1000);
        static QStringList logged;
        static QtMessageHandler previous = nullptr;
        logged.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            logged << text;
            previous(type, context, text);
        });
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", path);
            ToolRun::setSilenceLimit(silence);
            qInstallMessageHandler(previous);
        });
        if (setup == "not startable")
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        if (kind == "update" || setup == "not startable")
            qputenv("PATH", (setup.isEmpty() ? bin.path() : work.path()).toUtf8());
        const QString target = out.filePath(kind == "extract" ? "out.mp3" : "get.mp4");
        const QString source = setup == "same file" ? target : out.filePath("in.flv");
        if (setup == "target exists")
            writeFile(target, "mine");
        if (kind == "extract" && setup == "source is a folder")
            QVERIFY(QDir().mkpath(source + "/inside"));
        else if (kind == "extract") // real sound for ffprobe: an FLV's 64 kbit/s MP3 track, or an MP3 file
            writeFile(source, media.bytes(setup == "same file" ? "clip.mp3" : "clip.flv"));

        const qint64 peak = peakMemoryKb();
        Downloader driver;
        driver.setReleaseUrl(media.url("status/404/release"));
        Answers answers(driver);
        driver.info->title = "Old";
        driver.info->duration = "2:00";
        driver.info->formats.append(FormatInfo{"5", false, "flv", "", ""});
        QVERIFY(driver.checkURL(QUrl(pageAddress)));
        ask(driver, request, source, target);
        // Answers come from the event loop, never from inside the call.
        QCOMPARE(answers.seen, QStringList());
        const bool refused = setup == "target exists";
        QCOMPARE(driver.job(), refused ? 0 : kind == "file" ? int(FileStep) : kind == "extract" ? int(AudioStep) : 0);
        QCOMPARE(answers.wait(), outcome);
        QCOMPARE(held(driver, request, answers), answer);
        QCOMPARE(driver.job(), 0);
        const int step = QStringList{"", "title", "formats", "file", "extract"}.indexOf(kind);
        if (step > 0)
            QCOMPARE(driver.info->done.contains(DownloadStep(step)), !outcome.startsWith("error"));
        const QString got = QString::fromUtf8(readFile(work.filePath("arguments")));
        QStringList ran = got.isEmpty() ? QStringList{"-"} : got.split('\n', Qt::SkipEmptyParts);
        if (ran.first() == "--config-locations") {
            // Credentials in a file of this user's alone, gone after the run.
            QCOMPARE(readFile(work.filePath("arguments.conf")),
                     "600\n# coding: utf-8\n--username 'us'\"'\"'er'\n--password 's3cr3t pw'\n");
            QVERIFY(!QFileInfo::exists(ran.at(1)));
            ran[1] = "CONFIG";
        }
        arguments.replaceInStrings("URL", "http://127.0.0.1:9/watch?v=1&token=t0ken")
            .replaceInStrings("TARGET", target).replaceInStrings("SOURCE", source);
        QCOMPARE(ran, arguments);
        QVERIFY2(!logged.join('\n').contains("s3cr3t") && !logged.join('\n').contains("t0ken"), qPrintable(logged.join('\n')));
        for (const char *name : {"get.mp4", "get.mp4.part", "get.mp4.ytdl", "in.flv", "out.mp3", "out.mp3.part"})
            QVERIFY2(QFileInfo::exists(out.filePath(name)) == left.contains(name), name);
        if (setup == "target exists")
            QCOMPARE(readFile(target), QByteArray("mine"));
        // Whatever the tool prints, what is kept of it stays small.
        QVERIFY2(peakMemoryKb() - peak < 24 * 1024, qPrintable(QString::number(peakMemoryKb() - peak)));
    }

    // Only what the window's own suites (tst_downloads, tst_streamrows) do not
    // already take through the real tools.
    void realTools_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("path");     // served path; "@" first: behind a user and password
        QTest::addColumn<QString>("name");     // the target's name
        QTest::addColumn<QString>("outcome");
        // held, or for a file "SAVED=FIXTURE" (same bytes) or "SAVED=streams" as ffprobe sees them
        QTest::addColumn<QString>("answer");
        auto row = [](const char *name, const QString &request, const QString &path, const QString &target,
                      const QString &outcome, const QString &answer) {
            QTest::newRow(name) << request << path << target << outcome << answer;
        };
        row("two sources", "address", "sources.html?b", "", "haveFormats,haveTitle", "Two Sources (1)|0:02|1:mp4:1,0:webm:0");
        row("a captioned video", "address", "two.html", "", "haveFormats,haveTitle", "Two Clips (1)|0:06|0:mp4:1|English=en");
        row("HLS with a subtitle group", "address", "subs/master.m3u8", "", "haveFormats,haveTitle",
            "master|0:06|800:mp4:1|German=de");
        // The tool's error line names the cause, for both runs of an address.
        row("address not supported", "address", "plain.html", "", "error 23,error 23", "Earlier|0:00|");
        row("slow file", "file", "throttle/400000/clip.flv", "whole.flv", "haveFile", "whole.flv=clip.flv");
        // Each row of a page saves its own container under its own extension.
        row("webm row", "file 0", "sources.html", "chosen.mp4", "haveFile", "chosen.webm=clip.webm");
        row("format not offered", "file 7", "sources.html", "none.mp4", "error 26", "");
        row("merged 360p of dash", "file m360", "dash/manifest.mpd", "d.mp4", "haveFile", "d.mp4=h264 640x360 3s,aac 3s");
        row("template signs", "file", "clip.mp4", "~ 50% %(title)s %% $HOME ${PATH} $NO_SUCH  b.mp4", "haveFile",
            "~ 50% %(title)s %% $HOME ${PATH} $NO_SUCH  b.mp4=clip.mp4");
        row("dash", "file", "clip.mp4", "-", "haveFile", "-.mp4=clip.mp4");
        // 2 MB at 200 KiB/s: 10 s, timed below; every request through the proxy.
        row("rate limit", "file", "two.mp4", "two.mp4", "haveFile", "two.mp4=two.bin");
        row("through a proxy", "file", "clip.mp4", "p.mp4", "haveFile", "p.mp4=clip.mp4");
        // Audio: MP3 kept as it came, other sound at no lower a rate, no sound a failure of its own.
        row("MP3 kept", "extract", "clip.mp3", "out.mp3", "doneExtractAudio", "out.mp3=clip.mp3");
        row("MP3 its own target", "extract", "clip.mp3", "in.mp3", "doneExtractAudio", "in.mp3=clip.mp3");
        row("AAC converted", "extract", "loud.m4a", "out.mp3", "doneExtractAudio", "out.mp3=rate");
        row("no sound", "extract", "notes.txt", "out.mp3", "error 11", "");
        row("target leading out", "file", "clip.mp4", "sub/../up.mp4", "error 2", "");
        row("target with a control character", "file", "clip.mp4", "a\x01b.mp4", "error 2", "");
        row("address with a password", "file", "@clip.mp4", "private.mp4", "haveFile", "private.mp4=clip.mp4");
        // Debian's copy once passed for current: no release, no success.
        row("update without a release", "update", "status/404/release", "", "error 4", "");
    }
    void realTools()
    {
        QFETCH(QString, request);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        QFETCH(QString, answer);
        Platform::setApplicationFolder(binFolder());
        Downloader driver;
        QCOMPARE(driver.tool(), QDir::toNativeSeparators(binFolder() + "/run"));
        Answers answers(driver);
        driver.info->title = "Earlier";
        driver.info->duration = "0:00";
        const QString kind = request.section(' ', 0, 0);
        QUrl address(media.url(path.mid(path.startsWith('@') ? 1 : 0)));
        if (path.startsWith('@'))
            address.setUserInfo("user:pw");
        QVERIFY(driver.checkURL(address));
        driver.setReleaseUrl(media.url(path));
        NetworkRoute route;
        if (QTest::currentDataTag() == QByteArray("rate limit"))
            route.bytesPerSecond = 200 * 1024;
        if (QTest::currentDataTag() == QByteArray("through a proxy"))
            route = {NetworkRoute::Proxy::Address, QUrl(QString("http://u:s3cr3t@127.0.0.1:%1").arg(media.proxyPort()))};
        NetworkRoute::setCurrent(route);
        const auto reset = qScopeGuard([] { NetworkRoute::setCurrent({}); });
        const qsizetype proxied = media.proxiedHeads().size(), served = media.requestHeads().size();
        // The limit timed from the first figure of the download on: the tool's start varies with the load.
        QElapsedTimer clock;
        connect(&driver, &Downloader::percent, this, [&clock] { if (!clock.isValid()) clock.start(); });
        const QString source = out.filePath("in." + QFileInfo(path).suffix());
        if (kind == "extract")
            QVERIFY(QFile::copy(media.filePath(path), source));
        ask(driver, request, source, out.filePath(name));
        QCOMPARE(answers.wait(kind == "address" ? 2 : 1), outcome);
        const bool ok = !outcome.startsWith("error");
        QCOMPARE(driver.job(), 0);
        // The tool's own line comes with every error it explained.
        if (outcome.startsWith("error 2") && outcome != "error 2")
            QVERIFY2(driver.toolLine().startsWith("ERROR:"), qPrintable(driver.toolLine()));
        if (route.bytesPerSecond)
            QVERIFY2(clock.elapsed() >= 8000 && clock.elapsed() <= 14000, qPrintable(QString::number(clock.elapsed())));
        if (route.throughProxy())
            QVERIFY(served < media.requestHeads().size()
                    && (MediaFixture::paths(media.requestHeads(), served, true) - MediaFixture::paths(media.proxiedHeads(), proxied)).isEmpty());
        const QStringList files = QDir(out.path()).entryList(QDir::Files);
        const QString saved = answer.section('=', 0, 0), expected = answer.section('=', 1);
        if (kind == "extract") {
            QCOMPARE(files, ok ? QStringList{saved} : QStringList());
            const auto rate = [](const QString &file) {
                return MediaFixture::execute(MediaFixture::program("ffprobe"), {"-v", "error", "-select_streams", "a:0",
                    "-show_entries", "stream=bit_rate", "-of", "csv=p=0", file}, {}, false).output.trimmed().toInt();
            };
            if (expected == "rate")
                QVERIFY(rate(out.filePath(saved)) >= rate(media.filePath(path)) && rate(media.filePath(path)) > 0);
            else if (ok)
                QCOMPARE(readFile(out.filePath(saved)), media.bytes(expected));
            return;
        }
        if (kind != "file") {
            QCOMPARE(held(driver, request, answers), answer);
            QCOMPARE(files, QStringList());
            // Side by side, the two runs of one address fetch it once.
            if (kind == "address" && ok && path.contains(".html"))
                QCOMPARE(media.requests("GET /" + path), 1);
            return;
        }
        QCOMPARE(files, ok ? QStringList{saved} : QStringList());
        QCOMPARE(driver.info->savedFile, ok ? QDir::toNativeSeparators(out.filePath(saved)) : QString());
        if (ok && QFileInfo::exists(media.filePath(expected)))
            QCOMPARE(readFile(out.filePath(saved)), media.bytes(expected));
        else if (ok)
            QCOMPARE(streams(out.filePath(saved)), expected);
        QCOMPARE(readFile(out.path() + "/../up.mp4"), QByteArray());
        // The bar only moves forward, within its range, to the end, for one file at a time,
        // also over the tracks of a merge.
        float last = 0;
        for (const QString &figure : std::as_const(answers.percents)) {
            QVERIFY2(figure.toFloat() <= 100 && (figure.toFloat() >= last || last == 100),
                     qPrintable(answers.percents.join(' ')));
            last = figure.toFloat();
        }
        QVERIFY(answers.percents.isEmpty() || last == 100);
        QVERIFY(answers.percents.size() >= (path.startsWith("throttle") ? 2 : 0));
        QCOMPARE(driver.info->done.contains(FileStep), ok);
    }

    // What the finishing choices make of a saved file, as ffprobe reads it.
    void finishedFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FinishChoices>("choices");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("files");     // in the folder, after an MP3 conversion for "audio"
        QTest::addColumn<QString>("probe");     // streams (but the chapters' own)|title|chapters of the first file
        QTest::addColumn<double>("seconds");    // its first stream's length, ± 0.2
        const QStringList en{"en"};
        QTest::newRow("subtitles in the file") << "two.html" << FinishChoices{.subtitles = en} << "haveFile" << "s.mp4"
            << "h264,aac,mov_text:eng||Opening,Closing" << 6.0;
        QTest::newRow("subtitles beside") << "two.html" << FinishChoices{.subtitles = en, .subtitlesBeside = true} << "haveFile" << "s.en.srt,s.mp4"
            << "h264,aac||Opening,Closing" << 6.0;
        QTest::newRow("HLS subtitle group") << "subs/master.m3u8" << FinishChoices{.subtitles = {"de"}} << "haveFile" << "s.mp4"
            << "h264,aac,mov_text:deu||" << 6.0;
        QTest::newRow("title, chapters, cover") << "two.html" << FinishChoices{.tags = true, .chapters = true, .cover = true} << "haveFile"
            << "s.mp4" << "h264,aac,mjpeg:cover|Two Clips (1)|Opening,Closing" << 6.0;
        QTest::newRow("title without chapters") << "two.html" << FinishChoices{.tags = true} << "haveFile" << "s.mp4"
            << "h264,aac|Two Clips (1)|" << 6.0;
        QTest::newRow("audio: title and cover") << "two.html" << FinishChoices{.tags = true, .cover = true} << "haveFile"
            << "s.mp3" << "mp3,mjpeg:cover|Two Clips (1)|" << 6.0;
        QTest::newRow("1-3 s of 6") << "six.mp4" << FinishChoices{.from = 1, .to = 3}
            << "haveFile" << "s.mp4" << "h264,aac||Opening,Closing" << 2.0;
        QTest::newRow("language with a slash") << "two.html" << FinishChoices{.subtitles = {"en/../../x"}} << "error 40" << ""
            << "" << 0.0;
        QTest::newRow("language read as an option") << "two.html" << FinishChoices{.subtitles = {"--exec=x"}} << "error 40" << ""
            << "" << 0.0;
    }
    void finishedFile()
    {
        QFETCH(QString, path);
        QFETCH(FinishChoices, choices);
        QFETCH(QString, outcome);
        QFETCH(QString, files);
        QFETCH(QString, probe);
        QFETCH(double, seconds);
        Platform::setApplicationFolder(binFolder());
        const bool audio = QString(QTest::currentDataTag()).startsWith("audio");
        Downloader driver;
        Answers answers(driver);
        QVERIFY(driver.checkURL(QUrl(media.url(path))));
        choices.coverBeside = audio && choices.cover;
        choices.cover = choices.cover && !audio;
        driver.setFinish(choices);
        const int asked = media.requests("GET /" + path);
        driver.requestFile(audio ? "ba/b" : "", out.filePath("s.mp4"));
        QCOMPARE(answers.wait(), outcome);
        if (audio) {
            const QString saved = driver.info->savedFile;
            driver.extractAudio(saved, out.filePath("s.mp3"), saved.section('.', 0, -2) + ".jpg");
            QCOMPARE(answers.wait(2), "doneExtractAudio,haveFile");
        }
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).join(','), files);
        if (files.isEmpty()) {
            QCOMPARE(media.requests("GET /" + path), asked);   // the tool never ran
            return;
        }
        const QString file = out.filePath(files.section(',', -1));
        QProcess ffprobe;
        ffprobe.start(MediaFixture::program("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,codec_type,duration:stream_tags="
                      "language:stream_disposition=attached_pic:format_tags=title", "-show_chapters",
                      "-of", "json", file});
        QVERIFY(ffprobe.waitForFinished(30000));
        const QJsonObject found = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
        QStringList streams, chapters;
        for (const QJsonValue &stream : found["streams"].toArray()) {
            const QString language = stream["tags"]["language"].toString();
            if (stream["codec_type"].toString() == "data")
                continue;
            streams << stream["codec_name"].toString() + (stream["disposition"]["attached_pic"].toInt() ? ":cover"
                                                          : language.isEmpty() || language == "und" ? QString() : ':' + language);
        }
        for (const QJsonValue &chapter : found["chapters"].toArray())
            chapters << chapter["tags"]["title"].toString();
        QCOMPARE(QStringList({streams.join(','), found["format"]["tags"]["title"].toString(), chapters.join(',')}).join('|'),
                 probe);
        const QString length = found["streams"][0]["duration"].toString();
        QVERIFY2(qAbs(length.toDouble() - seconds) <= 0.2, qPrintable(length));
        if (files.contains(".srt"))
            QVERIFY(readFile(out.filePath("s.en.srt")).startsWith("1\n00:00:00,000 --> 00:00:02,000\nHello\n"));
    }

    void toolMissing()
    {
        Platform::setApplicationFolder(work.filePath("empty"));
        Downloader driver;
        Answers answers(driver);
        QCOMPARE(answers.seen, QStringList());
        QCOMPARE(answers.wait(), "error 0");
        // No tool, no script suffix: no update script either.
        driver.checkUpdates();
        QCOMPARE(answers.seen, (QStringList{"error 0", "error 4"}));
    }

    void ending_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("how");
        QTest::newRow("download, a newer one") << "download" << "newer";
        QTest::newRow("extraction, stop") << "extract" << "stop";
        QTest::newRow("extraction, window closed") << "extract" << "destroy";
        QTest::newRow("listing, a newer one") << "formats" << "newer";
    }
    void ending()
    {
        QFETCH(QString, job);
        QFETCH(QString, how);
        // The fake ignores SIGTERM and keeps writing its partial file; the real
        // tools' cancel and window close are tst_downloads'.
        setFake(QStringList{"FAKE_STAY=1", "FAKE_CHILD=" + work.filePath("child"),
                            job == "formats" ? "FAKE_OUT=@22 mp4 1x1\n" : "FAKE_TARGET=1"}
                + QStringList(job == "download" ? 1 : 0, "FAKE_PART=1"));
        Platform::setApplicationFolder(app.path());
        auto *driver = new Downloader;
        Answers answers(*driver);
        const QString source = out.filePath("ended.flv");
        const QString request = job == "download" ? "file" : job;
        QVERIFY(driver->checkURL(QUrl(pageAddress)));
        if (job == "extract") // real sound, or ffprobe finds none and nothing is converted
            writeFile(source, media.bytes("clip.flv"));
        ask(*driver, request, source, out.filePath("ended.mp4"));
        // Under way: a partial file is there.
        const qsizetype files = QStringList{"formats", "download", "extract"}.indexOf(job);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(out.path()).entryList(QDir::Files).size() >= files, 30000);
        QTRY_VERIFY(QFileInfo::exists(work.filePath("child")));
        const QList<qint64> groups = childGroups();
        QVERIFY(!groups.isEmpty());

        QElapsedTimer clock;
        clock.start();
        if (how == "stop") {
            driver->stop();
            driver->stop();
        } else if (how == "newer") {
            setFake(job == "formats" ? QStringList{"FAKE_OUT=@18 mp4 640x360 (best)\n"}
                                     : QStringList{"FAKE_STAY=1", "FAKE_PART=1"});
            ask(*driver, request, source, out.filePath("newer.mp4"));
        } else {
            delete driver;
            driver = nullptr;
        }
        // Nothing waits for the tool: ending it only starts its end.
        QVERIFY2(clock.elapsed() < 250, qPrintable(QString::number(clock.elapsed())));
        if (job == "formats" && answers.wait() == "haveFormats")
            QCOMPARE(held(*driver, request, answers), "18:mp4");
        else if (driver)
            QCOMPARE(driver->job(), how == "newer" ? int(FileStep) : 0);
        delete driver;
        QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(groups), 10000);
        QTRY_COMPARE(ProcessReaper::pending(), 0);
        // The ended run said nothing.
        QCOMPARE(answers.seen, QStringList(job == "formats" ? 1 : 0, "haveFormats"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    }

    void fullDisk_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("extraction") << "extract";
        QTest::newRow("download") << "file";
    }
    void fullDisk()
    {
        QFETCH(QString, request);
        if (::geteuid() != 0)
            QSKIP("a disk of its own (a small tmpfs in a mount namespace) needs root");
        // This thread, and what it starts, see a 2 MB disk over `disk`.
        static const bool mounted = ::unshare(CLONE_NEWNS) == 0
                                    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                    && ::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=2m") == 0;
        if (!mounted)
            QSKIP("no mount namespace here");
        Platform::setApplicationFolder(binFolder());
        const QString source = disk.filePath("source.mp4");
        writeFile(source, media.bytes("clip.mp4"));
        QFile filler(disk.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(QByteArray(4096, 'f')) == 4096) {
        }
        Downloader driver;
        Answers answers(driver);
        QVERIFY(driver.checkURL(QUrl(media.url("clip.mp4"))));
        ask(driver, request, source, disk.filePath("target.mp3"));
        QCOMPARE(answers.wait(), "error 10");
        // Nothing partial stays; the source is whole.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), (QStringList{"filler", "source.mp4"}));
        QCOMPARE(readFile(source), media.bytes("clip.mp4"));
        QVERIFY(filler.remove());
    }

    void childrenDieWithTheApplication()
    {
        // A program with a title run and a download under way, killed outright.
        // The title run's launcher waits silently for its yt-dlp, which
        // reads a page at one byte a second: neither would notice alone.
        QProcess owner;
        owner.start(ORPHAN_HELPER, {binFolder(), media.url("throttle/1/page.html"), media.url("throttle/2000/clip.flv"),
                                    out.filePath("orphan.flv")});
        QVERIFY(owner.waitForStarted());
        QList<qint64> children;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out.filePath("orphan.flv.part"))
                                     && (children = descendants(owner.processId())).size() >= 3,
                                 30000);
        ::kill(pid_t(owner.processId()), SIGKILL);
        QVERIFY(owner.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(children.cbegin(), children.cend(), alive), 10000);
    }
};

QTEST_GUILESS_MAIN(tst_Downloader)
#include "tst_downloader.moc"
