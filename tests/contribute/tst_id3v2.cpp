// The ID3v2 reader against small tag files written here, and against MP3 files tagged by lame.
#include "contribute/ID3v2.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// ---- fixture builders ----------------------------------------------------------------------

QByteArray BigEndian32(quint32 n)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(n >> (24 - 8 * i));
    return b;
}

// A tag header with the four size bytes given as they stand.
QByteArray RawHeader(quint8 version, QByteArray sizeBytes, quint8 flags = 0)
{
    return QByteArray("ID3") + char(version) + '\0' + char(flags) + sizeBytes;
}

QByteArray Synchsafe(quint32 n)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((n >> (21 - 7 * i)) & 0x7F);
    return b;
}

// A whole tag: header declaring exactly the body that follows.
QByteArray Tag(quint8 version, const QByteArray &body, quint8 flags = 0)
{
    return RawHeader(version, Synchsafe(body.size()), flags) + body;
}

QByteArray FrameSized(const char *id, quint32 declaredSize, const QByteArray &data, quint16 flags = 0)
{
    return QByteArray(id, 4) + BigEndian32(declaredSize) + char(flags >> 8) + char(flags & 0xFF) + data;
}

QByteArray Frame(const char *id, const QByteArray &data, quint16 flags = 0)
{
    return FrameSized(id, data.size(), data, flags);
}

// A text frame in ISO-8859-1 (encoding byte 0).
QByteArray TextFrame(const char *id, const QByteArray &text)
{
    return Frame(id, '\0' + text);
}

QByteArray Bytes(const char *s, int n) { return QByteArray(s, n); }

// ---- expectations --------------------------------------------------------------------------

struct Expected
{
    bool result = true;
    bool exists = true;
    quint8 version = 3;
    qint32 size = 0;
    quint8 track = 0;
    QMap<QByteArray, QByteArray> strings; // a field not named here must be empty
};

Expected NotLoaded() { return {false, false, 0, 0, 0, {}}; }
Expected NoTag() { return {true, false, 0, 0, 0, {}}; }
Expected Loaded(qint32 size, QMap<QByteArray, QByteArray> strings = {}, quint8 track = 0)
{
    return {true, true, 3, size, track, std::move(strings)};
}

QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

QMap<QByteArray, QByteArray> StringsOf(const TID3v2 &r)
{
    return {{"title", B(r.title)},       {"artist", B(r.artist)},     {"album", B(r.album)},
            {"year", B(r.year)},         {"genre", B(r.genre)},       {"comment", B(r.comment)},
            {"composer", B(r.composer)}, {"encoder", B(r.encoder)},   {"rightsMessage", B(r.rightsMessage)},
            {"language", B(r.language)}, {"link", B(r.link)},         {"recordingTime", B(r.recordingTime)}};
}

// Every field of the reader, the strings that the expectation leaves out included.
void Verify(const TID3v2 &r, bool result, const Expected &e)
{
    QCOMPARE(result, e.result);
    QCOMPARE(r.exists, e.exists);
    QCOMPARE(r.version, e.version);
    QCOMPARE(r.size, e.size);
    QCOMPARE(r.track, e.track);
    const auto actual = StringsOf(r);
    for (auto it = actual.begin(); it != actual.end(); ++it) {
        const QByteArray want = e.strings.value(it.key());
        if (it.value() != want)
            QFAIL(qPrintable(QString("%1 is \"%2\" (hex %3), expected \"%4\"")
                                 .arg(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()),
                                      QString::fromLatin1(it.value().toHex(' ')), QString::fromLatin1(want))));
    }
    for (const QByteArray &name : e.strings.keys())
        QVERIFY2(actual.contains(name), name.constData());
}

std::string NativePath(const QString &path) { return QFile::encodeName(path).toStdString(); }

enum class Place { File, Missing, Directory };

} // namespace

Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(Place)

class TestId3v2 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void load_data();
    void load();
    void lameTags();
    void lameHeadOfFileWithPicture();

private:
    QString Write(const QString &name, const QByteArray &bytes);
    QString MakeMp3(const QString &name, const QStringList &lameTagOptions);

    QTemporaryDir m_dir;
    QString m_fullTagPath;
};

void TestId3v2::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Loaded before every case, so each case also shows that a load starts from a clean reader.
    QByteArray body;
    for (const char *id : {"TIT2", "TPE1", "TALB", "TYER", "TCOM", "TENC", "TCOP", "TLAN", "TDRC"})
        body += TextFrame(id, "old");
    body += TextFrame("TRCK", "9") + TextFrame("TCON", "Old") + Frame("COMM", Bytes("\0eng\0old", 8))
            + Frame("WXXX", Bytes("\0\0old", 5));
    m_fullTagPath = Write("full.mp3", Tag(3, body));
}

