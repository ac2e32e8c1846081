#include "downloads/DownloadManager.h"

#include "downloads/DownloadRules.h"
#include "service/WebGet.h"

#include <QSaveFile>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace tw {

// Shared by the manager and its threads: the count of threads not ended yet, which StopAll
// waits (bounded) to reach 0. Their notices go through the manager's one hand-over, which
// StopAll ends for all of them at once.
struct DownloadLink {
    std::mutex mutex;
    std::condition_variable changed;  // a thread ended
    int running = 0;
};

namespace {

QString brokenOff(const QString &error)
{
    return QStringLiteral("The transfer broke off (%1).").arg(error.isEmpty() ? QStringLiteral("incomplete") : error);
}

class DownloadThread final : public DownloadNotices
{
public:
    DownloadThread(WindowHandOver handOver, DownloadManager *manager, DownloadId id)
        : m_handOver(std::move(handOver)), m_manager(manager), m_id(id)
    {
    }

    bool Stopped() override { return m_handOver.Ended(); }
    bool AddRow(const QString &caption, int kibRange) override
    {
        return Send([id = m_id, caption, kibRange](DownloadManager &m) { emit m.rowAdded(id, caption, kibRange); });
    }
    bool Progress(int kib) override
    {
        return Send([id = m_id, kib](DownloadManager &m) { emit m.progress(id, kib); });
    }
    void RemoveRow() override
    {
        Send([id = m_id](DownloadManager &m) { emit m.rowRemoved(id); });
    }
    bool Pause(std::chrono::milliseconds pause) override { return m_handOver.Sleep(pause); }

    // Carries out the call on the window thread and waits for it; false once stopped. The
    // manager is touched there only, and only while the hand-over is live (it ends first).
    bool Send(std::function<void(DownloadManager &)> call)
    {
        return m_handOver.Send([manager = m_manager, call = std::move(call)] { call(*manager); });
    }

private:
    const WindowHandOver m_handOver;
    DownloadManager *const m_manager;
    DownloadId m_id;
};

// At most one progress notice per interval, and none that repeats the one before.
class NoticePacer
{
public:
    bool Due(int kib, bool last)
    {
        const auto now = std::chrono::steady_clock::now();
        if (kib == m_sent || (!last && now - m_at < DownloadNoticeInterval))
            return false;
        m_sent = kib;
        m_at = now;
        return true;
    }

private:
    int m_sent = -1;
    std::chrono::steady_clock::time_point m_at{};
};

// "bytes N-M/T" (T may be "*"): true when it starts at from and, where both are known, the
// whole file is as long as expected.
bool rangeStartsAt(const QByteArray &contentRange, qint64 from, qint64 expected)
{
    const QByteArray value = contentRange.trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const qsizetype dash = value.indexOf('-');
    const qsizetype slash = value.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool ok = false;
    const qint64 start = value.mid(6, dash - 6).trimmed().toLongLong(&ok);
    if (!ok || start != from)
        return false;
    const QByteArray whole = value.mid(slash + 1).trimmed();
    if (whole == "*" || expected < 0)
        return true;
    return whole.toLongLong(&ok) == expected && ok;
}

} // namespace

