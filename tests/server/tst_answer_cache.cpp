// The memory of repeated search replies stays within its bound whatever is asked, keeps what is
// used often, and never hands out a reply made before the catalogue changed.
#include "AnswerCache.h"

#include <QTest>

using namespace twserver;

class TestAnswerCache : public QObject
{
    Q_OBJECT

private slots:
    void staysWithinItsBound_data()
    {
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("shards");
        QTest::addColumn<int>("replyBytes");
        QTest::addColumn<int>("queries");
        QTest::addColumn<bool>("hotStays");  // a reply found before every new one is never pushed out
        QTest::newRow("many small replies") << 65536 << 4 << 100 << 20000 << true;
        QTest::newRow("one shard") << 65536 << 1 << 1000 << 2000 << true;
        QTest::newRow("replies near a shard's share") << 65536 << 4 << 15000 << 200 << false;
        QTest::newRow("replies beyond a shard's share") << 65536 << 4 << 17000 << 50 << false;
        QTest::newRow("turned off") << 0 << 16 << 10 << 100 << false;
    }

    void staysWithinItsBound()
    {
        QFETCH(int, maxBytes);
        QFETCH(int, shards);
        QFETCH(int, replyBytes);
        QFETCH(int, queries);
        QFETCH(bool, hotStays);
        AnswerCache cache{size_t(maxBytes), size_t(shards)};
        const bool fits = replyBytes + 16 + AnswerCache::EntryOverhead <= size_t(maxBytes / shards);
        cache.keep("hot", 1, std::string(size_t(replyBytes), 'h'));
        size_t largest = 0;
        for (int i = 0; i < queries; ++i) {
            const std::string key = "query " + std::to_string(i);
            cache.keep(key, 1, std::string(size_t(replyBytes), char('a' + i % 26)));
            const auto kept = cache.find(key, 1);
            QCOMPARE(bool(kept), fits);
            if (kept)
                QCOMPARE(*kept, std::string(size_t(replyBytes), char('a' + i % 26)));
            if (hotStays)
                QVERIFY2(cache.find("hot", 1), qPrintable(QString("pushed out at %1").arg(i)));
            QVERIFY2(cache.bytes() <= size_t(maxBytes), qPrintable(QString("%1 bytes at %2").arg(cache.bytes()).arg(i)));
            largest = std::max(largest, cache.bytes());
        }
        // It is used, not merely empty.
        QCOMPARE(largest > size_t(maxBytes / 2), fits);
    }

    void olderGenerationMisses()
    {
        AnswerCache cache(1 << 20);
        cache.keep("love", 7, "seven");
        QVERIFY(!cache.find("love", 8));
        QVERIFY(!cache.find("love", 7));  // dropped at the miss
        cache.keep("love", 8, "eight");
        cache.keep("love", 7, "a slow search from before");
        QCOMPARE(*cache.find("love", 8), std::string("eight"));
        QCOMPARE(cache.bytes(), 4 + 5 + AnswerCache::EntryOverhead);
    }
};

QTEST_GUILESS_MAIN(TestAnswerCache)
#include "tst_answer_cache.moc"