QString TestId3v2::Write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

void TestId3v2::load_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expected>("expected");
    const auto row = [](const char *name, const QByteArray &bytes, const Expected &e) {
        QTest::newRow(name) << Place::File << bytes << e;
    };
    // A version-3 tag that is the whole file, so its size is the file's length.
    const auto whole = [&row](const char *name, const QByteArray &body, QMap<QByteArray, QByteArray> strings,
                              quint8 track = 0) {
        const QByteArray tag = Tag(3, body);
        row(name, tag, Loaded(tag.size(), std::move(strings), track));
    };
    const QByteArray hello = TextFrame("TIT2", "Hello");

    // Not read at all.
    QTest::newRow("missing file") << Place::Missing << QByteArray() << NotLoaded();
    QTest::newRow("directory") << Place::Directory << QByteArray() << NotLoaded();
    row("empty file", QByteArray(), NotLoaded());
    row("9 bytes", Bytes("ID3\x03\0\0\0\0\0", 9), NotLoaded());

    // No tag.
    row("lowercase id3", "id3" + Tag(3, hello).mid(3), NoTag());
    row("10 bytes of audio", Bytes("\xFF\xFB\x50\xC4\0\0\0\0\0\0", 10), NoTag());

    // Header and tag size.
    row("bare header", Tag(3, {}), Loaded(10));
    {
        const QByteArray tag = Tag(4, hello);
        row("version 4 collects nothing", tag, {true, true, 4, qint32(tag.size()), 0, {}});
        const QByteArray v2 = Tag(2, hello);
        row("version 2 collects nothing", v2, {true, true, 2, qint32(v2.size()), 0, {}});
    }
    row("size beyond the file", RawHeader(3, Synchsafe(5000)) + hello, Loaded(0));
    row("size one byte beyond the file", RawHeader(3, Synchsafe(hello.size() + 1)) + hello, Loaded(0));
    // The top bit of a size byte counts: 0x80 is 128, not 0.
    row("size bytes used whole", RawHeader(3, Bytes("\0\0\0\x80", 4)) + hello + QByteArray(128 - hello.size(), '\0'),
        Loaded(138, {{"title", "Hello"}}));
    row("size bytes used whole, two bytes", RawHeader(3, Bytes("\0\0\x80\x80", 4)) + hello + QByteArray(16512 - hello.size(), '\0'),
        Loaded(16522, {{"title", "Hello"}}));
    // Only the head of a file is on disk: tag size beyond it, nothing collected.
    row("head of a file with a big picture", RawHeader(3, Synchsafe(200000)) + hello + Frame("APIC", QByteArray(50, 'p')),
        Loaded(0));
    {
        const QByteArray tag = Tag(3, Bytes("\0\0\0\x06\0\0\0\0\0\0", 10) + hello, 0x40);
        row("extended header is not skipped", tag, Loaded(tag.size()));
    }

    // Frames and padding.
    whole("trimmed text", TextFrame("TIT2", "  Hello  "), {{"title", "Hello"}});
    whole("padding", hello + QByteArray(64, '\0'), {{"title", "Hello"}});
    whole("zero byte ends collection", hello + QByteArray(4, '\0') + TextFrame("TPE1", "Artist"), {{"title", "Hello"}});
    whole("lowercase first byte ends collection", hello + TextFrame("tPE1", "x") + TextFrame("TALB", "Album"),
          {{"title", "Hello"}});
    whole("unknown frames are skipped",
          TextFrame("TXXX", "other") + TextFrame("TIt2", "case") + Frame("APIC", QByteArray(300, 'p')) + hello,
          {{"title", "Hello"}});
    {
        QByteArray data(300, 'a');
        data[0] = '\0';
        for (int i = 1; i < data.size(); ++i)
            data[i] = char('a' + i % 26);
        whole("300-byte frame keeps 250 and the next frame is found", Frame("TIT2", data) + TextFrame("TPE1", "Artist"),
              {{"title", data.mid(1, 249)}, {"artist", "Artist"}});
    }
    whole("UTF-16 bytes kept raw", Frame("TIT2", Bytes("\x01\xFF\xFEH\0i\0", 7)),
          {{"title", Bytes("\xFF\xFEH\0i", 5)}});
    whole("duplicate frame: the later wins", TextFrame("TIT2", "First title") + TextFrame("TIT2", "B"),
          {{"title", "B"}});
    whole("empty frame", Frame("TIT2", {}) + TextFrame("TPE1", "Artist"), {{"artist", "Artist"}});
    whole("header and frame flags ignored", Frame("TIT2", Bytes("\0Plain", 6), 0x00E0), {{"title", "Plain"}});
    {
        const QByteArray tag = Tag(3, hello, 0x80 | 0x20);
        row("header flags ignored", tag, Loaded(tag.size(), {{"title", "Hello"}}));
    }
    {
        // The tag ends after TIT2; TPE1 follows in the file but is not part of the tag.
        const QByteArray tag = Tag(3, hello);
        row("frame after the tag is not read", tag + TextFrame("TPE1", "Artist"),
            Loaded(tag.size(), {{"title", "Hello"}}));
        // A frame that starts inside the tag is read whole, even past the tag's end.
        const QByteArray straddling = RawHeader(3, Synchsafe(hello.size() + 3)) + hello + TextFrame("TPE1", "Artist");
        row("frame starting inside the tag is read", straddling, Loaded(10 + hello.size() + 3,
                                                                       {{"title", "Hello"}, {"artist", "Artist"}}));
    }
    {
        // Truncated files: declared tag size equal to what is on disk.
        const QByteArray cutData = hello + FrameSized("TPE1", 50, '\0' + QByteArray(19, 'a'));
        row("file ends inside frame data", RawHeader(3, Synchsafe(cutData.size())) + cutData,
            Loaded(10 + cutData.size(), {{"title", "Hello"}}));
        const QByteArray cutHeader = hello + Bytes("TPE1\0", 5);
        row("file ends inside a frame header", RawHeader(3, Synchsafe(cutHeader.size())) + cutHeader,
            Loaded(10 + cutHeader.size(), {{"title", "Hello"}}));
        // 250 bytes are there, so the value stands; the jump past its full size ends the scan.
        const QByteArray huge = FrameSized("TIT2", 0xFFFFFFFF, Bytes("\0Huge", 5) + QByteArray(300, ' ')) + TextFrame("TPE1", "x");
        row("frame size beyond the file", RawHeader(3, Synchsafe(huge.size())) + huge,
            Loaded(10 + huge.size(), {{"title", "Huge"}}));
    }

    // Track number: modulo 256, text before "/", 0 when not a number.
    const struct { const char *name; QByteArray text; quint8 track; } tracks[] = {
        {"track 5/12", "5/12", 5},      {"track padded", " 7 ", 7},          {"track 300", "300", 44},
        {"track A1", "A1", 0},          {"track -1", "-1", 255},             {"track +3", "+3", 3},
        {"track /5", "/5", 0},          {"track 1/2/3", "1/2/3", 1},          {"track 2147483647", "2147483647", 255},
        {"track beyond 32 bits", "2147483648", 0},                           {"track 0x10", "0x10", 0},
        {"track 1 2", "1 2", 0},
    };
    for (const auto &t : tracks)
        whole(t.name, TextFrame("TRCK", t.text), {}, t.track);
    whole("track absent", hello, {{"title", "Hello"}}, 0);

    // Genre: what follows the last ")", not trimmed again.
    const struct { const char *name; QByteArray text; QByteArray genre; } genres[] = {
        {"genre (17)Rock", "(17)Rock", "Rock"}, {"genre (17)", "(17)", ""},       {"genre Rock", "Rock", "Rock"},
        {"genre (17) Rock", "(17) Rock", " Rock"}, {"genre (1)(2)Pop", "(1)(2)Pop", "Pop"},
    };
    for (const auto &g : genres)
        whole(g.name, TextFrame("TCON", g.text), {{"genre", g.genre}});

    // Comment: encoding byte, language, description up to its zero byte, then the text.
    whole("comment without description", Frame("COMM", Bytes("\0eng\0nice", 9)), {{"comment", "nice"}});
    whole("comment with description", Frame("COMM", Bytes("\0engd\0 nice ", 12)), {{"comment", "nice"}});
    whole("comment without a zero byte", Frame("COMM", Bytes("\0eng", 4) + QByteArray(250, 'x')),
          {{"comment", QByteArray(246, 'x')}});
    // Link: encoding byte, description up to its zero byte, then the address.
    whole("link without description", Frame("WXXX", Bytes("\0\0http://example.org/a", 22)),
          {{"link", "http://example.org/a"}});
    whole("link with description", Frame("WXXX", Bytes("\0site\0http://example.org/a", 26)),
          {{"link", "http://example.org/a"}});

    // Every slot feeds its own field; TLEN feeds none.
    whole("every known frame",
          TextFrame("TIT2", "Title") + TextFrame("TPE1", "Artist") + TextFrame("TALB", "Album")
              + TextFrame("TRCK", "3") + TextFrame("TYER", "1999") + TextFrame("TCON", "(8)Jazz")
              + Frame("COMM", Bytes("\0engdesc\0Comment", 16)) + TextFrame("TCOM", "Composer")
              + TextFrame("TENC", "Encoder") + TextFrame("TCOP", "Rights") + TextFrame("TLAN", "eng")
              + Frame("WXXX", Bytes("\0\0http://x.example/", 20)) + TextFrame("TDRC", "1999-05-01")
              + TextFrame("TLEN", "180000"),
          {{"title", "Title"},
           {"artist", "Artist"},
           {"album", "Album"},
           {"year", "1999"},
           {"genre", "Jazz"},
           {"comment", "Comment"},
           {"composer", "Composer"},
           {"encoder", "Encoder"},
           {"rightsMessage", "Rights"},
           {"language", "eng"},
           {"link", "http://x.example/"},
           {"recordingTime", "1999-05-01"}},
          3);
}

