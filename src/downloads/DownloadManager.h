#pragma once
// The downloads: one thread per download, each reaching the Downloads window through notices
// that the window thread carries out while the download waits.
#include <QObject>
#include <QString>

#include <chrono>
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
};

// The download itself, on the download's thread. The body goes into a temporary file beside the
// target, which takes the target's place only once the whole body has arrived.
DownloadOutcome RunDownload(const QString &sourceUrl, const QString &targetPath, DownloadNotices &notices);

// Reads of the body, and the pause after each notice, that keep a download at about 500 reads a
// second.
inline constexpr size_t DownloadReadSize = 1025;
inline constexpr std::chrono::milliseconds DownloadPause{2};
// A transfer that receives nothing for this long has failed.
inline constexpr long DownloadStallSeconds = 60;

struct DownloadLink;

// Lives on the window thread; its signals are emitted there while the download waits.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    // Stops the downloads still running (see StopAll).
    ~DownloadManager() override;

    // Starts a download thread with its own copy of the two texts.
    void AddDownload(const QString &sourceUrl, const QString &targetPath);
    // Stops every running download; waits (bounded) until each has removed its temporary file.
    // No download starts after it.
    void StopAll();
    int Running() const;

    // How long StopAll waits for the downloads to wind down.
    static constexpr std::chrono::milliseconds WindDownWait{5000};

signals:
    void rowAdded(tw::DownloadId id, const QString &caption, int kibRange);
    void progress(tw::DownloadId id, int kib);  // WM_DOWNLOAD_PROGRESS: KiB received so far
    void rowRemoved(tw::DownloadId id);
    void completed(const QString &targetPath);
    void failed(const QString &targetPath, const QString &reason);

private:
    std::shared_ptr<DownloadLink> m_link;
    DownloadId m_nextId = 1;
    bool m_stopped = false;
};

} // namespace tw
