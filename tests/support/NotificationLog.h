#pragma once
// What the test environment's notification server (scripts/test-env) took: each notification
// as app, title and body, read from $TW_NOTIFICATION_LOG. Tests share the server, so they look
// for their own titles.
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

namespace tw::test {

struct Notification {
    QString app, title, body;
};

inline QString NotificationLogPath() { return qEnvironmentVariable("TW_NOTIFICATION_LOG"); }

inline QList<Notification> Notifications()
{
    QList<Notification> notes;
    QFile log(NotificationLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return notes;
    for (const QByteArray &record : log.readAll().split('\x1e')) {
        const QList<QByteArray> fields = record.split('\x1f');
        if (fields.size() == 3)
            notes << Notification{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2])};
    }
    return notes;
}

// The notifications of that title that arrived, waiting (bounded) until there are at least n.
inline QList<Notification> WaitForNotifications(const QString &title, int n = 1, int timeoutMs = 5000)
{
    QList<Notification> found;
    const QDeadlineTimer deadline(timeoutMs);
    do {
        found.clear();
        for (const Notification &note : Notifications())
            if (note.title == title)
                found << note;
        if (found.size() >= n)
            break;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return found;
}

} // namespace tw::test
