#include "downloads/DownloadManager.h"

#include "downloads/DownloadRules.h"
#include "service/WebGet.h"

#include <QMetaObject>
#include <QSaveFile>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tw {

// Shared by the manager and its threads. Stopping and handing over a notice happen under
// `mutex`, so a stopped download neither posts nor waits for the window any more.
struct DownloadLink {
    std::mutex mutex;
    std::condition_variable changed;  // a notice handled, stopping, a thread ended
    DownloadManager *receiver = nullptr;
    bool stopping = false;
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
    DownloadThread(std::shared_ptr<DownloadLink> link, DownloadId id) : m_link(std::move(link)), m_id(id) {}

    bool Stopped() override
    {
        std::lock_guard lock(m_link->mutex);
        return m_link->stopping;
    }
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

    // Carries out the call on the window thread and waits for it; false once stopped.
    bool Send(std::function<void(DownloadManager &)> call)
    {
        std::unique_lock lock(m_link->mutex);
        if (m_link->stopping || !m_link->receiver)
            return false;
        auto handled = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            m_link->receiver,
            [link = m_link, call = std::move(call), handled] {
                DownloadManager *manager = nullptr;
                {
                    std::lock_guard guard(link->mutex);
                    if (!link->stopping)
                        manager = link->receiver;
                }
                if (manager)
                    call(*manager);
                {
                    std::lock_guard guard(link->mutex);
                    *handled = true;
                }
                link->changed.notify_all();
            },
            Qt::QueuedConnection);
        m_link->changed.wait(lock, [&] { return *handled || m_link->stopping; });
        return !m_link->stopping;
    }

private:
    std::shared_ptr<DownloadLink> m_link;
    DownloadId m_id;
};

} // namespace

DownloadOutcome RunDownload(const QString &sourceUrl, const QString &targetPath, DownloadNotices &notices)
{
    QSaveFile file(targetPath);
    bool rowMade = false;
    qint64 expected = -1;
    qint64 total = 0;
    QString failure;

    StreamedGet get;
    get.readSize = DownloadReadSize;
    get.stallSeconds = DownloadStallSeconds;
    get.keepGoing = [&] { return !notices.Stopped(); };
    get.onHead = [&](long status, qint64 contentLength) {
        // An error page is not the file asked for.
        if (status < 200 || status > 299) {
            failure = QStringLiteral("The server answered with error %1.").arg(status);
            return false;
        }
        // Unbuffered: a full disk ends the download at the read that meets it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            failure = QStringLiteral("The file cannot be created: %1").arg(file.errorString());
            return false;
        }
        expected = contentLength;
        rowMade = notices.AddRow(DownloadCaption(targetPath), KiBRange(contentLength));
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
        if (!notices.Progress(KiBReceived(total)))
            return false;
        std::this_thread::sleep_for(DownloadPause);
        return true;
    };
    const GetOutcome got = StreamGet(sourceUrl, get);
    if (!got.opened)
        return {DownloadEnd::NotOpened, {}};

    if (failure.isEmpty() && !notices.Stopped()) {
        if (!got.complete)
            failure = brokenOff(got.error);
        else if (expected >= 0 && total != expected)
            failure = brokenOff(QStringLiteral("%1 of %2 bytes").arg(total).arg(expected));
    }
    // The read that returned no bytes.
    if (failure.isEmpty() && rowMade && notices.Progress(KiBReceived(total)))
        std::this_thread::sleep_for(DownloadPause);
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

DownloadManager::DownloadManager(QObject *parent) : QObject(parent), m_link(std::make_shared<DownloadLink>())
{
    m_link->receiver = this;
}

DownloadManager::~DownloadManager()
{
    if (!m_stopped)
        StopAll();
    std::lock_guard lock(m_link->mutex);
    m_link->receiver = nullptr;
}

void DownloadManager::AddDownload(const QString &sourceUrl, const QString &targetPath)
{
    {
        std::lock_guard lock(m_link->mutex);
        if (m_link->stopping)
            return;
        ++m_link->running;
    }
    std::thread([link = m_link, id = m_nextId++, data = TDownloadData{sourceUrl, targetPath}] {
        const TDownloadData own = data;
        DownloadThread notices(link, id);
        const DownloadOutcome outcome = RunDownload(own.SourceUrl, own.TargetPath, notices);
        if (outcome.end == DownloadEnd::Complete)
            notices.Send([path = own.TargetPath](DownloadManager &m) { emit m.completed(path); });
        else if (outcome.end == DownloadEnd::Failed)
            notices.Send([path = own.TargetPath, reason = outcome.reason](DownloadManager &m) {
                emit m.failed(path, reason);
            });
        std::lock_guard lock(link->mutex);
        --link->running;
        link->changed.notify_all();
    }).detach();
}

void DownloadManager::StopAll()
{
    m_stopped = true;
    std::unique_lock lock(m_link->mutex);
    m_link->stopping = true;
    m_link->changed.notify_all();
    m_link->changed.wait_for(lock, WindDownWait, [this] { return m_link->running == 0; });
}

int DownloadManager::Running() const
{
    std::lock_guard lock(m_link->mutex);
    return m_link->running;
}

} // namespace tw