void TestId3v2::load()
{
    QFETCH(Place, place);
    QFETCH(QByteArray, bytes);
    QFETCH(Expected, expected);

    QString path;
    switch (place) {
    case Place::File:
        path = Write("case.mp3", bytes);
        break;
    case Place::Missing:
        path = m_dir.filePath("no-such-file.mp3");
        break;
    case Place::Directory:
        path = m_dir.path();
        break;
    }

    TID3v2 reader;
    QVERIFY(reader.LoadFromFile(NativePath(m_fullTagPath)));
    QCOMPARE(B(reader.title), QByteArray("old"));

    const bool result = reader.LoadFromFile(NativePath(path));
    Verify(reader, result, expected);
}

QString TestId3v2::MakeMp3(const QString &name, const QStringList &lameTagOptions)
{
    const QString wav = m_dir.filePath("tone.wav");
    if (!QFile::exists(wav)) {
        QProcess sox;
        sox.start("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.3", "sine", "440"});
        if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
            return {};
    }
    const QString mp3 = m_dir.filePath(name);
    QProcess lame;
    lame.start("lame", QStringList{"--quiet", "-b", "64", "--id3v2-only"} + lameTagOptions + QStringList{wav, mp3});
    if (!lame.waitForFinished(30000) || lame.exitCode() != 0)
        return {};
    return mp3;
}

