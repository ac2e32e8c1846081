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
    // Most significant byte first, as version-3 frame sizes use it: 300 becomes 00 00 01 2C.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(n >> (24 - 8 * i));
    return b;
}

// A tag header with the four size bytes given as they stand.
QByteArray RawHeader(quint8 version, QByteArray sizeBytes, quint8 flags = 0)
{
    // Layout: "ID3", major version, a zero revision byte, flags, then the four size bytes, ten
    // bytes in all. Because the size bytes are taken raw, rows can declare sizes that no writer
    // would produce.
    return QByteArray("ID3") + char(version) + '\0' + char(flags) + sizeBytes;
}

QByteArray Synchsafe(quint32 n)
{
    // Seven bits per byte with the top bit clear, so only 28 bits fit. For example, 128 becomes 00
    // 00 01 00, and 16512 (128·129) becomes 00 01 01 00.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((n >> (21 - 7 * i)) & 0x7F);
    return b;
}

// A whole tag: header declaring exactly the body that follows.
QByteArray Tag(quint8 version, const QByteArray &body, quint8 flags = 0)
{
    // The tag on disk is therefore 10 bytes plus the body. For example, a tag holding only the
    // "Hello" title frame is 26 bytes.
    return RawHeader(version, Synchsafe(body.size()), flags) + body;
}

QByteArray FrameSized(const char *id, quint32 declaredSize, const QByteArray &data, quint16 flags = 0)
{
    // Version-3 frame header: a four-letter id, a plain big-endian size and two flag bytes. The
    // declared size may differ from the data appended, which rows use to fake truncated or
    // oversized frames.
    return QByteArray(id, 4) + BigEndian32(declaredSize) + char(flags >> 8) + char(flags & 0xFF) + data;
}

QByteArray Frame(const char *id, const QByteArray &data, quint16 flags = 0)
{
    return FrameSized(id, data.size(), data, flags);
}

// A text frame in ISO-8859-1 (encoding byte 0).
QByteArray TextFrame(const char *id, const QByteArray &text)
{
    // The leading zero byte is encoding 0, ISO-8859-1. "Hello" therefore makes 6 bytes of data and
    // a 16-byte frame.
    return Frame(id, '\0' + text);
}

QByteArray Bytes(const char *s, int n) { return QByteArray(s, n); }

// Version 2: three-letter identifier, 3-byte size, no flags.
QByteArray Frame22(const char *id, const QByteArray &data)
{
    // Keeps the low three bytes of the 32-bit form, so sizes above 0xFFFFFF would lose their top
    // byte.
    return QByteArray(id, 3) + BigEndian32(data.size()).mid(1) + data;
}

// Version 4: synchsafe size of what is stored.
QByteArray Frame24(const char *id, const QByteArray &data, quint8 formatFlags = 0)
{
    // The status byte is zero and the format byte is given. In ID3v2.4 that byte holds 0x40
    // grouping, 0x08 compression, 0x04 encryption, 0x02 unsynchronisation and 0x01 data length
    // indicator.
    return QByteArray(id, 4) + Synchsafe(data.size()) + '\0' + char(formatFlags) + data;
}

QByteArray Utf16(const QString &text, bool bigEndian)
{
    // Each QChar is one 16-bit unit, so a character outside the Basic Multilingual Plane goes out
    // as the surrogate pair QString holds.
    QByteArray out;
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}
QByteArray Utf16Bom(const QString &text) { return Bytes("\xFF\xFE", 2) + Utf16(text, false); }
QByteArray Latin1(const QString &text) { return text.toLatin1(); }
QByteArray U8(const char *text) { return QByteArray(text); }

// A frame's data in encoding e: the encoding byte, then the text in that encoding.
QByteArray Encoded(quint8 e, const QString &text)
{
    // Encoding 0 is Latin-1, 1 is UTF-16 with the little-endian mark FF FE, 2 is big-endian UTF-16
    // without a mark, and any other value is written as byte 3 with UTF-8.
    switch (e) {
    case 0: return '\0' + Latin1(text);
    case 1: return '\x01' + Utf16Bom(text);
    case 2: return '\x02' + Utf16(text, true);
    default: return '\x03' + text.toUtf8();
    }
}

