#include "CaptureSession.h"
#include "LogHandler.h"
#include "MediaFixture.h"
#include "NetworkRoute.h"
#include "PlaylistListing.h"
#include "WindowHarness.h"

#include "ui_InsertURL.h"
#include "ui_Navigation.h"
#include "ui_OldSniffer.h"
#include "ui_Options.h"
#include "ui_Progress.h"
#include "ui_Settings.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace PageLayout;

// The window on its own: pages, messages, menus, updates, the sniffed list.
class tst_Window : public QObject
{
    Q_OBJECT

private:
    QList<QUrl> m_opened;
    static inline QStringList s_log;
    static void keep(QtMsgType, const QMessageLogContext &, const QString &text) { s_log << text; }

public slots:
    void open(const QUrl &url) { m_opened << url; }

private slots:
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }

    void init()
    {
        m_opened.clear();
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }

    void pagesShowTheirPanels_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("panels");
        QTest::newRow("main") << 0 << 60 << QList<int>{Navigation};
        QTest::newRow("busy") << 1 << 120 << QList<int>{Progress};
        QTest::newRow("address") << 2 << 176 << QList<int>{Navigation, InsertURL};
        QTest::newRow("settings") << 4 << 509 << QList<int>{Navigation, Settings};
        QTest::newRow("sniffed media") << 5 << 290 << QList<int>{Navigation, OldSniffer};
        QTest::newRow("update") << 6 << 60 << QList<int>{Navigation};
    }

    void pagesShowTheirPanels()
    {
        QFETCH(int, page);
        QFETCH(int, height);
        QFETCH(QList<int>, panels);
        WindowHarness harness;
        Sniffer *w = harness.start();
        w->showPage(page);
        QCOMPARE(w->size(), QSize(400, height));
        for (int p = 0; p < panelCount; ++p)
            QCOMPARE(w->panel(Panel(p))->isVisible(), panels.contains(p));
        QCOMPARE(w->navigationForm()->stackedWidget->currentIndex(), page == 0 ? 0 : 1);
        QCOMPARE(w->windowTitle(), QString("Vidarro v.1.0.0.218"));
        // Back leads to the main page; the download page waits for an address's answers.
        w->navigationForm()->btnBack->click();
        w->showPage(DownloadPage);
        QCOMPARE(w->currentPage(), 0);
    }

    void theBusyBarNeverCompletesAndCancelStops()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        enter(w->navigationForm()->btnDownloaderYT, w, "http://127.0.0.1:9/x");
        QCOMPARE(w->currentPage(), 1);
        QProgressBar *bar = w->progressForm()->progressBar;
        int jumps = 0;
        for (int tick = 0; tick < 2000; ++tick) {
            const int before = bar->value();
            QMetaObject::invokeMethod(w, "progressBarIteration");
            QVERIFY(bar->value() < 100);
            if (bar->value() != before + 1)
                QVERIFY(++jumps && before >= 97 && bar->value() >= 20);
        }
        QVERIFY(jumps > 10);
        w->progressForm()->btnCloseProgress->click();
        QCOMPARE(w->currentPage(), 0);
        QCOMPARE(bar->value(), 100);
        w->showPage(1);
        QVERIFY(!w->busyIndicatorTimer()->isActive());
    }

    void addressesAreCheckedAgainstTheButtonsList_data()
    {
        QTest::addColumn<bool>("videoSites");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << true << "" << "Not a usable address";
        QTest::newRow("invalid") << true << "http://exa mple.com:99999/" << "Not a usable address";
        QTest::newRow("no scheme, video sites") << true << "www.youtube.com/watch?v=1" << "Not a video site";
        QTest::newRow("no scheme, other sites") << false << "vimeo.com/1" << "Not a usable address";
        QTest::newRow("other list") << true << "https://vimeo.com/1" << "Not a video site";
        QTest::newRow("capitals are lowered") << true << "https://WWW.YOUTUBE.COM/x" << "";
        QTest::newRow("fragment of a longer host") << true << "https://m.youtube.com.example/x" << "";
        QTest::newRow("other sites accept theirs") << false << "https://player.vimeo.com/1" << "";
        QTest::newRow("pasted with blanks and a line end") << true << " \thttps://www.youtube.com/x\n" << "";
    }

    void addressesAreCheckedAgainstTheButtonsList()
    {
        QFETCH(bool, videoSites);
        QFETCH(QString, address);
        QFETCH(QString, error);
        WindowHarness harness;
        Sniffer *w = harness.start();
        s_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep);
        enter(videoSites ? w->navigationForm()->btnDownloaderYT : w->navigationForm()->btnDownloaderOS, w, address);
        qInstallMessageHandler(previous);
        QCOMPARE(w->currentPage(), error.isEmpty() ? 1 : 2);
        QCOMPARE(harness.responder.messages.size(), error.isEmpty() ? 0 : 1);
        if (error.isEmpty())
            return;
        const UserDialogs::Message shown = harness.responder.messages.first();
        QCOMPARE(shown.title, QString("Address"));
        QVERIFY(shown.text.startsWith(error + "<br><br><hr>"));
        QVERIFY(shown.text.contains("in 'processURL' : ProcessURL.cpp"));
        // The box and the log name the same line.
        const QString line = QRegularExpression("ERROR: ProcessURL.cpp (\\d+) processURL").match(s_log.join('\n')).captured(1);
        QVERIFY2(!line.isEmpty() && shown.text.contains(":" + line + "</b>"), qPrintable(s_log.join('\n')));
        QCOMPARE(w->insertUrlForm()->inputURL->text(), address);
        QTest::keyClick(w->insertUrlForm()->inputURL, Qt::Key_Return);
        QCOMPARE(harness.responder.messages.size(), 2);
    }

    void errorsAndTheirPlaces()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        writeFile(harness.appDir.filePath("file"), "x");
        w->optionsForm()->selectPath->setEditText(harness.appDir.filePath("file/below"));
        w->optionsForm()->btnDownloadVideo->click();
        QVERIFY(harness.responder.messages.last().text.startsWith("Folder not writable"));
        QVERIFY(harness.messageSeen("in 'runDownloader' : DownloadFile.cpp<br>comment: " + harness.appDir.filePath("file/below")));
        QCOMPARE(w->currentPage(), 0);
        // A tool too old for the site: the box offers the update.
        emit w->findChild<Downloader *>()->hasError(Downloader::ToolTooOld);
        QVERIFY(harness.responder.messages.last().text.startsWith("Tool too old"));
        QCOMPARE(harness.responder.actions, QStringList{"Update now"});
        // No button bound a host list: every address is refused with code 0.
        w->insertUrlForm()->inputURL->setText("http://127.0.0.1/x");
        QTest::keyClick(w->insertUrlForm()->inputURL, Qt::Key_Return);
        QCOMPARE(harness.responder.messages.last().title, QString("Error"));
        QVERIFY(harness.responder.messages.last().text.contains("Indefinite Error<br><br><hr>"));
        WindowHarness withoutTool(windowTestSettings(), false);
        w = withoutTool.start();
        QTRY_VERIFY(withoutTool.messageSeen("Tool missing"));
        QCOMPARE(w->currentPage(), 2);
    }

    void aHostileListingStaysInItsPlace()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        enter(w->navigationForm()->btnDownloaderYT, w, "http://127.0.0.1:9/x");
        // As a hostile tool could answer: a thousand rows, the best with a path for its extension.
        Downloader *driver = w->findChild<Downloader *>();
        driver->info->formats.clear();
        for (int code = 1; code <= 1000; ++code)
            driver->info->formats.append({QString::number(code), code == 7, code == 7 ? "mp4/../../../../x" : "webm", "1x1", ""});
        emit driver->haveTitle();
        emit driver->haveFormats();
        emit w->findChild<PlaylistListing *>()->singleFound();
        QCOMPARE(w->currentPage(), 3);
        QVERIFY2(w->height() <= 285 + 8 * 28, qPrintable(QString::number(w->height())));
        s_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep);
        w->optionsForm()->selectPath->setEditText(harness.userDir.path());
        w->optionsForm()->btnDownloadVideo->click();
        qInstallMessageHandler(previous);
        const QString target = QRegularExpression("runDownloader : target : \"(.*)\"").match(s_log.join('\n')).captured(1);
        QCOMPARE(target, harness.userDir.filePath("default.mp4"));
    }

    void theWindowLogsNoSecret()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
        enter(w->navigationForm()->btnDownloaderYT, w, "https://user:SECRET1@vimeo.com/v?sig=SECRET2#SECRET3");
        w->navigationForm()->btnSniffer->click();
        w->captureSession()->queueReport("127.0.0.1:9/v.mp4?token=SECRET4", "GET /v HTTP/1.1\r\nCookie: SECRET5\r\n\r\n",
                                         "300000", "mp4");
        QTRY_COMPARE(w->sniffedList().count(), 1);
        harness.responder.onSave = [&](QFileDialog *dialog) { dialog->selectFile(harness.userDir.filePath("v.mp4")); return true; };
        w->oldSnifferForm()->pbDownloadVideo->click();
        qInstallMessageHandler(previous);
        const QString log = QString::fromUtf8(readFile(logFilePath(QDate::currentDate())));
        QCOMPARE(log.count("processURL : 2 : \"https://vimeo.com/v"), 1);
        QCOMPARE(log.count("downloadSniffedItem : \"http://127.0.0.1:9/v.mp4"), 1);
        QVERIFY2(!log.contains("SECRET"), qPrintable(log));
    }

    void theAddressFieldAndTheTitle()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        QLineEdit *field = w->insertUrlForm()->inputURL;
        field->setText("left over");
        w->navigationForm()->btnDownloaderYT->click();
        QCOMPARE(field->text(), QString());
        QVERIFY(field->styleSheet().endsWith(";background-image: url(:/bgURL)"));
        w->focusChanged(nullptr, field);
        QVERIFY(field->styleSheet().startsWith("background-color: white;") && !field->styleSheet().contains("bgURL"));
        QStringList seen; // test addresses cycle through keys 1 to 3
        for (int i = 0; i < 4; ++i, seen << field->text())
            w->quorlSetDefaultURL();
        QCOMPARE(seen.join(' '), QString("http://one.example/ http://two.example/ http://three.example/ http://one.example/"));
        w->navigationForm()->btnBack->click();
        w->navigationForm()->btnDownloaderOS->click();
        QVERIFY(field->styleSheet().contains("bgURL"));
        // An edited title reaches the label when its field loses the focus.
        w->optionsForm()->inputTitle->setText("edited");
        QVERIFY(w->optionsForm()->lblTitle->text() != "edited");
        w->focusChanged(w->optionsForm()->inputTitle, w->optionsForm()->listFormats);
        QCOMPARE(w->optionsForm()->lblTitle->text(), QString("edited"));
    }

    void menusAndTheAboutBox()
    {
        WindowHarness harness(windowTestSettings("[help]\n1=\"Plain text\"\n2=Web\n3=Options\n4=Close\n5=Capitals\n"
                                                 "[help_actions]\n2=\"https://vidarro.example/help\"\n"
                                                 "3=\"showOptions~a comment\"\n4=close\n5=\"HTTP://vidarro.example\"\n"));
        Sniffer *w = harness.start();
        w->navigationForm()->btnHelp->click();
        const QList<QAction *> help = w->findChild<QMenu *>()->actions();
        QCOMPARE(help.size(), 5);
        help[0]->trigger();
        QCOMPARE(harness.responder.messages.last().text, QString("Plain text"));
        help[1]->trigger();
        help[2]->trigger();
        QCOMPARE(w->currentPage(), 4);
        // Only the window's user commands may be called by name.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a help command : \"close\""));
        help[3]->trigger();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a help command : \"HTTP:"));
        help[4]->trigger();
        QVERIFY(w->isVisible());
        // The site menu opens on a right press over its button only.
        w->showPage(MainPage);
        auto press = [w](const QPoint &at, Qt::MouseButton which) {
            QMouseEvent event(QEvent::MouseButtonPress, at, w->mapToGlobal(at), which, which, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &event);
        };
        const QPoint inside = w->navigationForm()->btnDownloaderOS->mapTo(w, QPoint(5, 5));
        press(QPoint(2, 58), Qt::RightButton);
        press(inside, Qt::LeftButton);
        QCOMPARE(w->findChildren<QMenu *>().size(), 1);
        press(inside, Qt::RightButton);
        QMenu *sites = w->findChildren<QMenu *>().value(1);
        QVERIFY(sites);
        sites->actions().at(1)->trigger();
        QCOMPARE(m_opened, (QList<QUrl>{QUrl("https://vidarro.example/help"), QUrl("http://vimeo.com")}));
        QCOMPARE(w->addressWorkflow().hostList(), QString("os_urls"));
        // One About box, on top, raised when asked for again.
        w->showAboutDialog();
        QPointer<QDialog> about = w->aboutDialog();
        QVERIFY(about && !about->parent() && (about->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(about->findChild<QLabel *>("lblTitle")->text(), QString("Vidarro Version 1.0.0.218"));
        w->showAboutDialog();
        QCOMPARE(w->aboutDialog(), about.data());
        about->findChild<QPushButton *>("btnClose")->click();
        QTRY_VERIFY(about.isNull());
    }

    void theToolIsUpdatedOnceADay_data()
    {
        const QDate today = QDate::currentDate();
        QTest::addColumn<QByteArray>("general");
        QTest::addColumn<QByteArray>("lastLine"); // the stand-in script's; none: the real script
        QTest::addColumn<QString>("box");
        QTest::newRow("updated today") << updatedOn(today) << QByteArray() << QString();
        QTest::newRow("updated yesterday") << updatedOn(today.addDays(-1)) << QByteArray("yt-dlp 2026.11.01 is up to date")
                                           << "yt-dlp 2026.11.01 is up to date";
        QTest::newRow("a year ago") << updatedOn(today.addYears(-1)) << QByteArray("yt-dlp 2023.03.04 was updated to 2026.11.01")
                                    << "yt-dlp 2023.03.04 was updated to 2026.11.01";
        QTest::newRow("file without the year, no version said") << updatedOn(today, false) << QByteArray("done")
                                                                << "The downloader tool was checked for updates.";
        // The harness's release address answers no connection.
        QTest::newRow("yesterday, no connection") << updatedOn(today.addDays(-1)) << QByteArray()
            << "Update failed<br><br><hr><div style=\"font-size:10px\"><i><b>error #4:";
    }

    void theToolIsUpdatedOnceADay()
    {
        QFETCH(QByteArray, general);
        QFETCH(QByteArray, lastLine);
        QFETCH(QString, box);
        const bool due = !box.isEmpty();
        WindowHarness harness(windowTestSettings({}, general));
        // The schedule and the boxes are tested here, the update itself in tst_toolupdate.
        if (lastLine.isEmpty())
            QVERIFY(QFile::copy(VIDARRO_BIN_DIR "/yt-dlp-release-key.asc", harness.appDir.filePath("yt-dlp-release-key.asc")));
        else
            writeFile(harness.appDir.filePath("update.sh"), "#!/bin/sh\necho checking\necho '" + lastLine + "'\n");
        Sniffer *w = harness.start();
        QCOMPARE(w->currentPage(), due ? 6 : 0);
        if (due) {
            QTRY_COMPARE_WITH_TIMEOUT(harness.responder.messages.size(), 1, 30000);
            QVERIFY2(harness.responder.messages.first().text.startsWith(box), qPrintable(harness.responder.messages.first().text));
            // A failed update's box says why: the script's last line.
            QCOMPARE(harness.messageSeen("comment: The update of yt-dlp failed: cannot download SHA2-256SUMS: curl: (7)"),
                     lastLine.isEmpty());
            QCOMPARE(w->currentPage(), lastLine.isEmpty() ? 2 : 0);
        }
        // A second start the same day does not update again; Ctrl+U does, its box
        // with its own cause, not that of the address that failed before.
        harness.window.reset();
        harness.responder.messages.clear();
        w = harness.start();
        QCOMPARE(w->currentPage(), 0);
        enter(w->navigationForm()->btnDownloaderYT, w, "http://127.0.0.1:9/x");
        QTRY_VERIFY_WITH_TIMEOUT(harness.messageSeen("Connection refused"), 60000);
        writeFile(harness.appDir.filePath("update.sh"), "#!/bin/sh\necho cannot update >&2\nexit 3\n");
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(w->currentPage(), 6);
        QTRY_COMPARE_WITH_TIMEOUT(harness.responder.messages.size(), 2, 30000);
        QVERIFY(harness.responder.messages.last().text.startsWith("Update failed"));
        QVERIFY2(harness.responder.messages.last().text.endsWith("comment: cannot update</i></div>"),
                 qPrintable(harness.responder.messages.last().text));
        QCOMPARE(w->currentPage(), 2);
    }

    void saveFoldersFollowTheSettings()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        const QString video = harness.userDir.filePath("v"), audio = harness.userDir.filePath("a");
        Ui::Settings *settings = w->settingsForm();
        harness.responder.nextFolder = video;
        settings->btnSelectVideoPath->click();
        QCOMPARE(harness.responder.folderTitles.last(), QString("Select default file path for save video"));
        harness.responder.nextFolder.clear();
        settings->pathAudio->setText(audio);
        settings->btnSelectAudioPath->click();
        w->showOptions();
        // The network group: off and the system's proxy at first; an address that is none is said at once.
        QCOMPARE(NetworkRoute::current(), NetworkRoute());
        QVERIFY(!settings->inputProxy->isEnabled() && settings->lblProxyNote->isHidden());
        settings->spinRateLimit->setValue(200);
        settings->comboProxy->setCurrentIndex(settings->comboProxy->findData("address"));
        settings->inputProxy->setText("127.0.0.1:3128");
        QVERIFY(settings->lblProxyNote->isVisible() && settings->lblProxyNote->text().startsWith("Proxy not used: "));
        settings->inputProxy->setText("socks5://me:pw@127.0.0.1:1080");
        QVERIFY(settings->inputProxy->isEnabled() && settings->lblProxyNote->isHidden());
        settings->btnSave->click();
        QCOMPARE(w->currentPage(), 0);
        QCOMPARE(w->settingsStore().value("savepath_video") + w->settingsStore().value("savepath_audio"), video + audio);
        QCOMPARE(NetworkRoute::current(), (NetworkRoute{NetworkRoute::Proxy::Address, QUrl("socks5://me:pw@127.0.0.1:1080"), 204800}));
        QVERIFY(!readFile(logFilePath(QDate::currentDate())).contains(":pw@"));
        NetworkRoute::setCurrent({});
        // The download page offers the saved folder first, then the standard ones.
        QMetaObject::invokeMethod(w, "setSaveFilePath");
        QComboBox *path = w->optionsForm()->selectPath;
        QCOMPARE(path->count(), 5);
        QCOMPARE(path->currentText() + path->itemText(1) + path->itemText(4),
                 video + Platform::documentsFolder() + Platform::desktopFolder());
        harness.responder.nextFolder = audio;
        w->optionsForm()->btnSelectPath->click();
        w->optionsForm()->btnSelectPath->click();
        QCOMPARE(path->count(), 7);
        QCOMPARE(path->itemText(1), audio);
    }

    // A browser chosen under "Cookies from" without cookies here: the settings
    // page says so at once, and the real tool's failure on a served page says
    // so too, whatever the address.
    void aBrowserWithoutCookies()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (!oldConfig.isNull())
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        MediaFixture media;
        QVERIFY2(media.start(MediaFixture::Setup{false}) && media.addFile("page.html", "<title>T</title><video src=v.mp4>"),
                 qPrintable(media.errorString()));
        WindowHarness harness(shippedSettings().replace("cookies_browser=\"\"", "cookies_browser=chromium"));
        harness.responder.takeAction = true;
        Sniffer *w = harness.start();
        QLabel *note = w->settingsForm()->lblCookieNote;
        QVERIFY(!note->isHidden() && note->text().startsWith("Chromium has no cookies for this user here"));
        enter(w->navigationForm()->btnDownloaderOS, w, media.url("page.html"));
        QTRY_VERIFY_WITH_TIMEOUT(harness.messageSeen("has no cookies on this computer"), 60000);
        QVERIFY2(harness.messageSeen("comment: FileNotFoundError: could not find chromium cookies database in")
                     || harness.messageSeen("comment: ERROR: could not find chromium cookies database in"),
                 qPrintable(harness.responder.messages.last().text));
        QCOMPARE(harness.responder.messages.size(), 1);
        QCOMPARE(media.requests("GET /page.html"), 0);
        // The box leads to the choice.
        QCOMPARE(harness.responder.actions, QStringList{"Open settings"});
        QCOMPARE(w->currentPage(), 4);
        // Chromium used since: no note on the page's next showing; another browser, its own.
        QVERIFY(QDir().mkpath(home.filePath(".config/chromium/Default/Network")));
        writeFile(home.filePath(".config/chromium/Default/Network/Cookies"), "x");
        w->showOptions();
        QVERIFY(note->isHidden());
        Ui::Settings *settings = w->settingsForm();
        settings->inputCookieProfile->setText("Profile 9");
        emit settings->inputCookieProfile->editingFinished();
        QVERIFY(!note->isHidden() && note->text().startsWith("Chromium has no cookies in that profile folder"));
        settings->inputCookieProfile->clear();
        settings->comboCookies->setCurrentIndex(settings->comboCookies->findData("firefox"));
        QVERIFY(!note->isHidden() && note->text().startsWith("Firefox has no cookies for this user here"));
        settings->comboCookies->setCurrentIndex(0);
        QVERIFY(note->isHidden());
    }

    void reportsBecomeRows()
    {
        WindowHarness harness;
        Sniffer *w = harness.start();
        w->navigationForm()->btnSniffer->click();
        Ui::OldSniffer *page = w->oldSnifferForm();
        QVERIFY(!page->pbDownloadVideo->isEnabled());
        // One report per tick: each tick hands over one.
        QSignalSpy arrived(w->captureSession(), &CaptureSession::reportArrived);
        w->captureSession()->queueReport("a.example/one.flv", "GET", "100000\r\n", "x-flv\r\n");
        w->captureSession()->queueReport("www.youtube.com/v.mp4", "GET", "3145728\r\n", "mp4\r\n");
        for (int tick = 1; rowOf(w, "youtube") < 0 && tick < 100; ++tick)
            QVERIFY(arrived.wait() && arrived.size() == tick);
        QListWidgetItem *flv = page->mediaList->item(rowOf(w, "one.flv"));
        QCOMPARE(flv->toolTip(), QString("http://a.example/one.flv\n100000 bytes"));
        QCOMPARE(flv->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
        QCOMPARE(page->mediaList->currentRow(), 0); // the newest
        QVERIFY(page->pbDownloadVideo->isEnabled());
        // The main video site is not previewed.
        for (const char *stream : {"youtube", "one.flv"}) {
            const QRect area = page->mediaList->visualItemRect(page->mediaList->item(rowOf(w, stream)));
            QTest::mouseClick(page->mediaList->viewport(), Qt::LeftButton, {}, area.center());
            QCOMPARE(page->pbPreview->isEnabled(), stream != QString("youtube"));
        }
        page->pbRemove->click();
        QCOMPARE(rowOf(w, "one.flv"), -1);
        QVERIFY(rowOf(w, "youtube") >= 0);
    }

    void theSnifferTest()
    {
        WindowHarness noAddress(windowTestSettings("[test_sniffer]\n1=\"http://wrong.key/\"\n"));
        noAddress.start()->testSniffer();
        QVERIFY(noAddress.messageSeen("in 'testSniffer' : TestSniffer.cpp"));
        WindowHarness harness(windowTestSettings("[test_sniffer]\n0=\"http://test.example/video\"\n"));
        Sniffer *w = harness.start();
        w->testSniffer();
        w->testSniffer();
        QCOMPARE(w->currentPage(), 5);
        QCOMPARE(w->oldSnifferForm()->stackedWidget->currentIndex(), 1);
        QCOMPARE(w->height(), 380);
        QCOMPARE(m_opened, (QList<QUrl>{QUrl("http://test.example/video"), QUrl("http://test.example/video")}));
        w->navigationForm()->btnBack->click();
        w->navigationForm()->btnSniffer->click();
        QCOMPARE(w->oldSnifferForm()->stackedWidget->currentIndex(), 0);
        // Taller by a capture message, shown where capture is not allowed.
        QCOMPARE(w->height(), w->oldSnifferForm()->lblCaptureProblem->text().isEmpty() ? 290 : 350);
    }

    void theApplicationUpdaterDecides_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<QByteArray>("calls");
        const QByteArray check = "/quickcheck /justcheck\n", install = "[ \"$1\" = /noerr ] && exit ";
        QTest::newRow("no update (0)") << QByteArray("exit 0\n") << true << true << check;
        QTest::newRow("no update (1)") << QByteArray("exit 1\n") << true << true << check;
        QTest::newRow("update, cancelled") << install + "3\nexit 2\n" << true << true << check + "/noerr\n";
        QTest::newRow("update, installing") << install + "0\nexit 2\n" << true << false << check + "/noerr\n";
        QTest::newRow("hangs") << QByteArray("exec sleep 30\n") << true << true << check;
        QTest::newRow("no network") << QByteArray("exit 2\n") << false << true << QByteArray();
        QTest::newRow("missing") << QByteArray() << true << true << QByteArray();
    }

    void theApplicationUpdaterDecides()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, allowed);
        WindowHarness harness;
        if (!script.isEmpty()) {
            writeFile(harness.appDir.filePath("wyUpdate"), "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/calls\"\n" + script);
            QFile(harness.appDir.filePath("wyUpdate")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        Sniffer window;
        window.setUpdateCheckAllowed(allowed);
        window.setUpdateLimits({1500, 1500});
        window.initialise();
        QElapsedTimer clock;
        clock.start();
        QTEST(window.launchUpdater(), "windowShown");
        QVERIFY(clock.elapsed() < 10000);
        QTEST(readFile(harness.appDir.filePath("calls")), "calls");
        QCOMPARE(harness.messageSeen("wyUpdate<br><br>does not found!"), script.isEmpty());
        // A packaged installation has no updater to miss.
        QVERIFY(AppUpdateCheck::installedByPackageManager("/usr/lib/vidarro"));
        QCOMPARE(AppUpdateCheck().run(true, "/usr/lib/vidarro-not-installed-here"), AppUpdateCheck::Packaged);
    }
};

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