DownloadOutcome RunDownload(const QString &sourceUrl, const QString &targetPath, DownloadNotices &notices,
                            std::chrono::milliseconds firstRetryPause)
{
    QSaveFile file(targetPath);
    bool rowMade = false;
    qint64 expected = -1;  // the whole file's length, -1 while unknown
    qint64 total = 0;      // bytes in the file
    QString failure;       // ends the download for good
    NoticePacer pacer;
    bool restarted = false;
    int retries = 0;

    auto showProgress = [&](bool last) {
        return !pacer.Due(KiBReceived(total), last) || notices.Progress(KiBReceived(total));
    };

    for (;;) {
        const qint64 from = total;
        qint64 brought = 0;
        QString broken;  // why this try failed, when another may mend it

        StreamedGet get;
        get.readSize = 0;
        get.rangeFrom = from > 0 ? from : -1;
        get.stallSeconds = DownloadStallSeconds;
        get.keepGoing = [&] { return !notices.Stopped(); };
        get.onHead = [&](const ReplyHead &head) {
            if (file.isOpen()) {
                if (from > 0 && head.status == 206 && rangeStartsAt(head.contentRange, from, expected)) {
                    if (expected < 0 && head.contentLength >= 0)
                        expected = from + head.contentLength;
                    return true;
                }
                if (head.status == 206) {
                    broken = QStringLiteral("The server did not resume the transfer where it broke off.");
                    return false;
                }
                if (head.status != 200) {
                    broken = QStringLiteral("The server did not resume the transfer (error %1).").arg(head.status);
                    return false;
                }
                if (from > 0) {
                    // The server ignores ranges: the whole file again, from its first byte, once.
                    if (restarted) {
                        failure = QStringLiteral("The transfer broke off, and the server cannot resume it.");
                        return false;
                    }
                    restarted = true;
                    if (!file.seek(0) || !file.resize(0)) {
                        failure = QStringLiteral("The file cannot be written: %1").arg(file.errorString());
                        return false;
                    }
                    total = 0;
                }
                expected = head.contentLength;
                return showProgress(false);
            }
            // An error page is not the file asked for.
            if (head.status < 200 || head.status > 299) {
                failure = QStringLiteral("The server answered with error %1.").arg(head.status);
                return false;
            }
            // Unbuffered: a full disk ends the download at the read that meets it.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                failure = QStringLiteral("The file cannot be created: %1").arg(file.errorString());
                return false;
            }
            expected = head.contentLength;
            rowMade = notices.AddRow(DownloadCaption(targetPath), KiBRange(head.contentLength));
            return rowMade;
        };
        get.onRead = [&](const char *data, size_t size) {
            // A short write is legal; the next one tells why, if anything is wrong.
            for (qint64 done = 0; done < qint64(size);) {
                const qint64 written = file.write(data + done, qint64(size) - done);
                if (written <= 0) {
                    failure = QStringLiteral("The file cannot be written: %1").arg(file.errorString());
                    return false;
                }
                done += written;
            }
            total += qint64(size);
            brought += qint64(size);
            return showProgress(false);
        };
        const GetOutcome got = StreamGet(sourceUrl, get);
        if (!got.opened && !file.isOpen() && failure.isEmpty())
            return {DownloadEnd::NotOpened, {}};
        if (notices.Stopped())
            break;
        if (!failure.isEmpty())
            break;
        if (expected >= 0 && total > expected) {
            failure = brokenOff(QStringLiteral("%1 of %2 bytes").arg(total).arg(expected));
            break;
        }
        if (got.complete && (expected < 0 || total == expected))
            break;
        if (broken.isEmpty())
            broken = got.complete ? brokenOff(QStringLiteral("%1 of %2 bytes").arg(total).arg(expected))
                                  : brokenOff(got.error);
        if (brought >= DownloadProgressBytes)
            retries = 0;
        if (retries == DownloadMaxRetries) {
            failure = broken;
            break;
        }
        if (!notices.Pause(firstRetryPause * (1 << retries)))
            break;
        ++retries;
    }

    // The read that returned no bytes: the last value always reaches the window.
    if (failure.isEmpty() && rowMade)
        showProgress(true);
    if (failure.isEmpty() && !notices.Stopped() && !file.commit())
        failure = QStringLiteral("The file cannot be written: %1").arg(file.errorString());
    if (rowMade)
        notices.RemoveRow();
    if (notices.Stopped())
        return {DownloadEnd::Stopped, {}};
    if (!failure.isEmpty())
        return {DownloadEnd::Failed, failure};
    return {DownloadEnd::Complete, {}};
}

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent), m_link(std::make_shared<DownloadLink>()), m_handOver(this)
{
}

DownloadManager::~DownloadManager()
{
    if (!m_stopped)
        StopAll();
}

void DownloadManager::AddDownload(const QString &sourceUrl, const QString &targetPath)
{
    if (m_stopped)
        return;
    const DownloadId id = m_nextId++;
    if (m_waiting.empty() && Running() < DownloadsAtOnce) {
        Start(id, {sourceUrl, targetPath}, false);
        return;
    }
    m_waiting.push_back({id, {sourceUrl, targetPath}});
    emit waiting(id, DownloadCaption(targetPath));
}

void DownloadManager::StartWaiting()
{
    while (!m_stopped && !m_waiting.empty()) {
        {
            std::lock_guard lock(m_link->mutex);
            if (m_link->running >= DownloadsAtOnce)
                return;
        }
        const Waiting next = m_waiting.front();
        m_waiting.pop_front();
        Start(next.id, next.data, true);
    }
}

void DownloadManager::Start(DownloadId id, const TDownloadData &data, bool queued)
{
    if (m_handOver.Ended())
        return;
    {
        std::lock_guard lock(m_link->mutex);
        ++m_link->running;
    }
    std::thread([link = m_link, handOver = m_handOver, manager = this, id, data, queued, pause = m_firstRetryPause] {
        pthread_setname_np(pthread_self(), "tw-download");  // for top, gdb and the benchmark
        const TDownloadData own = data;
        DownloadThread notices(handOver, manager, id);
        const DownloadOutcome outcome = RunDownload(own.SourceUrl, own.TargetPath, notices, pause);
        if (outcome.end == DownloadEnd::NotOpened && queued)
            notices.RemoveRow();  // its waiting row
        if (outcome.end == DownloadEnd::Complete)
            notices.Send([path = own.TargetPath](DownloadManager &m) { emit m.completed(path); });
        else if (outcome.end == DownloadEnd::Failed)
            notices.Send([path = own.TargetPath, reason = outcome.reason](DownloadManager &m) {
                emit m.failed(path, reason);
            });
        {
            std::lock_guard lock(link->mutex);
            --link->running;
        }
        link->changed.notify_all();
        // The next waiting download takes this one's place.
        handOver.Post([manager] { manager->StartWaiting(); });
    }).detach();
}

void DownloadManager::StopAll()
{
    m_stopped = true;
    for (const Waiting &dropped : std::exchange(m_waiting, {}))
        emit rowRemoved(dropped.id);
    m_handOver.End();
    std::unique_lock lock(m_link->mutex);
    m_link->changed.wait_for(lock, WindDownWait, [this] { return m_link->running == 0; });
}

int DownloadManager::Running() const
{
    std::lock_guard lock(m_link->mutex);
    return m_link->running + int(m_waiting.size());
}

} // namespace tw
