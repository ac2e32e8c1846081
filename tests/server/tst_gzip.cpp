// Which requests get gzip-coded replies, and the service's inflating of what it kept: exactly the
// length it was made from, or nothing.
#include "GzipBytes.h"
#include "Gzip.h"

#include <QTest>

using namespace twserver;

class TestGzip : public QObject
{
    Q_OBJECT

private slots:
    void acceptEncodingChoosesTheCoding_data()
    {
        QTest::addColumn<QString>("header");  // "(none)": the request sends no Accept-Encoding
        QTest::addColumn<bool>("gzip");
        QTest::newRow("absent") << "(none)" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("gzip") << "gzip" << true;
        QTest::newRow("libcurl's list") << "deflate, gzip, br, zstd" << true;
        QTest::newRow("browser's list") << "gzip, deflate, br" << true;
        QTest::newRow("case and spaces") << "  GZip ;  Q=0.5 " << true;
        QTest::newRow("x-gzip") << "x-gzip" << true;
        QTest::newRow("other codings only") << "br, deflate" << false;
        QTest::newRow("identity only") << "identity" << false;
        QTest::newRow("any") << "*" << true;
        QTest::newRow("gzip refused") << "gzip;q=0" << false;
        QTest::newRow("gzip refused, written long") << "gzip;q=0.000" << false;
        QTest::newRow("gzip refused beside any") << "gzip;q=0, *" << false;
        QTest::newRow("any refused") << "*;q=0" << false;
        QTest::newRow("any refused but gzip") << "*;q=0, gzip" << true;
        QTest::newRow("identity preferred") << "gzip;q=0.5, identity" << false;
        QTest::newRow("gzip preferred") << "gzip, identity;q=0.5" << true;
        QTest::newRow("identity refused, any") << "identity;q=0, *;q=0.1" << true;
        QTest::newRow("a small weight") << "gzip;q=0.001" << true;
        QTest::newRow("weight past 1 is no weight") << "gzip;q=1.5" << false;
        QTest::newRow("weight of four decimals is none") << "gzip;q=0.1234" << false;
        QTest::newRow("weight in words is none") << "gzip;q=high" << false;
        QTest::newRow("other parameters") << "gzip;level=9" << true;
        QTest::newRow("empty elements") << ",, ,gzip," << true;
        QTest::newRow("a name that holds gzip") << "gzipped, xgzip" << false;
    }

    void acceptEncodingChoosesTheCoding()
    {
        QFETCH(QString, header);
        QFETCH(bool, gzip);
        const std::string value = header.toStdString();
        QCOMPARE(AcceptsGzip(header == "(none)" ? std::nullopt : std::optional<std::string_view>(value)), gzip);
    }

    void inflatesToExactlyTheKeptLength()
    {
        std::string plain;
        for (int i = 0; i < 5000; ++i)
            plain += "Title " + std::to_string(i) + "\nArtist\n00:03:00\n";
        const std::string packed = GzipCompressed(plain);
        QVERIFY(packed.size() < plain.size() / 4);
        // What is kept holds its own bytes, not the room compressing it needed.
        QVERIFY2(packed.capacity() < plain.size() / 4, qPrintable(QString::number(packed.capacity())));
        QCOMPARE(GzipStatedSize(packed), std::optional(plain.size()));
        QCOMPARE(GzipInflated(packed, plain.size()), std::optional(plain));
        QCOMPARE(tw::test::Gunzipped(packed), std::optional(plain));  // a plain gzip stream to others
        QCOMPARE(GzipInflated(GzipCompressed(""), 0), std::optional(std::string()));

        QCOMPARE(GzipInflated(packed, plain.size() - 1), std::nullopt);  // longer than said
        QCOMPARE(GzipInflated(packed, plain.size() + 1), std::nullopt);  // shorter than said
        QCOMPARE(GzipInflated(packed.substr(0, packed.size() - 1), plain.size()), std::nullopt);
        std::string damaged = packed;
        damaged[damaged.size() / 2] ^= 0x55;
        QCOMPARE(GzipInflated(damaged, plain.size()), std::nullopt);
        QCOMPARE(GzipInflated(packed + "more", plain.size()), std::nullopt);
        // A gzip bomb from elsewhere stops at the length it is asked for.
        QCOMPARE(GzipInflated(tw::test::Gzipped(std::string(64 << 20, '\0')), 1000), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestGzip)
#include "tst_gzip.moc"
