#pragma once
// Downloads one remote file on a thread of its own, for as long as the owner keeps it, into a
// DownloadBuffer of bounded size: a download that gets that far ahead of its reader waits for it.
// Bytes a reader needs beyond what is kept are fetched with a byte-range request when the server
// accepts ranges; otherwise the reader waits for the download to reach them. A transfer that
// breaks is taken up again a few times, at growing intervals; then the download has failed.
#include "playback/audio/AudioTypes.h"
#include "playback/audio/DownloadBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

typedef void CURLM;

namespace tw::audio {

// The head of the server's final reply (after redirects).
struct ReplyHead {
    long status = 0;
    std::string text;         // status line and header lines as received
    std::string contentType;  // lower case, without parameters
    int64_t contentLength = -1;
    bool acceptsRanges = false;
};

class HttpDownload
{
public:
    enum class Supply { Held, Pending, Exhausted };

    // Woken when bytes a reader waited for arrive or when the download can give no more.
    // Called on the download thread, without the download's lock.
    class Listener
    {
    public:
        virtual void onSupplyChanged() = 0;

    protected:
        ~Listener() = default;
    };

    HttpDownload(std::string url, StatusCallback status, StreamLimits limits = {});
    ~HttpDownload();  // ends the transfer at once and joins the thread
    HttpDownload(const HttpDownload &) = delete;
    HttpDownload &operator=(const HttpDownload &) = delete;

    void setListener(Listener *listener) { m_listener.store(listener); }
    // Ends everything: waiting readers see the download as exhausted.
    void cancel();

    // --- opening: the state of the first reply
    // A counter that moves whenever anything changes; waitForChange waits until it moves past seen.
    uint64_t changeCount() const;
    bool waitForChange(uint64_t seen, std::chrono::milliseconds timeout) const;
    bool headReceived() const;
    ReplyHead head() const;
    // The address could not be opened: no connection, a DNS failure or an HTTP error status.
    bool openFailed() const;
    bool cancelled() const { return m_abort.load(); }
    // After the first reply: bytes of the file will not come any more (the transfer broke and could
    // not be taken up again). The error code of AudioTypes.h, ErrorOk while all is well.
    int failure() const;

    // --- reading; the offset read is where the reader stands
    size_t read(int64_t offset, char *out, size_t size);
    int64_t contiguousEnd(int64_t offset) const;
    // Whether the byte at offset is held, on its way, or will never come. Pending also asks for it
    // (a range request when it is far from what is arriving) and arms the listener.
    Supply supply(int64_t offset);
    // File length from Content-Length (or Content-Range); -1 when the server gave none.
    int64_t fileLength() const;
    // True once every byte of the file is held.
    bool complete() const;
    // Whether the byte at offset is held or can still be had (now, later or with a range request).
    bool reachable(int64_t offset) const;
    // What the kept bytes take, in memory and on disk.
    int64_t memoryUsed() const;
    int64_t diskUsed() const;

private:
    struct Transfer;
    // How a transfer ended: the owner stopped it; a reader wants another offset; it did all it
    // could (the end, or an error reply to the first request); it broke and can be taken up again
    // with a range; it broke and cannot.
    enum class Outcome { Aborted, Restart, Done, Broken, Lost };
    void run();
    Outcome runTransfer(int64_t from, int64_t &received, int &error);
    bool storeLocked(const char *data, size_t size);
    size_t onBody(Transfer &t, const char *data, size_t size);
    size_t onHeader(Transfer &t, const char *data, size_t size);
    void finishHead(Transfer &t);
    void changed();  // with m_mutex held
    void wakeIfRoomLocked(bool &wake);
    void wakeListener();
    int64_t knownEndLocked() const { return m_fileLength >= 0 ? m_fileLength : m_endSeen; }

    static size_t bodyThunk(char *data, size_t size, size_t count, void *self);
    static size_t headerThunk(char *data, size_t size, size_t count, void *self);

    const std::string m_url;
    const StatusCallback m_status;
    std::atomic<Listener *> m_listener{nullptr};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_restartWanted{false};
    CURLM *m_multi = nullptr;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changedCv;
    std::condition_variable m_workCv;
    uint64_t m_changes = 0;
    DownloadBuffer m_buffer;
    ReplyHead m_head;
    bool m_headReceived = false;
    bool m_openFailed = false;
    int64_t m_fileLength = -1;
    int64_t m_endSeen = -1;          // end of file seen by a complete transfer without a length
    bool m_transferLive = true;      // a transfer runs or is about to start
    int64_t m_nextByte = 0;          // file offset of the next byte that transfer delivers
    int64_t m_restartAt = -1;        // a new transfer from here is wanted
    bool m_readerWaiting = false;
    bool m_paused = false;            // the buffer is full ahead of the reader: the transfer waits
    std::atomic<bool> m_resumeWanted{false};
    int m_failure = 0;                // ErrorOk, or why no more bytes will come

    std::thread m_thread;
};

} // namespace tw::audio
