#pragma once
// The downloads: one thread per download, each reaching the Downloads window through notices
// that the window thread carries out while the download waits.
#include "service/WindowHandOver.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>

namespace tw {

// The hand-over record of one download; each thread works on its own copy.
struct TDownloadData {
    QString SourceUrl;
    QString TargetPath;
};

// Names one download's row in the window (its progress record).
using DownloadId = quint64;

enum class DownloadEnd {
    NotOpened,  // no reply from a server: no file, no row, nothing reported
    Complete,   // the whole body is in the target file
    Failed,     // the target is as it was before; `reason` says why
    Stopped,    // ended from outside (the program ends); the target is as it was before
};

struct DownloadOutcome {
    DownloadEnd end = DownloadEnd::NotOpened;
    QString reason;
};

// How a running download reaches its window. Each call returns once the window thread has
// carried it out; false once the download has been stopped (nothing was carried out).
class DownloadNotices
{
public:
    virtual ~DownloadNotices() = default;
    virtual bool Stopped() = 0;
    virtual bool AddRow(const QString &caption, int kibRange) = 0;
    virtual bool Progress(int kib) = 0;
    virtual void RemoveRow() = 0;
    // Waits this long between two tries; false when stopped meanwhile.
    virtual bool Pause(std::chrono::milliseconds pause) = 0;
};

// The download itself, on the download's thread. The body goes into a temporary file beside the
// target, which takes the target's place only once the whole body has arrived. A transfer that
// breaks is taken up again where it stopped (a range request), after pauses that double from
// firstRetryPause.
DownloadOutcome RunDownload(const QString &sourceUrl, const QString &targetPath, DownloadNotices &notices,
                            std::chrono::milliseconds firstRetryPause);

// Progress notices of one download come at most this often (the last one always comes): the
// body is read as fast as the line brings it, and the window needs no more to follow it.
inline constexpr std::chrono::milliseconds DownloadNoticeInterval{34};
// A broken transfer is taken up again this many times in a row, after 0.25 s, 0.5 s, 1 s, 2 s;
// a try that brought at least DownloadProgressBytes starts the count over.
inline constexpr int DownloadMaxRetries = 4;
inline constexpr std::chrono::milliseconds DownloadFirstRetryPause{250};
inline constexpr qint64 DownloadProgressBytes = 64 * 1024;
// A transfer that receives nothing for this long has failed.
inline constexpr long DownloadStallSeconds = 60;
// Transfers at once; further downloads wait for one of them to end.
inline constexpr int DownloadsAtOnce = 4;

struct DownloadLink;

// Lives on the window thread; its signals are emitted there while the download waits.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    // Stops the downloads still running (see StopAll).
    ~DownloadManager() override;

    // Starts a download thread with its own copy of the two texts, or, while DownloadsAtOnce
    // run, queues it (its row shows it waiting) until one of them ends.
    void AddDownload(const QString &sourceUrl, const QString &targetPath);
    // Stops every running download and drops the waiting ones; waits (bounded) until each has
    // removed its temporary file. No download starts after it.
    void StopAll();
    // Downloads not ended yet, the waiting ones included.
    int Running() const;
    // The pause before the first retry of a broken transfer (it doubles with each further try).
    void SetFirstRetryPause(std::chrono::milliseconds pause) { m_firstRetryPause = pause; }

    // How long StopAll waits for the downloads to wind down.
    static constexpr std::chrono::milliseconds WindDownWait{5000};

signals:
    void waiting(tw::DownloadId id, const QString &caption);  // queued: a row that waits for its turn
    void rowAdded(tw::DownloadId id, const QString &caption, int kibRange);
    void progress(tw::DownloadId id, int kib);  // WM_DOWNLOAD_PROGRESS: KiB received so far
    void rowRemoved(tw::DownloadId id);
    void completed(const QString &targetPath);
    void failed(const QString &targetPath, const QString &reason);

private:
    struct Waiting {
        DownloadId id;
        TDownloadData data;
    };
    void StartWaiting();
    void Start(DownloadId id, const TDownloadData &data, bool queued);

    std::shared_ptr<DownloadLink> m_link;
    WindowHandOver m_handOver;  // ended by StopAll
    std::deque<Waiting> m_waiting;
    DownloadId m_nextId = 1;
    bool m_stopped = false;
    std::chrono::milliseconds m_firstRetryPause = DownloadFirstRetryPause;
};

} // namespace tw
