// Track replies to rows and entries: the search reply's 9-line groups after a summary line, the
// songs reply's 8-line groups aligned to its end, "-" groups, and the fixed 1025-entry tables.
#include "service/FormBody.h"
#include "service/TrackRecords.h"
#include "service/TrackReplies.h"

#include <QTest>

namespace {

// Lines "L0", "L1", ... so every cell names the reply line it came from.
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("L%1").arg(i);
    return lines;
}

QStringList cellsFrom(std::initializer_list<int> lineNumbers)
{
    QStringList cells;
    for (int n : lineNumbers)
        cells << QStringLiteral("L%1").arg(n);
    return cells;
}

} // namespace

class TestTrackReplies : public QObject
{
    Q_OBJECT
private slots:
    void searchGroups_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("tracks");
        QTest::newRow("no reply") << 0 << 0;
        QTest::newRow("summary only") << 1 << 0;
        QTest::newRow("9 lines: one short") << 9 << 0;
        QTest::newRow("10 lines: one group") << 10 << 1;
        QTest::newRow("18 lines: one group, rest ignored") << 18 << 1;
        QTest::newRow("19 lines: two groups") << 19 << 2;
        QTest::newRow("28 lines: three groups") << 28 << 3;
    }
    void searchGroups()
    {
        QFETCH(int, lines);
        QFETCH(int, tracks);
        const std::vector<tw::ReplyTrack> read = tw::ReadSearchReply(numberedLines(lines));
        QCOMPARE(int(read.size()), tracks);
        // Group k is lines 9k+1 .. 9k+9: caption 9k+2, then 9k+1, 9k+3, 9k+5, 9k+6; Url 9k+8, AlbumArt 9k+9.
        for (int k = 0; k < tracks; ++k) {
            const int b = 9 * k;
            QCOMPARE(read[size_t(k)].cells, cellsFrom({b + 2, b + 1, b + 3, b + 5, b + 6}));
            QCOMPARE(read[size_t(k)].track.Url, QStringLiteral("L%1").arg(b + 8));
            QCOMPARE(read[size_t(k)].track.AlbumArt, QStringLiteral("L%1").arg(b + 9));
        }
    }

    void songsGroups_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("groupStarts");  // in the order read: entry 0 first
        QTest::newRow("7 lines: no track") << 7 << QList<int>{};
        QTest::newRow("8 lines: one track") << 8 << QList<int>{0};
        QTest::newRow("15 lines: lines 0-6 ignored") << 15 << QList<int>{7};
        QTest::newRow("16 lines: last group first") << 16 << QList<int>{8, 0};
        QTest::newRow("26 lines: aligned to the end") << 26 << QList<int>{18, 10, 2};
    }
    void songsGroups()
    {
        QFETCH(int, lines);
        QFETCH(QList<int>, groupStarts);
        const std::vector<tw::ReplyTrack> read = tw::ReadSongsReply(numberedLines(lines));
        QCOMPARE(int(read.size()), int(groupStarts.size()));
        // Caption s+1, then s, s+2, s+4, s+5; Url s+6, AlbumArt s+7.
        for (int i = 0; i < groupStarts.size(); ++i) {
            const int s = groupStarts[i];
            QCOMPARE(read[size_t(i)].cells, cellsFrom({s + 1, s, s + 2, s + 4, s + 5}));
            QCOMPARE(read[size_t(i)].track.Url, QStringLiteral("L%1").arg(s + 6));
            QCOMPARE(read[size_t(i)].track.AlbumArt, QStringLiteral("L%1").arg(s + 7));
        }
    }

    void songsHyphenGroupsAreNoTrack()
    {
        QStringList lines = numberedLines(24);
        lines[8] = QStringLiteral("-");    // first line of the middle group: no track
        lines[19] = QStringLiteral("-");   // inside the last group: ordinary data
        lines[0] = QStringLiteral("- ");   // not exactly "-": a track
        const std::vector<tw::ReplyTrack> read = tw::ReadSongsReply(lines);
        QCOMPARE(int(read.size()), 2);
        QCOMPARE(read[0].cells[tw::ColTitle], QStringLiteral("L16"));
        QCOMPARE(read[0].cells[tw::ColArtist], QStringLiteral("L17"));
        QCOMPARE(read[0].cells[tw::ColLength], QStringLiteral("L18"));
        QCOMPARE(read[0].track.AlbumArt, QStringLiteral("L23"));
        QCOMPARE(read[1].cells[tw::ColTitle], QStringLiteral("- "));

        // The next group read takes the next free entry: no gap in the table.
        tw::TrackTable table;
        for (const tw::ReplyTrack &t : read)
            table.Add(t.track);
        QCOMPARE(table.Count(), 2);
        QCOMPARE(table.Entry(1).Url, QStringLiteral("L6"));
    }

    // Cells are the reply's lines as sent: spaces kept, empty lines count as lines.
    void cellsAreLinesAsSent()
    {
        const QByteArray body = "3 found\r\n Title \r\nArtist  \r\n\r\n9\r\n\r\nRock\r\nx\r\nhttp://a/b.mp3\r\nnoAlbum\r\n";
        const std::vector<tw::ReplyTrack> read = tw::ReadSearchReply(tw::SplitReplyLines(body));
        QCOMPARE(int(read.size()), 1);
        QCOMPARE(read[0].cells, (QStringList{"Artist  ", " Title ", "", "", "Rock"}));
        QCOMPARE(read[0].track.Url, QStringLiteral("http://a/b.mp3"));
        QCOMPARE(read[0].track.AlbumArt, QStringLiteral("noAlbum"));
    }

    void tableHolds1025Entries()
    {
        tw::TrackTable table;
        for (int i = 0; i < tw::TrackTable::Size; ++i)
            QCOMPARE(table.Add({QString::number(i), QStringLiteral("u%1").arg(i)}), i);
        QCOMPARE(table.Count(), 1025);
        QCOMPARE(table.Add({QStringLiteral("one too many"), QString()}), -1);
        QCOMPARE(table.Count(), 1025);
        QCOMPARE(table.Entry(1024).Url, QStringLiteral("u1024"));

        table.Empty();
        QCOMPARE(table.Count(), 0);
        QVERIFY(table.Entry(0).Url.isEmpty() && table.Entry(1024).AlbumArt.isEmpty());
        QCOMPARE(table.Add({QStringLiteral("again"), QString()}), 0);
    }
};

QTEST_GUILESS_MAIN(TestTrackReplies)
#include "tst_trackreplies.moc"
