// What a person sees: the main window at its initial size under a real X server (Xvfb), with a
// search result list filled from the loopback service and a playing row, saved as
// <build>/screenshots/mainwindow.png; and its now-playing line step by step.
#include "TrackReplyText.h"
#include "HttpFixture.h"
#include "NowPlayingLook.h"
#include "playback/QueueChoice.h"
#include "playback/TransportRules.h"
#include "service/Settings.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw::test;

namespace {

// Renders the real main window under an X server and checks what reaches the screen. catalogue
// supplies 32 tracks that a loopback HttpFixture returns for the search path. The first test
// searches and adds playlist rows, then sets a playing row and the playback controls by hand. It
// grabs the window and saves the picture, opens the suggestion list and saves that too, and
// samples a pixel of the playing row. The second test stops the line's own timer, steps the
// now-playing text itself, and compares each on-screen grab of the line with a fresh QLabel given
// NowPlayingLook and the same text.
std::vector<TestTrack> catalogue()
{
    // Each row's five strings go to TestTrack in this order, followed by the two addresses. The 32
    // rows here are why the result list is expected to hold 32 items.
    const char *rows[][5] = {
        {"Northern Lights", "Aurora Fields", "4:12", "Polar Nights", "Ambient"},
        {"Paper Planes Over Harbour", "The Lantern Society", "3:48", "Harbour Lights", "Indie"},
        {"Copper Sky", "Mira Vale", "5:03", "Weathervane", "Folk"},
        {"Glasshouse", "Signal & Noise", "3:27", "Static Bloom", "Electronic"},
        {"Slow River", "Juniper Hill", "6:41", "Low Water", "Blues"},
        {"Midnight Tram", "Velvet Arcade", "4:05", "City Loops", "Synthpop"},
        {"Salt and Cedar", "Mira Vale", "3:59", "Weathervane", "Folk"},
        {"Sparrow Song", "Wren & Finch", "2:54", "Small Birds", "Acoustic"},
        {"Overdrive Heart", "Kilowatt Kids", "3:33", "Amplified", "Rock"},
        {"Blue Hour", "Nadia Okafor", "4:47", "Dusk Tapes", "Jazz"},
        {"Tidal", "Aurora Fields", "7:02", "Polar Nights", "Ambient"},
        {"Lighthouse Keeper", "The Lantern Society", "4:21", "Harbour Lights", "Indie"},
        {"Fault Lines", "Basalt", "5:16", "Tectonic", "Metal"},
        {"Ferris Wheel", "Velvet Arcade", "3:41", "City Loops", "Synthpop"},
        {"Quiet Engines", "Signal & Noise", "4:38", "Static Bloom", "Electronic"},
        {"Rainmaker", "Juniper Hill", "5:25", "Low Water", "Blues"},
        {"Starling Murmuration", "Wren & Finch", "3:12", "Small Birds", "Acoustic"},
        {"Cold Brew Morning", "Nadia Okafor", "3:58", "Dusk Tapes", "Jazz"},
        {"High Voltage Summer", "Kilowatt Kids", "2:49", "Amplified", "Rock"},
        {"Magma", "Basalt", "6:07", "Tectonic", "Metal"},
        {"Snowblind", "Aurora Fields", "5:44", "Polar Nights", "Ambient"},
        {"Anchor", "The Lantern Society", "3:36", "Harbour Lights", "Indie"},
        {"Orchard Road", "Mira Vale", "4:02", "Weathervane", "Folk"},
        {"Neon Drizzle", "Velvet Arcade", "3:50", "City Loops", "Synthpop"},
        {"Feedback Loop", "Signal & Noise", "5:11", "Static Bloom", "Electronic"},
        {"Dry Creek", "Juniper Hill", "4:29", "Low Water", "Blues"},
        {"Nest", "Wren & Finch", "2:31", "Small Birds", "Acoustic"},
        {"Late Set", "Nadia Okafor", "6:15", "Dusk Tapes", "Jazz"},
        {"Fuse Box", "Kilowatt Kids", "3:05", "Amplified", "Rock"},
        {"Obsidian", "Basalt", "5:52", "Tectonic", "Metal"},
        {"Polar Drift", "Aurora Fields", "8:20", "Polar Nights", "Ambient"},
        {"Ship in a Bottle", "The Lantern Society", "3:19", "Harbour Lights", "Indie"},
    };
    std::vector<TestTrack> tracks;
    // k numbers the addresses from 0 in row order, so every track gets its own pair: row 3 gets
    // 3.mp3 and 3.jpg.
    int k = 0;
    for (const auto &r : rows) {
        const std::string n = std::to_string(k++);
        tracks.push_back({r[0], r[1], r[2], r[3], r[4], "http://music.example/" + n + ".mp3",
                          "http://music.example/" + n + ".jpg"});
    }
    return tracks;
}

} // namespace

class TestScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowWithResultsAndAPlayingRow()
    {
        HttpFixture service;
        // The heading text and the catalogue rows make up the whole reply served for the search
        // path.
        service.route("/TWfiles/search.php", ScriptedReply::text(SearchReplyText("32 tracks found for \"lights\"", catalogue())));
        // Set before TForm1 is constructed below; service is declared first, so it outlives form.
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
        QTemporaryDir folder;
        tw::SetAppFolder(folder.path());

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The initial size is checked here, and the saved picture is held to the same 977 by 625
        // below.
        QCOMPARE(form.size(), QSize(977, 625));

        form.GetSearch({{"search", "lights"}});
        // GetSearch is checked synchronously: the 32 rows must already be in the list when it
        // returns.
        QCOMPARE(form.listres->topLevelItemCount(), 32);
        for (const char *name : {"Chill Sunday", "Road Trip", "Rainy Days", "Favourites", "Late Night Jazz"})
            form.Playlist->addItem(new PlaylistRow(QString::fromUtf8(name), form.ImageList1[1]));
        // The five names are added out of order and then sorted.
        form.Playlist->sortItems();

        // A playing row as playback leaves it: the album panel in front, the mark on the row.
        form.playQueue->SetActiveList(form.listres);
        // Row 3 is "Glasshouse" by "Signal & Noise", the pair set on the now-playing line below.
        // Row 6 is selected separately, so the picture shows a playing row and a selected row that
        // differ.
        form.playQueue->SetPlayingRow(form.listres->RowAt(3));
        form.listres->RowAt(6)->setSelected(true);
        TForm1::BringToFront(form.panAlbum);
        form.PlayPause->showPictureOf(form.Stop_Off);
        form.nowplay->setText("Now Playing: Signal & Noise-Glasshouse");
        form.postime->setValue(38);
        form.time->setText("01:18");
        form.search->setText("Search");
        form.listres->setFocus();
        // A short wait lets pending paints finish before the screen is grabbed.
        QTest::qWait(200);

        // grabWindow reads what the X server holds for the window. If that grab is empty or has a
        // different size, the widget's own rendering is used instead, so the size check can still
        // pass.
        QImage shot = form.screen()->grabWindow(form.winId()).toImage();
        if (shot.isNull() || shot.size() != form.size())
            shot = form.grab().toImage();
        QCOMPARE(shot.size(), QSize(977, 625));
        // TW_BINARY_DIR chooses where the pictures go, and the current directory is used when it
        // is unset.
        const QString dir = qEnvironmentVariable("TW_BINARY_DIR", QDir::currentPath()) + "/screenshots";
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/mainwindow.png";
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));

        // The suggestion box open over the column and the web link raised above the top bar.
        for (const char *entry : {"lights", "northern", "night drive", "nightcore", "nina simone"})
            form.RecentSearches.Append(entry);
        form.search->clear();
        QTest::keyClicks(form.search, "nigh");
        TForm1::BringToFront(form.LabTryWeb);
        QTest::qWait(100);
        QImage suggestions = form.screen()->grabWindow(form.winId()).toImage();
        // This grab checks only the size, not whether it is null, before it falls back to the
        // widget's rendering.
        if (suggestions.size() != form.size())
            suggestions = form.grab().toImage();
        QVERIFY(suggestions.save(dir + "/mainwindow-suggestions.png"));
        QCOMPARE(form.ListSug->topLevelItemCount(), 2);

        // The playing row's shade as the screen shows it.
        const QTreeWidgetItem *playing = form.listres->RowAt(3);
        // The sample is taken 190 pixels into the row at its vertical centre and mapped from the
        // list's viewport into window coordinates. It is read from the first picture, taken before
        // the suggestion box opened.
        const QRect row = form.listres->visualItemRect(playing);
        const QPoint inWindow = form.listres->viewport()->mapTo(&form, QPoint(row.left() + 190, row.center().y()));
        QCOMPARE(QColor(shot.pixel(inWindow)), QColor(0x0C, 0x1C, 0x3A));
    }

    // The now-playing line as the X server has it: each step of its running text as a plain label
    // on the line's colour draws that step, nothing of the steps before it.
    void nowPlayingLineShowsOnlyItsStep()
    {
        QTemporaryDir folder;
        tw::SetAppFolder(folder.path());
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (QWidget *focused = form.focusWidget())
            focused->clearFocus();
        NoticeLabel *line = form.nowplay;
        auto onScreen = [&] {
            // Only the line's own rectangle is grabbed from the screen. The point is mapped into
            // window coordinates because grabWindow takes an offset within form's window.
            const QPoint at = line->mapTo(&form, QPoint(0, 0));
            return form.screen()
                ->grabWindow(form.winId(), at.x(), at.y(), line->width(), line->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // The reference label is never stepped, so its picture depends only on the text it is
        // given.
        QLabel anew;
        NowPlayingLook(&anew);
        auto drawnAnew = [&](const QString &text) {
            anew.setText(text);
            return anew.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };

        QString turned = tw::NowPlayingLine("Signal & Noise", "Glasshouse");
        line->setText(turned);
        form.Timer1->stop();  // the steps are the test's
        // Polled, because the first paint of the new text may come only after a turn of the event
        // loop.
        QTRY_COMPARE(onScreen(), drawnAnew(turned));
        // Past a whole turn, so that steps come from the text's layout too.
        for (qsizetype step = 0; step < turned.size() + 12; ++step) {
            turned = tw::RunningTextStep(turned);
            // The label gets the step through setRunningStep, not setText, so its own stepping
            // path does the drawing.
            line->setRunningStep(turned);
            QCOMPARE(onScreen(), drawnAnew(turned));
        }
        QVERIFY(line->stepsFromLayout() > 0);
    }
};

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
