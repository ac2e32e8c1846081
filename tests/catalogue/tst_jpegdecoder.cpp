// JPEG decoding through libjpeg: the pictures the service and the web hand out, and the files
// that are not pictures at all.
#include "JpegFile.h"
#include "service/JpegDecoder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using tw::test::EncodeJpeg;

namespace {

// Compares red, green and blue separately within the tolerance, ignoring alpha, since JPEG is
// lossy: with 12, (240,120,20) matches (250,118,25) but not (253,120,20).
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestJpegDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    // Writes into the test's temporary folder and returns the path, or an empty string when the
    // file cannot be written in full; a reused name overwrites the previous test's file.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void decodesPictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        const QColor orange(240, 120, 20);
        // EncodeJpeg's fourth argument picks the colour space and the fifth the progressive form,
        // as the row names show.
        QTest::newRow("colour") << EncodeJpeg(40, 30, orange) << QSize(40, 30) << orange;
        QTest::newRow("progressive") << EncodeJpeg(33, 17, orange, JCS_RGB, true) << QSize(33, 17) << orange;
        QTest::newRow("greyscale") << EncodeJpeg(16, 16, QColor(90, 90, 90), JCS_GRAYSCALE) << QSize(16, 16)
                                   << QColor(90, 90, 90);
        // The CMYK row expects the same orange back, so the decoder must turn CMYK into RGB.
        QTest::newRow("cmyk") << EncodeJpeg(24, 8, orange, JCS_CMYK) << QSize(24, 8) << orange;
    }
    void decodesPictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        // Only the centre pixel is checked, against the row's colour.
        const QImage image = tw::DecodeJpeg(write("picture.jpg", bytes));
        QCOMPARE(image.size(), size);
        // On failure the actual colour's name is printed.
        QVERIFY2(near(image.pixelColor(size.width() / 2, size.height() / 2), colour),
                 qPrintable(image.pixelColor(size.width() / 2, size.height() / 2).name()));
    }

    void refusesWhatIsNoPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("error page") << QByteArray("<html><body><h1>404 Not Found</h1></body></html>");
        QTest::newRow("png") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QTest::newRow("only the start marker") << QByteArray::fromHex("ffd8ff");
    }
    void refusesWhatIsNoPicture()
    {
        QFETCH(QByteArray, bytes);
        // Every row, from an empty file to a lone start marker, must give a null QImage rather
        // than a picture.
        QVERIFY(tw::DecodeJpeg(write("bad.jpg", bytes)).isNull());
    }

    // A real 8 x 8 picture whose header claims another size: past the claim cap it is refused
    // before decoding (a progressive one would cost 2 bytes per coefficient at any scale).
    void refusesAbsurdSizes_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // A null QImage reports 0 x 0 while QSize() is -1 x -1, so an invalid size is compared as
        // QSize(0, 0) below.
        QTest::addColumn<QSize>("size");  // invalid: refused
        QTest::newRow("60000 x 60000") << false << 60000 << 60000 << QSize();
        QTest::newRow("progressive 16384 x 16384") << true << 16384 << 16384 << QSize();
        // 4096 x 4097 is one row more than the 4096 x 4096 claim the next row accepts.
        QTest::newRow("one row over the claim cap") << false << 4096 << 4097 << QSize();
        // Accepted at the cap, but 4096 x 4096 is still too many pixels to decode at full size, so
        // it comes out at half scale, 2048 x 2048.
        QTest::newRow("at the claim cap: half scale") << false << 4096 << 4096 << QSize(2048, 2048);
    }
    void refusesAbsurdSizes()
    {
        QFETCH(bool, progressive);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, size);
        // The picture is a real 8 x 8 one whose header claims the row's size; the check below
        // confirms the rewrite succeeded.
        const QByteArray bytes = tw::test::ClaimSize(EncodeJpeg(8, 8, Qt::red, JCS_RGB, progressive), width, height);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(tw::DecodeJpeg(write("huge.jpg", bytes)).size(), size.isValid() ? size : QSize(0, 0));
        // The same refusal must hold whether the bytes come from a file or from memory.
        QCOMPARE(tw::DecodeJpegBytes(bytes).size(), size.isValid() ? size : QSize(0, 0));
    }

    // Past the cap libjpeg decodes at 1/2, 1/4 or 1/8; past 1/8 there is no picture.
    void scalesDownToTheCap_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QSize>("size");
        // The picture is 100 x 80, 8000 pixels: a cap of 8000 keeps full size, 7999 forces half,
        // 50 x 40 (2000 pixels).
        QTest::newRow("fits") << qint64(100 * 80) << QSize(100, 80);
        QTest::newRow("one pixel over: half") << qint64(100 * 80 - 1) << QSize(50, 40);
        QTest::newRow("quarter") << qint64(25 * 20) << QSize(25, 20);
        // At an eighth 100 / 8 is 12.5, rounded up to 13, and 80 / 8 is 10: 130 pixels fit a cap
        // of 130, while 129 leaves no picture.
        QTest::newRow("eighth, rounded up") << qint64(13 * 10) << QSize(13, 10);
        QTest::newRow("too large at an eighth") << qint64(13 * 10 - 1) << QSize();
    }
    void scalesDownToTheCap()
    {
        QFETCH(qint64, cap);
        QFETCH(QSize, size);
        const QColor blue(20, 40, 220);
        // The second argument of DecodeJpeg is the pixel cap; the picture is progressive.
        const QImage image = tw::DecodeJpeg(write("big.jpg", EncodeJpeg(100, 80, blue, JCS_RGB, true)), cap);
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        // Colour is checked only when a picture came out.
        if (!image.isNull())
            QVERIFY(near(image.pixelColor(image.width() / 2, image.height() / 2), blue));
    }

    void missingFileIsNoPicture() { QVERIFY(tw::DecodeJpeg(folder.filePath("absent.jpg")).isNull()); }

    void cutOffPictureKeepsItsSize()
    {
        // libjpeg fills what is missing; the picture is still shown, as a browser would.
        const QByteArray whole = EncodeJpeg(256, 256, QColor(10, 200, 30));
        // The offset of the first place these marker bytes occur; it must be past the start so the
        // cut falls after it.
        const qsizetype scan = whole.indexOf(QByteArray::fromHex("ffda"));
        QVERIFY(scan > 0);
        // Keeps half of what lies after that offset: with the offset at 600 of 4600 bytes, 600 +
        // 2000 = 2600 bytes stay.
        const QImage image = tw::DecodeJpeg(write("cut.jpg", whole.left(scan + (whole.size() - scan) / 2)));
        QCOMPARE(image.size(), QSize(256, 256));
        // Pixel (5, 2) lies near the top, in the part the kept bytes still describe.
        QVERIFY(near(image.pixelColor(5, 2), QColor(10, 200, 30)));
    }
};

// No QApplication is created; decoding and reading pixels run without one.
QTEST_GUILESS_MAIN(TestJpegDecoder)
#include "tst_jpegdecoder.moc"