// Unsynchronisation as a writer does it: a zero byte after every 0xFF that a byte of 0xE0 or
// more, a zero byte or the end follows.
QByteArray Unsynchronised(const QByteArray &data)
{
    // For example, FF FE becomes FF 00 FE and FF 00 becomes FF 00 00, while FF 41 is left alone. A
    // trailing FF also gains a zero.
    QByteArray out;
    for (int i = 0; i < data.size(); ++i) {
        out += data[i];
        if (quint8(data[i]) == 0xFF && (i + 1 == data.size() || quint8(data[i + 1]) >= 0xE0 || data[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

// ---- expectations --------------------------------------------------------------------------

struct Expected
{
    // The defaults describe a found version-3 tag of size 0 with no track. LoadFromFile's return
    // value is compared against result; exists is false in the rows without an "ID3" header.
    bool result = true;
    bool exists = true;
    quint8 version = 3;
    qint32 size = 0;
    quint8 track = 0;
    QMap<QByteArray, QByteArray> strings; // a field not named here must be empty
};

// NotLoaded covers files that cannot be read at all (missing, a folder, or shorter than the
// header): the result is false and the version is 0. NoTag covers a readable file without a tag:
// the result is true.
Expected NotLoaded() { return {false, false, 0, 0, 0, {}}; }
Expected NoTag() { return {true, false, 0, 0, 0, {}}; }
Expected Loaded(qint32 size, QMap<QByteArray, QByteArray> strings = {}, quint8 track = 0)
{
    return {true, true, 3, size, track, std::move(strings)};
}
Expected LoadedVersion(quint8 version, qint32 size, QMap<QByteArray, QByteArray> strings, quint8 track = 0)
{
    return {true, true, version, size, track, std::move(strings)};
}

// Copies the bytes without decoding, so comparisons see exactly the UTF-8 the reader produced.
QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

QMap<QByteArray, QByteArray> StringsOf(const TID3v2 &r)
{
    // The keys here are the names that Expected::strings uses, so Verify can pair each field with
    // its expectation.
    return {{"title", B(r.title)},       {"artist", B(r.artist)},     {"album", B(r.album)},
            {"year", B(r.year)},         {"genre", B(r.genre)},       {"comment", B(r.comment)},
            {"composer", B(r.composer)}, {"encoder", B(r.encoder)},   {"rightsMessage", B(r.rightsMessage)},
            {"language", B(r.language)}, {"link", B(r.link)},         {"recordingTime", B(r.recordingTime)}};
}

// Every field of the reader, the strings that the expectation leaves out included.
void Verify(const TID3v2 &r, bool result, const Expected &e)
{
    // Every field is checked, not just the ones a row names.
    QCOMPARE(result, e.result);
    QCOMPARE(r.exists, e.exists);
    QCOMPARE(r.version, e.version);
    QCOMPARE(r.size, e.size);
    QCOMPARE(r.track, e.track);
    const auto actual = StringsOf(r);
    // Walking the actual fields catches a field left nonempty that the row expects empty. The
    // later loop catches a misspelled key in the expectation, which this loop cannot see.
    for (auto it = actual.begin(); it != actual.end(); ++it) {
        const QByteArray want = e.strings.value(it.key());
        // The hex dump shows encoding bytes and replacement characters that printed text hides.
        if (it.value() != want)
            QFAIL(qPrintable(QString("%1 is \"%2\" (hex %3), expected \"%4\"")
                                 .arg(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()),
                                      QString::fromLatin1(it.value().toHex(' ')), QString::fromLatin1(want))));
    }
    for (const QByteArray &name : e.strings.keys())
        QVERIFY2(actual.contains(name), name.constData());
}

// LoadFromFile takes a std::string, so the path goes through QFile::encodeName, the local 8-bit
// file name form.
std::string NativePath(const QString &path) { return QFile::encodeName(path).toStdString(); }

// The kind of path a load row passes: the written bytes, a name not present in the folder, or the
// temporary folder itself.
enum class Place { File, Missing, Directory };

} // namespace

// QFETCH on a custom column type needs the type registered as a metatype.
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(Place)

class TestId3v2 : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before any test function and writes the full tag that load reads
    // before each row.
    void initTestCase();
    void load_data();
    void load();
    void lameTags();
    void taggers_data();
    void taggers();
    void lameHeadOfFileWithPicture();

private:
    // Write stops the whole run if a fixture cannot be written. MakeMp3 instead returns an empty
    // path when sox or lame fails, so callers check that path.
    QString Write(const QString &name, const QByteArray &bytes);
    QString MakeMp3(const QString &name, const QStringList &lameTagOptions);

    // Removed with its files when the test object is destroyed, and every fixture file lives here.
    QTemporaryDir m_dir;
    QString m_fullTagPath;
};

void TestId3v2::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Loaded before every case, so each case also shows that a load starts from a clean reader.
    QByteArray body;
    // Every collected field gets the value "old", so a row expecting a field empty proves that the
    // row's own load cleared it.
    for (const char *id : {"TIT2", "TPE1", "TALB", "TYER", "TCOM", "TENC", "TCOP", "TLAN", "TDRC"})
        body += TextFrame(id, "old");
    // COMM holds encoding 0, language "eng", an empty description ended by a zero byte, then
    // "old". WXXX holds encoding 0, an empty description, then "old".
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
    // A row that writes its bytes to a file and loads it.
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
    // Nine bytes are one short of a header, so the load fails even though they start with "ID3".
    row("9 bytes", Bytes("ID3\x03\0\0\0\0\0", 9), NotLoaded());

    // No tag.
    row("lowercase id3", "id3" + Tag(3, hello).mid(3), NoTag());
    row("10 bytes of audio", Bytes("\xFF\xFB\x50\xC4\0\0\0\0\0\0", 10), NoTag());

    // Header and tag size.
    row("bare header", Tag(3, {}), Loaded(10));
    {
        // Versions 1 and 5 still report the header's version and size but collect no frames.
        const QByteArray v1 = Tag(1, hello);
        row("version 1 collects nothing", v1, {true, true, 1, qint32(v1.size()), 0, {}});
        const QByteArray v5 = Tag(5, hello);
        row("version 5 collects nothing", v5, {true, true, 5, qint32(v5.size()), 0, {}});
        // Four-letter frames in a version-2 tag are no version-2 frames.
        const QByteArray v2 = Tag(2, hello);
        row("version 2 with four-letter frames", v2, {true, true, 2, qint32(v2.size()), 0, {}});
    }
    // When the declared size passes the end of the file, size 0 is reported and nothing is
    // collected, though the title frame is present.
    row("size beyond the file", RawHeader(3, Synchsafe(5000)) + hello, Loaded(0));
    // One byte over is enough: the header declares 17 bytes of body, but only the 16-byte frame
    // follows.
    row("size one byte beyond the file", RawHeader(3, Synchsafe(hello.size() + 1)) + hello, Loaded(0));
    // The top bit of a size byte counts: 0x80 is 128, not 0.
    row("size bytes used whole", RawHeader(3, Bytes("\0\0\0\x80", 4)) + hello + QByteArray(128 - hello.size(), '\0'),
        Loaded(138, {{"title", "Hello"}}));
    // Size bytes 00 00 80 80 are read whole as 0x80·128 + 0x80 = 16512, not as synchsafe. The file
    // is padded to match, and the reported size is 16512 + 10 = 16522.
    row("size bytes used whole, two bytes", RawHeader(3, Bytes("\0\0\x80\x80", 4)) + hello + QByteArray(16512 - hello.size(), '\0'),
        Loaded(16522, {{"title", "Hello"}}));
    // Only the head of a file is on disk: tag size beyond it, nothing collected.
    row("head of a file with a big picture", RawHeader(3, Synchsafe(200000)) + hello + Frame("APIC", QByteArray(50, 'p')),
        Loaded(0));
    {
        // Header flag 0x40 marks an extended header, but the reader scans from byte 10 anyway. The
        // zero byte there ends collection, so the title stays empty.
        const QByteArray tag = Tag(3, Bytes("\0\0\0\x06\0\0\0\0\0\0", 10) + hello, 0x40);
        row("extended header is not skipped", tag, Loaded(tag.size()));
    }

    // Frames and padding.
    whole("trimmed text", TextFrame("TIT2", "  Hello  "), {{"title", "Hello"}});
    whole("padding", hello + QByteArray(64, '\0'), {{"title", "Hello"}});
    // A zero byte where a frame id would start stops the scan, so the TPE1 after the padding is
    // not read.
    whole("zero byte ends collection", hello + QByteArray(4, '\0') + TextFrame("TPE1", "Artist"), {{"title", "Hello"}});
    // A lowercase first byte also stops the scan. Compare the next row, where "TIt2" with a
    // lowercase later byte is only skipped.
    whole("lowercase first byte ends collection", hello + TextFrame("tPE1", "x") + TextFrame("TALB", "Album"),
          {{"title", "Hello"}});
    // Unknown frames, including a 300-byte APIC, are skipped by their declared size.
    whole("unknown frames are skipped",
          TextFrame("TXXX", "other") + TextFrame("TIt2", "case") + Frame("APIC", QByteArray(300, 'p')) + hello,
          {{"title", "Hello"}});
    {
        // Encoding byte 0, then 299 letters. At most 250 bytes are kept, which leaves 249 letters
        // after the encoding byte. The skip still uses the full 300, so TPE1 is found.
        QByteArray data(300, 'a');
        data[0] = '\0';
        for (int i = 1; i < data.size(); ++i)
            data[i] = char('a' + i % 26);
        whole("300-byte frame keeps 250 and the next frame is found", Frame("TIT2", data) + TextFrame("TPE1", "Artist"),
              {{"title", data.mid(1, 249)}, {"artist", "Artist"}});
    }
    // Nothing stops the second TIT2 from overwriting the first.
    whole("duplicate frame: the later wins", TextFrame("TIT2", "First title") + TextFrame("TIT2", "B"),
          {{"title", "B"}});
    // A zero-size frame leaves its field empty, and the scan goes on.
    whole("empty frame", Frame("TIT2", {}) + TextFrame("TPE1", "Artist"), {{"artist", "Artist"}});
    // Frame flag bytes are ignored in version 3.
    whole("header and frame flags ignored", Frame("TIT2", Bytes("\0Plain", 6), 0x00E0), {{"title", "Plain"}});
    {
        // Header flag 0x80 (unsynchronisation) changes nothing here because the body has no 0xFF
        // byte, and 0x20 is ignored.
        const QByteArray tag = Tag(3, hello, 0x80 | 0x20);
        row("header flags ignored", tag, Loaded(tag.size(), {{"title", "Hello"}}));
    }
    {
        // The tag ends after TIT2; TPE1 follows in the file but is not part of the tag.
        const QByteArray tag = Tag(3, hello);
        // Bytes after the tag are not read, even when they form a valid frame.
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
        // Only five of TPE1's ten header bytes exist, so TPE1 is dropped and the title stays.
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
    // The track is the number before the first "/", taken modulo 256. For example, 300 gives 44,
    // -1 gives 255, and 2147483647 (0x7FFFFFFF) gives 255. Past 32 bits, or with any non-number
    // text such as "0x10" or "1 2", the track is 0. Surrounding spaces and a "+" sign are
    // accepted.
    for (const auto &t : tracks)
        whole(t.name, TextFrame("TRCK", t.text), {}, t.track);
    // Without TRCK the track stays 0.
    whole("track absent", hello, {{"title", "Hello"}}, 0);

    // Genre: what follows the last ")", not trimmed again.
    const struct { const char *name; QByteArray text; QByteArray genre; } genres[] = {
        {"genre (17)Rock", "(17)Rock", "Rock"}, {"genre (17)", "(17)", ""},       {"genre Rock", "Rock", "Rock"},
        {"genre (17) Rock", "(17) Rock", " Rock"}, {"genre (1)(2)Pop", "(1)(2)Pop", "Pop"},
    };
    // The genre is the text after the last ")", kept as is: "(17) Rock" keeps its leading space,
    // and "(17)" alone gives an empty genre. The number in parentheses is not looked up.
    for (const auto &g : genres)
        whole(g.name, TextFrame("TCON", g.text), {{"genre", g.genre}});

    // Comment: encoding byte, language, description up to its zero byte, then the text.
    whole("comment without description", Frame("COMM", Bytes("\0eng\0nice", 9)), {{"comment", "nice"}});
    // The description "d" is skipped up to its zero byte, and " nice " is trimmed.
    whole("comment with description", Frame("COMM", Bytes("\0engd\0 nice ", 12)), {{"comment", "nice"}});
    // With no zero byte, the text starts right after the language. 250 bytes are kept, minus the
    // encoding byte and three language bytes, which leaves 246.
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

    // Text by its encoding byte, in each version that defines the encoding; UTF-8 comes out.
    const auto tagged = [&row](const QByteArray &name, quint8 version, const QByteArray &body,
                               QMap<QByteArray, QByteArray> strings, quint8 flags = 0, quint8 track = 0) {
        // Like whole, but for any version and header flags.
        const QByteArray tag = Tag(version, body, flags);
        row(name.constData(), tag, LoadedVersion(version, tag.size(), std::move(strings), track));
    };
    const QString cafe = QString::fromUtf8("Café ß"), nihon = QString::fromUtf8("日本"), rock = "Rock";
    // Versions 2 and 3 define encodings 0 and 1 only; version 4 adds 2 (UTF-16BE) and 3 (UTF-8).
    const struct { quint8 version; quint8 encoding; } encodings[] = {
        {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3},
    };
    for (const auto &[version, e] : encodings) {
        const QByteArray name = "version " + QByteArray::number(version) + " encoding " + QByteArray::number(e);
        // "日本" cannot be written in ISO-8859-1, so the Latin-1 rows use an artist that can.
        const QString artist = e == 0 ? QString::fromUtf8("Beyoncé") : nihon;
        QByteArray body;
        if (version == 2)
            body = Frame22("TT2", Encoded(e, cafe)) + Frame22("TP1", Encoded(e, artist))
                   + Frame22("TAL", Encoded(e, cafe)) + Frame22("TCO", Encoded(e, rock));
        else if (version == 3)
            body = Frame("TIT2", Encoded(e, cafe)) + Frame("TPE1", Encoded(e, artist))
                   + Frame("TALB", Encoded(e, cafe)) + Frame("TCON", Encoded(e, rock));
        else
            body = Frame24("TIT2", Encoded(e, cafe)) + Frame24("TPE1", Encoded(e, artist))
                   + Frame24("TALB", Encoded(e, cafe)) + Frame24("TCON", Encoded(e, rock));
        // Whatever the stored encoding, every field comes out as UTF-8.
        tagged(name, version, body, {{"title", cafe.toUtf8()}, {"artist", artist.toUtf8()},
                                     {"album", cafe.toUtf8()}, {"genre", "Rock"}});
    }
    // Three-letter version-2 ids feed the same fields as their four-letter forms. TXX fills
    // nothing, and "4/9" gives track 4.
    tagged("version 2 frames", 2,
           Frame22("TRK", Encoded(0, "4/9")) + Frame22("TYE", Encoded(0, "1987"))
               + Frame22("COM", Bytes("\0engd\0nice", 10)) + Frame22("TCM", Encoded(0, "Composer"))
               + Frame22("TEN", Encoded(0, "Encoder")) + Frame22("TCR", Encoded(0, "Rights"))
               + Frame22("TLA", Encoded(0, "eng")) + Frame22("WXX", Bytes("\0\0http://x.example/", 20))
               + Frame22("TXX", Encoded(0, "other")),
           {{"year", "1987"}, {"comment", "nice"}, {"composer", "Composer"}, {"encoder", "Encoder"},
            {"rightsMessage", "Rights"}, {"language", "eng"}, {"link", "http://x.example/"}},
           0, 4);
    {
        // In version 2, header flag 0x40 means compression. The tag is still reported with its
        // version and size, but the frame is not collected.
        const QByteArray tag = Tag(2, Frame22("TT2", Encoded(0, "Packed")), 0x40);
        row("version 2 compressed tag is not read", tag, {true, true, 2, qint32(tag.size()), 0, {}});
    }

    // Odd text.
    whole("0x80-0x9F as Windows-1252", TextFrame("TIT2", Bytes("\x80 \x93q\x94 \x9F \x81 \xA0\xFF", 12)),
          {{"title", U8("€ “q” Ÿ \xC2\x81 \xC2\xA0ÿ")}});
    // A big-endian mark is honoured.
    whole("UTF-16 big-endian mark", Frame("TIT2", '\x01' + Bytes("\xFE\xFF", 2) + Utf16(cafe, true)),
          {{"title", cafe.toUtf8()}});
    whole("UTF-16 without a mark reads little-endian", Frame("TIT2", '\x01' + Utf16(cafe, false)),
          {{"title", cafe.toUtf8()}});
    whole("UTF-16 surrogate pair", Frame("TIT2", '\x01' + Utf16Bom(QString::fromUtf8("a🎵b"))),
          {{"title", U8("a🎵b")}});
    // In little-endian order the units are D83C, 'a', DFB5, 'b'. A high surrogate not followed by
    // a low one, and a low one on its own, each become U+FFFD (EF BF BD).
    whole("UTF-16 lone surrogates", Frame("TIT2", '\x01' + Bytes("\xFF\xFE\x3C\xD8" "a\0" "\xB5\xDF" "b\0", 10)),
          {{"title", U8("\xEF\xBF\xBD" "a" "\xEF\xBF\xBD" "b")}});
    // A trailing odd byte cannot form a unit and is dropped.
    whole("UTF-16 odd byte at the end", Frame("TIT2", '\x01' + Utf16Bom("Hi") + 'x'), {{"title", "Hi"}});
    // Each invalid sequence becomes U+FFFD. C3 before '(' gives one replacement, the truncated E6
    // 97 gives two, F5 gives one, and the encoded surrogate ED A0 80 gives three.
    whole("broken UTF-8", Frame("TIT2", Bytes("\x03" "a\xC3(b\xE6\x97" "c\xF5" "d\xED\xA0\x80", 13)),
          {{"title", U8("a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")}});
    // A leading UTF-8 byte order mark is removed.
    whole("UTF-8 mark dropped", Frame("TIT2", "\x03\xEF\xBB\xBF" + cafe.toUtf8()), {{"title", cafe.toUtf8()}});
    // Encoding byte 7 is unknown, so E9 is read as ISO-8859-1 'é'.
    whole("unknown encoding byte reads the value as ISO-8859-1", Frame("TIT2", "\x07" "Caf\xE9"),
          {{"title", U8("Café")}});
    {
        // 250 bytes cut a character in two: the half goes.
        whole("UTF-8 cut at 250 bytes", Frame("TIT2", '\x03' + QByteArray(248, 'a') + U8("é") + "zz"),
              {{"title", QByteArray(248, 'a')}});
        // After the encoding byte and the two mark bytes, 247 bytes remain: 123 units plus an odd
        // byte, which is dropped.
        whole("UTF-16 cut at 250 bytes", Frame("TIT2", '\x01' + Utf16Bom(QString(130, u'b'))),
              {{"title", QByteArray(123, 'b')}});
        // At most 250 bytes of Latin-1 give more bytes of UTF-8.
        whole("Latin-1 grows in UTF-8", Frame("TIT2", '\0' + QByteArray(249, '\xE9')),
              {{"title", QString(249, QChar(0xE9)).toUtf8()}});
    }
    // Only the text before the first terminator counts: two zero bytes in UTF-16, one zero byte
    // otherwise.
    tagged("only the first of several strings", 4,
           Frame24("TPE1", Encoded(1, "One") + Bytes("\0\0", 2) + Utf16Bom("Two"))
               + Frame24("TCON", Encoded(3, "Rock") + '\0' + "Pop") + Frame24("TIT2", Encoded(0, "A") + Bytes("\0B", 2)),
           {{"artist", "One"}, {"genre", "Rock"}, {"title", "A"}});
    // Description and text each carry their own mark. The link after a UTF-16 description is read
    // as ISO-8859-1, so E9 becomes 'é'.
    whole("comment and link in UTF-16",
          Frame("COMM", "\x01" "eng" + Utf16Bom("d") + Bytes("\0\0", 2) + Utf16Bom(QString::fromUtf8("nice é")))
              + Frame("WXXX", '\x01' + Utf16Bom("site") + Bytes("\0\0", 2) + "http://x.example/\xE9"),
          {{"comment", U8("nice é")}, {"link", U8("http://x.example/é")}});
    // An empty UTF-16 description is just its two zero bytes.
    whole("comment in UTF-16 with an empty description",
          Frame("COMM", "\x01" "eng" + Bytes("\0\0", 2) + Utf16Bom(nihon)), {{"comment", nihon.toUtf8()}});

    // Unsynchronisation: the whole tag in versions 2 and 3, frame by frame in version 4.
    {
        const QByteArray title = Encoded(1, cafe);  // its mark 0xFF 0xFE needs a zero byte
        // FF followed by FF, and FF followed by E9, each get a zero byte inserted.
        const QByteArray latin = '\0' + Bytes("\xFF\xFF\xE9", 3);
        const QByteArray body3 = Frame("TIT2", title) + Frame("TPE1", latin) + Frame("TALB", Encoded(0, "After"));
        // Guards that the fixture really contains bytes that unsynchronisation alters.
        QVERIFY(Unsynchronised(body3) != body3);
        // With header flag 0x80 in versions 2 and 3, the zeros are removed from the whole tag
        // before frames are read.
        tagged("unsynchronised version 3", 3, Unsynchronised(body3),
               {{"title", cafe.toUtf8()}, {"artist", U8("ÿÿé")}, {"album", "After"}}, 0x80);
        const QByteArray body2 = Frame22("TT2", title) + Frame22("TP1", latin) + Frame22("TAL", Encoded(0, "After"));
        tagged("unsynchronised version 2", 2, Unsynchronised(body2),
               {{"title", cafe.toUtf8()}, {"artist", U8("ÿÿé")}, {"album", "After"}}, 0x80);

        // Version 4: the frame's own flag with its data length, and the tag's flag for every frame.
        const QByteArray stored = Unsynchronised(title);
        // Flag 0x01 puts the original length (synchsafe) before the stored bytes, and 0x02 marks
        // them unsynchronised. TPE1 below has 0x02 alone, with no length.
        const QByteArray withLength = Synchsafe(title.size()) + stored;
        tagged("unsynchronised version 4 frame", 4,
               Frame24("TIT2", withLength, 0x02 | 0x01) + Frame24("TPE1", Unsynchronised(latin), 0x02)
                   + Frame24("TALB", Encoded(0, "After")),
               {{"title", cafe.toUtf8()}, {"artist", U8("ÿÿé")}, {"album", "After"}});
        // In version 4, tag flag 0x80 applies unsynchronisation to every frame. The frame size
        // counts the stored, altered bytes.
        tagged("unsynchronised version 4 tag", 4, Frame24("TIT2", stored) + Frame24("TALB", Encoded(0, "After")),
               {{"title", cafe.toUtf8()}, {"album", "After"}}, 0x80);
    }

    // Version 4 frames: synchsafe sizes, and the bytes their flags put before the value.
    {
        QByteArray longTitle = Encoded(0, QString(199, u'x'));
        // 200 bytes are written synchsafe as 00 00 01 48. Read plainly that would be 328, so the
        // following TPE1 is found only under the synchsafe reading.
        tagged("version 4 synchsafe frame size", 4, Frame24("TIT2", longTitle) + Frame24("TPE1", Encoded(0, "Next")),
               {{"title", QByteArray(199, 'x')}, {"artist", "Next"}});
        // A size with a top bit set is no synchsafe size: read plainly, as some taggers wrote it.
        const QByteArray plain = QByteArray("TIT2") + BigEndian32(longTitle.size()) + QByteArray(2, '\0') + longTitle;
        const QByteArray big = Encoded(0, QString(431, u'y'));  // 432 bytes: 0x000001B0
        const QByteArray plainBig = QByteArray("TPE1") + BigEndian32(big.size()) + QByteArray(2, '\0') + big;
        // 200 is 0xC8 and 432 is 0x1B0, so each has a byte with its top bit set and is read as a
        // plain size. The artist keeps 249 'y' of its 250-byte limit, and TALB is found after
        // both.
        tagged("version 4 plain frame sizes", 4, plain + plainBig + Frame24("TALB", Encoded(0, "Album")),
               {{"title", QByteArray(199, 'x')}, {"artist", QByteArray(249, 'y')}, {"album", "Album"}});
        // Flag 0x40 puts one group byte before the value, and that byte is skipped.
        tagged("version 4 group byte", 4, Frame24("TIT2", 'g' + Encoded(0, "Grouped"), 0x40), {{"title", "Grouped"}});
        // Frames flagged compressed (with a data length) or encrypted are passed over by their
        // size, so the following TALB is still read.
        tagged("version 4 compressed or encrypted frames are skipped", 4,
               Frame24("TIT2", Synchsafe(40) + QByteArray(20, 'z'), 0x08 | 0x01) + Frame24("TPE1", 'm' + QByteArray(9, 'z'), 0x04)
                   + Frame24("TALB", Encoded(0, "Album")),
               {{"album", "Album"}});
    }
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

    // Each row starts from a reader already holding the full tag. Any field the row expects empty
    // therefore proves that a load resets it.
    TID3v2 reader;
    QVERIFY(reader.LoadFromFile(NativePath(m_fullTagPath)));
    QCOMPARE(B(reader.title), QByteArray("old"));

    const bool result = reader.LoadFromFile(NativePath(path));
    Verify(reader, result, expected);
}

QString TestId3v2::MakeMp3(const QString &name, const QStringList &lameTagOptions)
{
    // The tone is 0.3 s of 440 Hz, mono, 16-bit. It is made once and reused by every later call.
    const QString wav = m_dir.filePath("tone.wav");
    if (!QFile::exists(wav)) {
        QProcess sox;
        sox.start("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.3", "sine", "440"});
        if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
            return {};
    }
    const QString mp3 = m_dir.filePath(name);
    QProcess lame;
    // "--id3v2-only" is added only when tag options are given, so a call without options passes
    // lame no tag options at all.
    const QStringList tagOnly = lameTagOptions.isEmpty() ? QStringList() : QStringList{"--id3v2-only"};
    lame.start("lame", QStringList{"--quiet", "-b", "64"} + tagOnly + lameTagOptions + QStringList{wav, mp3});
    // A run that fails or takes more than 30 s yields an empty path.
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
    // A size above the bare header but below the file's length shows a tag that is followed by
    // audio.
    QVERIFY(reader.size > 10 && reader.size < QFileInfo(latin1).size());
    QCOMPARE(B(reader.title), QByteArray("My Title"));
    QCOMPARE(B(reader.artist), QByteArray("Some Artist"));
    QCOMPARE(B(reader.album), QByteArray("An Album"));
    QCOMPARE(B(reader.genre), QByteArray("Rock"));
    QCOMPARE(B(reader.year), QByteArray("2001"));
    QCOMPARE(int(reader.track), 5);
    QCOMPARE(B(reader.comment), QByteArray("nice one"));

}

// Tags as today's taggers write them, with text beyond ASCII: lame (version 3, ISO-8859-1 or its
// default UTF-16) and eyeD3 (versions 3 and 4, each encoding it offers).
void TestId3v2::taggers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    const QString cafe = QString::fromUtf8("Café ß"), beyonce = QString::fromUtf8("Beyoncé"),
                  nihon = QString::fromUtf8("日本");
    // In every row the album repeats the title, so taggers compares the album against the title
    // column.
    const auto lame = [&](const char *name, const QStringList &encoding, const QString &artist) {
        QTest::newRow(name) << "lame" << encoding + QStringList{"--tt", cafe, "--ta", artist, "--tl", cafe, "--tg", "Rock"}
                            << 3 << cafe << artist;
    };
    lame("lame latin1", {"--id3v2-latin1"}, beyonce);
    lame("lame utf16", {"--id3v2-utf16"}, nihon);
    // With no encoding option, lame writes its default encoding.
    lame("lame default", {}, nihon);
    for (const char *version : {"2.3", "2.4"}) {
        for (const char *encoding : {"latin1", "utf16", "utf16-be", "utf8"}) {
            const bool latin = QByteArray(encoding) == "latin1";
            const QString artist = latin ? beyonce : nihon;
            // eyeD3 target "2.3" gives a version-3 tag and "2.4" a version-4 tag. The Latin-1 rows
            // again use an artist that ISO-8859-1 can hold.
            QTest::addRow("eyeD3 %s %s", version, encoding)
                << "eyeD3"
                << QStringList{"--no-config", "-Q", QStringLiteral("--to-v") + version, "--encoding", encoding,
                               "-t", cafe, "-a", artist, "-A", cafe, "-G", "Rock"}
                << (QByteArray(version) == "2.3" ? 3 : 4) << cafe << artist;
        }
    }
}

