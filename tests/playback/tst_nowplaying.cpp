// The now-playing messages, received by real peer windows standing in for the chat programs.
#include "FakePeer.h"
#include "playback/NowPlaying.h"
#include "playback/NowPlayingTexts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using tw::test::FakePeer;

namespace {

// The record ends in a UTF-16 zero unit; size / 2 - 1 drops it, so a 32-byte record gives 15
// characters.
QString fromUtf16Record(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2 - 1);
}

} // namespace

// Each test starts real peer windows with FakePeer and inspects what they took, so the send
// functions run end to end.
class TestNowPlaying : public QObject
{
    Q_OBJECT
    QTemporaryDir runtime;

private slots:
    void initTestCase()
    {
        // Points the runtime directory at the temporary folder, so whatever the senders and peers
        // keep there is removed with the test.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // The service root is the address that appears in the message texts.
        qputenv("TUNEWREN_SERVICE_ROOT", "http://music.example");
    }

    void msnShowsAndClears_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("text");
        // Each "\\0" in the source is a backslash followed by a zero, two literal characters, not
        // a NUL.
        const QString show = "\\0Music\\01\\0{0} - {1}\\0 Tidal\\0Aurora Fields - brought to you by "
                             "http://music.example\\0Ambient\\0WMContentID\\0";
        QTest::newRow("show") << false << show;
        // Clearing sends only the leading fields, with 0 where showing has 1.
        QTest::newRow("clear") << true << "\\0Music\\00\\0{0}";
    }
    void msnShowsAndClears()
    {
        QFETCH(bool, clear);
        QFETCH(QString, text);
        // The peer registers under that window name; listening() confirms it is up before anything
        // is sent.
        FakePeer msn("MsnMsgrUIManager");
        QVERIFY(msn.listening());
        tw::SendMsnStatus(clear, "Aurora Fields", "Tidal", "Ambient");
        const auto taken = msn.taken();
        QCOMPARE(taken.size(), 1);
        const tw::PeerMessage &m = taken.at(0).message;
        QCOMPARE(m.message, tw::WM_COPYDATA);
        QCOMPARE(m.dwData, quint64(1351));
        // Two bytes per UTF-16 unit plus a two-byte zero terminator.
        QCOMPARE(m.data.size(), text.size() * 2 + 2);
        QCOMPARE(fromUtf16Record(m.data), text);
        QCOMPARE(m.data.right(2), QByteArray(2, '\0'));
        // The clear text is 15 characters, so 15 * 2 + 2 = 32 bytes.
        if (text.startsWith("\\0Music\\00"))
            QCOMPARE(m.data.size(), 32);
    }

    void mircTakesTheCommandFromItsBlock()
    {
        FakePeer mirc("mIRC", true);
        QVERIFY(mirc.listening());
        const QString command = tw::MircCommandText("Basalt", "Magma", "http://music.example");
        // The exact text, including the five spaces after the title, is what the peer must
        // receive.
        QCOMPARE(command, QString("/me np: Basalt - Magma     - brought to you by tunewren(http://music.example)"));
        tw::SendMircStatus(command);
        const auto taken = mirc.taken();
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.at(0).message.message, quint32(1224));
        QCOMPARE(taken.at(0).message.wParam, quint64(1));
        QCOMPARE(taken.at(0).message.lParam, quint64(0));
        // The block holds the command as UTF-8 followed by a zero byte; only the part before the
        // first zero is compared.
        QCOMPARE(taken.at(0).block.left(taken.at(0).block.indexOf('\0')), command.toUtf8());
        // No shared-memory file is left behind once the send returns.
        QVERIFY(!QFile::exists("/dev/shm/mIRC"));

        // A long command is cut to 1023 bytes and still ends with a zero byte.
        tw::SendMircStatus(QString(2000, 'x'));
        // taken() returns every message so far, so index 1 is the second send.
        const QByteArray block = mirc.taken().at(1).block;
        // 1023 bytes of text, then the zero byte at index 1023.
        QCOMPARE(block.indexOf('\0'), 1023);
    }

    void nobodyListening()
    {
        // No chat program runs: nothing is sent, nothing waits, no block is left behind.
        tw::SendMsnStatus(false, "A", "T", "G");
        // With no peer running, both sends must return at once and leave no block.
        tw::SendMircStatus("/me np: A - T");
        QVERIFY(!QFile::exists("/dev/shm/mIRC"));
    }
};

QTEST_MAIN(TestNowPlaying)
#include "tst_nowplaying.moc"
