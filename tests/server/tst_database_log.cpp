// The writer's log is copied into the database while the service runs, so that it is started
// over instead of growing with every write until the service stops, and a log grown by a burst is
// cut back once writes pause, never inside a commit.
#include "Database.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace twserver;

namespace {

constexpr int PagesPerRound = 1200;  // past the 1,000 pages that ask for a copy
constexpr uint64_t MB = 1024 * 1024;

// A round of writes of about 5 MB of log, then a pause in which the copy runs.
void writeRound(Database &db, int64_t &n)
{
    const std::string page(3000, 'x');  // about a database page each
    auto lock = db.lock();
    db.exec("BEGIN");
    Statement insert(db, "INSERT INTO pages(n, data) VALUES (?1, ?2)");
    for (int i = 0; i < PagesPerRound; ++i) {
        insert.bind(1, ++n).bindBlob(2, page.data(), page.size()).run();
        insert.reset();
    }
    db.exec("COMMIT");
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

uint64_t logBytes(const std::string &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path + "-wal", error);
    return error ? 0 : size;
}

int64_t rows(Database &db)
{
    auto reader = db.read();
    Statement count(reader.db(), "SELECT COUNT(*) FROM pages");
    return count.step() ? count.integer(0) : -1;
}

} // namespace

class TestDatabaseLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath("log.db").toStdString();
        m_db = std::make_unique<Database>(m_path);
        m_db->exec("CREATE TABLE pages(n INTEGER PRIMARY KEY, data BLOB)");
    }

    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    void logStaysShortUnderWrites()
    {
        Database &db = *m_db;
        const std::string &path = m_path;
        int64_t n = 0;
        for (int round = 0; round < 30; ++round) {
            writeRound(db, n);
            // The copy runs meanwhile; on a machine busy with its disk it can take longer than the
            // pause, so wait (a while at most) until the round's pages have reached the database.
            std::error_code error;
            QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::file_size(path, error) >= uint64_t(n) * 3000, 5000);
        }
        // All the rounds together wrote about 140 MB of log; copied as they go, the log is
        // started over and never holds more than a few rounds.
        QVERIFY2(logBytes(path) < 40 * MB, qPrintable(QString("log of %1 bytes").arg(logBytes(path))));
        QCOMPARE(rows(db), n);
    }

    // A reader that holds on to its view keeps the log from being copied past it, so a burst of
    // writes grows it. Cutting it back as soon as it starts over would cost the next commit the
    // freeing of that much disk, so it keeps its size while writes go on and is cut back once
    // they pause.
    void grownLogIsCutBackOnceWritesPause()
    {
        Database &db = *m_db;
        const std::string &path = m_path;
        int64_t n = 0;
        growBehindReader(db, n);
        const uint64_t grown = logBytes(path);
        QVERIFY2(grown > 70 * MB, qPrintable(QString("log of %1 bytes").arg(grown)));
        for (int round = 0; round < 12; ++round)
            writeRound(db, n);  // copied and started over meanwhile, and not cut
        QVERIFY2(logBytes(path) >= grown, qPrintable(QString("log of %1 bytes").arg(logBytes(path))));
        QTRY_VERIFY_WITH_TIMEOUT(logBytes(path) < MB, 60000);  // about 2 s; far longer on a busy disk
        QCOMPARE(rows(db), n);
        writeRound(db, n);
        QCOMPARE(rows(db), n);
    }

    // A log left long by a crash (the files copied as they were) is cut back after the next start
    // once no write comes, with every row it held.
    void logLeftLongIsCutBackAtStart()
    {
        int64_t n = 0;
        const std::string copy = m_dir->filePath("copy.db").toStdString();
        growBehindReader(*m_db, n, [&] {
            std::filesystem::copy_file(m_path, copy);
            std::filesystem::copy_file(m_path + "-wal", copy + "-wal");
        });
        QVERIFY2(logBytes(copy) > 70 * MB, qPrintable(QString("log of %1 bytes").arg(logBytes(copy))));
        Database again(copy);
        QCOMPARE(rows(again), n);
        QTRY_VERIFY_WITH_TIMEOUT(logBytes(copy) < MB, 60000);
        QCOMPARE(rows(again), n);
    }

private:
    // A reader holds on to its view while about 75 MB is written: the log cannot be copied past
    // it and grows. meanwhile runs before the reader lets go.
    static void growBehindReader(Database &db, int64_t &n, const std::function<void()> &meanwhile = {})
    {
        auto reader = db.read();
        reader.db().exec("BEGIN");
        Statement count(reader.db(), "SELECT COUNT(*) FROM pages");
        QVERIFY(count.step());
        for (int round = 0; round < 16; ++round)
            writeRound(db, n);
        if (meanwhile)
            meanwhile();
        reader.db().exec("COMMIT");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_path;
    std::unique_ptr<Database> m_db;
};

QTEST_GUILESS_MAIN(TestDatabaseLog)
#include "tst_database_log.moc"