void TestId3v2::taggers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, options);
    QFETCH(int, version);
    QFETCH(QString, title);
    QFETCH(QString, artist);

    QString mp3;
    if (program == "lame") {
        mp3 = MakeMp3("lame.mp3", options);
        QVERIFY2(!mp3.isEmpty(), "sox or lame failed");
    } else {
        // eyeD3 rows first make an MP3 without lame tag options, then let the tagger write into
        // that file.
        mp3 = MakeMp3("untagged.mp3", {});
        QVERIFY2(!mp3.isEmpty(), "sox or lame failed");
        QProcess tagger;
        tagger.start(program, options + QStringList{mp3});
        QVERIFY2(tagger.waitForFinished(30000), qPrintable(program + " did not run"));
        QVERIFY2(tagger.exitCode() == 0, tagger.readAllStandardError().constData());
    }
    TID3v2 reader;
    QVERIFY(reader.LoadFromFile(NativePath(mp3)));
    QVERIFY(reader.exists);
    QCOMPARE(int(reader.version), version);
    QCOMPARE(QString::fromStdString(reader.title), title);
    QCOMPARE(QString::fromStdString(reader.artist), artist);
    QCOMPARE(QString::fromStdString(reader.album), title);
    QCOMPARE(QString::fromStdString(reader.genre), QString("Rock"));
}

// What the intake sees: only the head of a file whose tag carries a large picture.
void TestId3v2::lameHeadOfFileWithPicture()
{
    // Four fixed bytes plus 20000 generated ones make a picture large enough to push the tag size
    // past 20000.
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
    // 12000 bytes end inside the tag. As in the load row "head of a file with a big picture", the
    // tag is reported with version 3 and size 0, and nothing is collected, the title included.
    const QString head = Write("head.mp3", whole.read(12000));
    QVERIFY(reader.LoadFromFile(NativePath(head)));
    QVERIFY(reader.exists);
    QCOMPARE(int(reader.version), 3);
    QCOMPARE(reader.size, 0);
    QCOMPARE(B(reader.title), QByteArray(""));
}

QTEST_APPLESS_MAIN(TestId3v2)
#include "tst_id3v2.moc"