void TestId3v2::lameTags()
{
    const QString latin1 = MakeMp3("latin1.mp3", {"--id3v2-latin1", "--tt", "My Title", "--ta", "Some Artist", "--tl",
                                                  "An Album", "--tg", "Rock", "--ty", "2001", "--tn", "5/12", "--tc",
                                                  "nice one"});
    QVERIFY2(!latin1.isEmpty(), "sox or lame failed");
    TID3v2 reader;
    QVERIFY(reader.LoadFromFile(NativePath(latin1)));
    QVERIFY(reader.exists);
    QCOMPARE(int(reader.version), 3);
    QVERIFY(reader.size > 10 && reader.size < QFileInfo(latin1).size());
    QCOMPARE(B(reader.title), QByteArray("My Title"));
    QCOMPARE(B(reader.artist), QByteArray("Some Artist"));
    QCOMPARE(B(reader.album), QByteArray("An Album"));
    QCOMPARE(B(reader.genre), QByteArray("Rock"));
    QCOMPARE(B(reader.year), QByteArray("2001"));
    QCOMPARE(int(reader.track), 5);
    QCOMPARE(B(reader.comment), QByteArray("nice one"));

    // lame's default text encoding is UTF-16: the bytes come through undecoded.
    const QString utf16 = MakeMp3("utf16.mp3", {"--tt", "Hi"});
    QVERIFY2(!utf16.isEmpty(), "lame failed");
    QVERIFY(reader.LoadFromFile(NativePath(utf16)));
    QCOMPARE(B(reader.title), Bytes("\xFF\xFEH\0i", 5));
    QCOMPARE(B(reader.artist), QByteArray(""));
}

// What the intake sees: only the head of a file whose tag carries a large picture.
void TestId3v2::lameHeadOfFileWithPicture()
{
    QByteArray picture = Bytes("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 20000; ++i)
        picture += char((i * 7919) >> 3);
    const QString picturePath = Write("cover.jpg", picture);
    const QString mp3 = MakeMp3("picture.mp3", {"--ti", picturePath, "--id3v2-latin1", "--tt", "Covered"});
    QVERIFY2(!mp3.isEmpty(), "lame failed");

    TID3v2 reader;
    QVERIFY(reader.LoadFromFile(NativePath(mp3)));
    QCOMPARE(B(reader.title), QByteArray("Covered"));
    QVERIFY(reader.size > 20000);

    QFile whole(mp3);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString head = Write("head.mp3", whole.read(12000));
    QVERIFY(reader.LoadFromFile(NativePath(head)));
    QVERIFY(reader.exists);
    QCOMPARE(int(reader.version), 3);
    QCOMPARE(reader.size, 0);
    QCOMPARE(B(reader.title), QByteArray(""));
}

QTEST_APPLESS_MAIN(TestId3v2)
#include "tst_id3v2.moc"
