// The engine's plain parts: the download buffer's runs and the playlist reader.
#include "playback/audio/DownloadBuffer.h"
#include "playback/audio/PlaylistFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <string>

using namespace tw::audio;

namespace {

using Writes = QList<QPair<int, int>>;  // (offset, size) in order

// The bytes of a file of the given size: byte i is i mod 251, so misplaced bytes show.
std::string fileBytes(size_t size)
{
    // The period 251 is prime, so a copy shifted by any power-of-two distance differs from the
    // file's bytes and a block put in the wrong place fails the comparison.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char(i % 251);
    return s;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data, running it once per row
// of that table, so every test here is data-driven.
class AudioPartsTest : public QObject
{
    Q_OBJECT

private slots:
    // Writes (offset, size) in order into a buffer of a 300 000-byte file, then checks the runs.
    void downloadBufferRuns_data()
    {
        // Each row gives the writes in order, the number of runs expected afterwards and where the
        // run starting at byte 0 should end.
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("endFromZero");
        using W = Writes;
        // Traced: 0+1000 meets 1000, 1000+70000 meets 71000, and 71000+100000 ends at 171000,
        // leaving one run.
        QTest::newRow("one run in pieces across blocks") << W{{0, 1000}, {1000, 70000}, {71000, 100000}} << 1 << 171000;
        // Nothing covers 5000 to 200000, so the two writes stay apart and the run from zero ends
        // at 5000.
        QTest::newRow("a later run") << W{{0, 5000}, {200000, 3000}} << 2 << 5000;
        // The last write ends at 5000+195000 = 200000, exactly where the later run starts, and
        // that run ends at 300000.
        QTest::newRow("first run grows into the later one") << W{{0, 5000}, {200000, 100000}, {5000, 195000}} << 1 << 300000;
        // The write covers 3000 to 123000, overlapping the first run and ending inside the 100000
        // to 150000 run, so all three become one run from 0 to 150000.
        QTest::newRow("overlapping write keeps one copy") << W{{0, 5000}, {100000, 50000}, {3000, 120000}} << 1 << 150000;
        QTest::newRow("write inside a run changes nothing") << W{{0, 90000}, {10000, 500}} << 1 << 90000;
        // The second write ends at 100000, where the first begins, so they join; byte 0 is never
        // written, so the end from zero is 0.
        QTest::newRow("run in front of another joins it") << W{{100000, 1000}, {50000, 50000}} << 1 << 0;
    }

    void downloadBufferRuns()
    {
        QFETCH(Writes, writes);
        QFETCH(int, runs);
        QFETCH(int, endFromZero);
        const std::string file = fileBytes(300000);
        DownloadBuffer buffer;
        // Each write passes the file's own bytes for that offset, so any byte read back can be
        // checked against its position.
        for (const auto &[offset, size] : writes)
            buffer.write(offset, file.data() + offset, size_t(size));
        QCOMPARE(int(buffer.runCount()), runs);
        QCOMPARE(buffer.contiguousEnd(0), int64_t(endFromZero));
        // Every held byte reads back as the file's, whatever block or run it is in.
        for (const auto &[offset, size] : writes) {
            std::string out(size_t(size), '\x7f');
            QCOMPARE(buffer.read(offset, out.data(), out.size()), size_t(size));
            QVERIFY(out == file.substr(size_t(offset), size_t(size)));
        }
        // Nothing is made up past a run's end.
        std::string out(10, '\0');
        // Only when the run from zero stops inside the file and the byte there is not held; the
        // rows ending at 0 or at 300000 skip this check.
        if (endFromZero > 0 && endFromZero < 300000 && !buffer.holds(endFromZero))
            QCOMPARE(buffer.read(endFromZero, out.data(), out.size()), size_t(0));
    }

    // Two blocks of memory and four in the file: 16 KiB writes from the start, with the reader
    // at a given offset, until one is refused; what is kept then is one run of the file's bytes.
    void downloadBufferBounds_data()
    {
        QTest::addColumn<int>("readPoint");
        QTest::addColumn<bool>("disk");
        QTest::addColumn<int>("firstHeld");
        QTest::addColumn<int>("refusedAt");
        const int block = int(DownloadBuffer::BlockSize);
        // Two memory blocks plus four file blocks hold six blocks, written from the start.
        QTest::newRow("reader at the start: memory and file fill, then the download waits") << 0 << true << 0 << 6 * block;
        // Without the file only the two memory blocks take bytes.
        QTest::newRow("no temporary file: memory only") << 0 << false << 0 << 2 * block;
        // With the reader at block 4, the expected result is the span from block 1 to block 7:
        // block 0 is no longer held and writes go on to seven blocks.
        QTest::newRow("reader ahead: bytes far behind it give way to nearer ones") << 4 * block << true << block << 7 * block;
    }

    void downloadBufferBounds()
    {
        QFETCH(int, readPoint);
        QFETCH(bool, disk);
        QFETCH(int, firstHeld);
        QFETCH(int, refusedAt);
        QTemporaryDir dir;
        const int64_t block = int64_t(DownloadBuffer::BlockSize);
        // Memory gets two blocks and the file four; for the no-disk row the path names a
        // subdirectory the new temporary directory does not contain.
        StreamLimits limits{2 * block, 4 * block, disk ? dir.path().toStdString() : dir.path().toStdString() + "/none"};
        DownloadBuffer buffer(limits);
        buffer.setReadPoint(readPoint);
        const std::string file = fileBytes(size_t(20 * block));
        int64_t at = 0;
        const size_t chunk = 16 * 1024;
        // The loop stops at the end of the file or at the first refused write, so at is then the
        // offset of that refused write.
        while (at < int64_t(file.size()) && buffer.write(at, file.data() + at, chunk))
            at += int64_t(chunk);
        QCOMPARE(at, int64_t(refusedAt));
        QVERIFY(!buffer.hasRoomAt(at));
        QCOMPARE(buffer.contiguousEnd(firstHeld), int64_t(refusedAt));
        // The byte just before firstHeld must be gone, so the kept run starts exactly there.
        QVERIFY(firstHeld == 0 || !buffer.holds(firstHeld - 1));
        QVERIFY(buffer.memoryUsed() <= 2 * block);
        QCOMPARE(buffer.diskUsed(), disk ? 4 * block : 0);
        // Every kept byte reads back as the file's, from memory or from the file.
        std::string out(size_t(refusedAt - firstHeld), '\0');
        QCOMPARE(buffer.read(firstHeld, out.data(), out.size()), out.size());
        QVERIFY(out == file.substr(size_t(firstHeld), out.size()));
        // Once the reader has moved on, the download can go on.
        buffer.setReadPoint(at);
        QVERIFY(buffer.hasRoomAt(at));
        QVERIFY(buffer.write(at, file.data() + at, chunk));
        QVERIFY(buffer.read(at, out.data(), chunk) == chunk && out.compare(0, chunk, file, size_t(at), chunk) == 0);
    }

    void firstPlaylistEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("entry");
        // The base has a port and a query, and relative entries must resolve against its
        // directory, dropping the query.
        const QString base = "http://host.example:8080/lists/top.m3u?x=1";
        QTest::newRow("m3u relative") << "#EXTM3U\n#EXTINF:123,A - B\nsongs/a.mp3\nb.mp3\n" << base
                                      << "http://host.example:8080/lists/songs/a.mp3";
        // The byte-order mark, CRLF endings and the blank line are all skipped, and a rooted path
        // keeps only the base's scheme, host and port.
        QTest::newRow("m3u rooted, CRLF, BOM") << "\xEF\xBB\xBF#EXTM3U\r\n\r\n/a.mp3\r\n" << base
                                               << "http://host.example:8080/a.mp3";
        QTest::newRow("m3u absolute") << "http://other.example/x.mp3\n" << base << "http://other.example/x.mp3";
        // The lowercase key with the lower index wins even though it comes second.
        QTest::newRow("pls lowest index") << "[playlist]\nFile2=http://b/2.mp3\nfile1=http://b/1.mp3\nLength1=-1\n"
                                          << base << "http://b/1.mp3";
        // With no entry the reader is expected to give an empty string.
        QTest::newRow("only comments") << "#EXTM3U\n#EXTINF:1,x\n" << base << "";
        QTest::newRow("pls without files") << "[playlist]\nNumberOfEntries=0\n" << base << "";
    }

    void firstPlaylistEntry()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, entry);
        QCOMPARE(QString::fromStdString(FirstPlaylistEntry(text.toStdString(), address.toStdString())), entry);
    }

    void playlistRecognised_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("firstBytes");
        QTest::addColumn<bool>("playlist");
        QTest::newRow("by type") << "http://h/x" << "audio/x-mpegurl" << QByteArray("a.mp3\n") << true;
        QTest::newRow("by first bytes") << "http://h/x.php" << "text/html" << QByteArray("[playlist]\nFile1=a") << true;
        QTest::newRow("by name, text body") << "http://h/l.M3U?a=b" << "text/plain" << QByteArray("a.mp3\n") << true;
        // The length is passed because the bytes hold zeros that would otherwise end the array.
        QTest::newRow("named m3u but MPEG inside") << "http://h/l.m3u" << "audio/mpeg" << QByteArray("ID3\x03\0\0\0\0\0\0", 10) << false;
        QTest::newRow("an mp3") << "http://h/a.mp3" << "audio/mpeg" << QByteArray("\xFF\xFB\x90\x44") << false;
    }

    void playlistRecognised()
    {
        QFETCH(QString, address);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, firstBytes);
        QFETCH(bool, playlist);
        QCOMPARE(LooksLikePlaylist(address.toStdString(), contentType.toStdString(), firstBytes.toStdString()), playlist);
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(AudioPartsTest)
#include "tst_audio_parts.moc"
