// The writer's log is copied into the database while the service runs, so that it is started
// over instead of growing with every write until the service stops.
#include "Database.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace twserver;

class TestDatabaseLog : public QObject
{
    Q_OBJECT

private slots:
    void logStaysShortUnderWrites()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath("log.db").toStdString();
        Database db(path);
        db.exec("CREATE TABLE pages(n INTEGER PRIMARY KEY, data BLOB)");
        const std::string page(3000, 'x');  // about a database page each
        constexpr int Rounds = 30, PagesPerRound = 1200;  // past the 1,000 pages that ask for a copy
        int64_t n = 0;
        for (int round = 0; round < Rounds; ++round) {
            auto lock = db.lock();
            db.exec("BEGIN");
            Statement insert(db, "INSERT INTO pages(n, data) VALUES (?1, ?2)");
            for (int i = 0; i < PagesPerRound; ++i) {
                insert.bind(1, ++n).bindBlob(2, page.data(), page.size()).run();
                insert.reset();
            }
            db.exec("COMMIT");
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the copy runs meanwhile
        }
        // All the rounds together wrote about 140 MB of log; copied as they go, the log is
        // started over and never holds more than a few rounds.
        const auto logBytes = std::filesystem::file_size(path + "-wal");
        QVERIFY2(logBytes < 40u * 1024 * 1024, qPrintable(QString("log of %1 bytes").arg(logBytes)));
        auto reader = db.read();
        Statement count(reader.db(), "SELECT COUNT(*) FROM pages");
        QVERIFY(count.step());
        QCOMPARE(count.integer(0), n);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseLog)
#include "tst_database_log.moc"
