// A database address's password never goes out as it is: every form libpq takes it in.
#include "PgConnection.h"

#include <QTest>

class TestDatabaseAddress : public QObject
{
    Q_OBJECT

private slots:
    void passwordsAreMasked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "postgresql://tw:s3cret@db.example/tunewren"
                                           << "postgresql://tw:***@db.example/tunewren";
        QTest::newRow("at sign in password") << "postgres://tw:s3@cret@db.example:5432/tunewren"
                                             << "postgres://tw:***@db.example:5432/tunewren";
        QTest::newRow("password parameter") << "postgresql://tw@db.example/tunewren?sslmode=require&password=s3cret&x=1"
                                            << "postgresql://tw@db.example/tunewren?sslmode=require&password=***&x=1";
        QTest::newRow("key and value") << "host=db.example password = 's3 cret' dbname=tunewren"
                                       << "host=db.example password = *** dbname=tunewren";
        QTest::newRow("several hosts") << "postgresql://tw:s3cret@db1:5432,db2:5432/tunewren"
                                       << "postgresql://tw:***@db1:5432,db2:5432/tunewren";
        QTest::newRow("no password") << "postgresql://tw@db.example:5432/tunewren?host=/run/pg"
                                     << "postgresql://tw@db.example:5432/tunewren?host=/run/pg";
        QTest::newRow("socket folder") << "postgresql:///tunewren?host=/run/postgresql"
                                       << "postgresql:///tunewren?host=/run/postgresql";
    }

    void passwordsAreMasked()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(twserver::MaskedAddress(address.toStdString())), shown);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseAddress)
#include "tst_database_address.moc"
