#include "playback/audio/HttpDownload.h"
#include "playback/audio/TextBits.h"
#include "playback/audio/CurlOptions.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tw::audio {
namespace {

// A wanted byte this close ahead of what is arriving is waited for rather than fetched anew.
constexpr int64_t NearGap = 64 * 1024;
// A transfer that breaks is taken up again from where it stopped, this many times in a row,
// after a pause that doubles each time (0.25 s, 0.5 s, 1 s, 2 s): a server that refuses or has
// gone is asked a handful of times over a few seconds, never in a tight loop.
constexpr int MaxRetries = 4;
constexpr std::chrono::milliseconds FirstRetryDelay{250};
// A broken transfer that delivered at least this much counts as progress: the retries start over.
constexpr int64_t ProgressBytes = 64 * 1024;

// Value of the first header of that name in a reply head, trimmed; empty when absent.
std::string headerValue(const std::string &head, const std::string &name)
{
    const std::string want = lower(name) + ":";
    size_t pos = 0;
    while (pos < head.size()) {
        size_t eol = head.find('\n', pos);
        if (eol == std::string::npos)
            eol = head.size();
        const std::string line = head.substr(pos, eol - pos);
        if (lower(line.substr(0, want.size())) == want)
            return trim(line.substr(want.size()));
        pos = eol + 1;
    }
    return {};
}

int64_t parseNumber(const std::string &s, int64_t fallback)
{
    if (s.empty() || !std::isdigit((unsigned char)s[0]))
        return fallback;
    return std::strtoll(s.c_str(), nullptr, 10);
}

} // namespace

struct HttpDownload::Transfer {
    HttpDownload *owner = nullptr;
    long status = 0;
    std::string headText;
    bool headDone = false;
    bool httpError = false;
    bool stopQuietly = false;  // ended by us because the rest is held already
    int64_t received = 0;
    int64_t from = 0;
    bool first = false;
};

HttpDownload::HttpDownload(std::string url, StatusCallback status, StreamLimits limits)
    : m_url(std::move(url)), m_status(std::move(status)), m_buffer(std::move(limits))
{
    InitCurlOnce();
    m_multi = curl_multi_init();
    m_thread = std::thread([this] { run(); });
}

HttpDownload::~HttpDownload()
{
    cancel();
    m_thread.join();
    curl_multi_cleanup(m_multi);
}

void HttpDownload::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_abort = true;
        changed();
    }
    m_workCv.notify_all();
    curl_multi_wakeup(m_multi);
}

uint64_t HttpDownload::changeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

bool HttpDownload::waitForChange(uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changedCv.wait_for(lock, timeout, [&] { return m_changes != seen || m_abort; });
}

bool HttpDownload::headReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_headReceived;
}

ReplyHead HttpDownload::head() const
{
    std::lock_guard lock(m_mutex);
    return m_head;
}

bool HttpDownload::openFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_openFailed;
}

int HttpDownload::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

size_t HttpDownload::read(int64_t offset, char *out, size_t size)
{
    bool wake = false;
    size_t got;
    {
        std::lock_guard lock(m_mutex);
        m_buffer.setReadPoint(offset);
        got = m_buffer.read(offset, out, size);
        wakeIfRoomLocked(wake);
    }
    if (wake)
        curl_multi_wakeup(m_multi);
    return got;
}

void HttpDownload::wakeIfRoomLocked(bool &wake)
{
    // The reader moved on: a transfer that waited for room may go on.
    if (m_paused && !m_resumeWanted && m_buffer.hasRoomAt(m_nextByte)) {
        m_resumeWanted = true;
        wake = true;
    }
}

bool HttpDownload::reachable(int64_t offset) const
{
    std::lock_guard lock(m_mutex);
    if (m_buffer.holds(offset))
        return true;
    const int64_t end = knownEndLocked();
    if (m_abort || m_openFailed || m_failure != ErrorOk || (end >= 0 && offset >= end))
        return false;
    return m_head.acceptsRanges || (m_transferLive && offset >= m_nextByte);
}

int64_t HttpDownload::memoryUsed() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer.memoryUsed();
}

int64_t HttpDownload::diskUsed() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer.diskUsed();
}

int64_t HttpDownload::contiguousEnd(int64_t offset) const
{
    std::lock_guard lock(m_mutex);
    return m_buffer.contiguousEnd(offset);
}

int64_t HttpDownload::fileLength() const
{
    std::lock_guard lock(m_mutex);
    return m_fileLength;
}

bool HttpDownload::complete() const
{
    std::lock_guard lock(m_mutex);
    const int64_t end = knownEndLocked();
    return end >= 0 && m_buffer.contiguousEnd(0) >= end;
}

HttpDownload::Supply HttpDownload::supply(int64_t offset)
{
    bool wakeThread = false;
    Supply answer = Supply::Pending;
    {
        std::lock_guard lock(m_mutex);
        if (m_buffer.holds(offset))
            return Supply::Held;
        const int64_t end = knownEndLocked();
        if (m_abort || m_openFailed || m_failure != ErrorOk || (end >= 0 && offset >= end))
            return Supply::Exhausted;
        // The reader waits here now: what lies far from it may make room.
        m_buffer.setReadPoint(offset);
        if (m_transferLive && offset >= m_nextByte && offset - m_nextByte <= NearGap) {
            m_readerWaiting = true;
        } else if (m_headReceived && m_head.acceptsRanges) {
            m_restartAt = offset;
            m_restartWanted = true;
            m_nextByte = offset;
            m_transferLive = true;
            m_readerWaiting = true;
            wakeThread = true;
        } else if (m_transferLive && offset >= m_nextByte) {
            m_readerWaiting = true;
        } else {
            return Supply::Exhausted;
        }
        wakeIfRoomLocked(wakeThread);
    }
    if (wakeThread) {
        m_workCv.notify_all();
        curl_multi_wakeup(m_multi);
    }
    return answer;
}

void HttpDownload::changed()
{
    ++m_changes;
    m_changedCv.notify_all();
}

void HttpDownload::wakeListener()
{
    if (Listener *l = m_listener.load())
        l->onSupplyChanged();
}

size_t HttpDownload::headerThunk(char *data, size_t size, size_t count, void *t)
{
    auto *transfer = static_cast<Transfer *>(t);
    return transfer->owner->onHeader(*transfer, data, size * count);
}

size_t HttpDownload::bodyThunk(char *data, size_t size, size_t count, void *t)
{
    auto *transfer = static_cast<Transfer *>(t);
    return transfer->owner->onBody(*transfer, data, size * count);
}

size_t HttpDownload::onHeader(Transfer &t, const char *data, size_t size)
{
    const std::string line(data, size);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new reply head begins (after a redirect or an interim reply).
        const size_t sp = line.find(' ');
        t.status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
        t.headText = line;
        t.headDone = false;
    } else if (trim(line).empty()) {
        finishHead(t);
    } else {
        t.headText += line;
    }
    return size;
}

void HttpDownload::finishHead(Transfer &t)
{
    if (t.status < 200)
        return;  // interim reply; the real one follows
    if (t.status >= 300 && t.status < 400 && !headerValue(t.headText, "Location").empty())
        return;  // followed by libcurl
    t.headDone = true;
    t.httpError = t.status >= 400;

    ReplyHead head;
    head.status = t.status;
    head.text = t.headText;
    std::string type = lower(headerValue(t.headText, "Content-Type"));
    head.contentType = trim(type.substr(0, type.find(';')));
    head.contentLength = parseNumber(headerValue(t.headText, "Content-Length"), -1);
    head.acceptsRanges = lower(headerValue(t.headText, "Accept-Ranges")).find("bytes") != std::string::npos;

    // Where this reply's body lies in the file: a partial reply says so, a full one starts at 0.
    int64_t start = 0;
    int64_t total = -1;
    if (t.status == 206) {
        const std::string range = headerValue(t.headText, "Content-Range");  // "bytes a-b/total"
        const size_t sp = range.find(' ');
        const std::string rangeText = sp == std::string::npos ? range : range.substr(sp + 1);
        start = parseNumber(rangeText, 0);
        const size_t slash = rangeText.find('/');
        if (slash != std::string::npos)
            total = parseNumber(rangeText.substr(slash + 1), -1);
    } else if (!t.httpError) {
        total = head.contentLength;
    }

    bool reportStatus = false;
    {
        std::lock_guard lock(m_mutex);
        if (t.first && !m_headReceived) {
            m_head = head;
            m_headReceived = !t.httpError;
            m_openFailed = t.httpError;
            reportStatus = !t.httpError;
        }
        if (!t.httpError) {
            if (m_fileLength < 0 && total >= 0)
                m_fileLength = total;
            m_nextByte = start;
            // The server answers a range with the whole file, or with another part than asked: it
            // is taken as one without ranges, or every later range would be asked again and again.
            if (t.from > 0 && (t.status == 200 || start != t.from))
                m_head.acceptsRanges = false;
        }
        changed();
    }
    if (reportStatus && m_status)
        m_status(head.text);
}

bool HttpDownload::storeLocked(const char *data, size_t size)
{
    if (m_buffer.write(m_nextByte, data, size))
        return true;
    // No room without giving up bytes nearer to the reader. Bytes behind the reader (a server
    // without ranges sending the file again from its start) are not kept; bytes ahead wait.
    const int64_t readPoint = m_buffer.readPoint();
    if (m_nextByte + int64_t(size) <= readPoint)
        return true;
    if (m_nextByte < readPoint) {
        const size_t skip = size_t(readPoint - m_nextByte);
        return m_buffer.write(readPoint, data + skip, size - skip);
    }
    return false;
}

size_t HttpDownload::onBody(Transfer &t, const char *data, size_t size)
{
    if (!t.headDone)
        finishHead(t);
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_abort || m_restartWanted)
            return 0;  // ends this transfer; the thread decides what follows
        if (!storeLocked(data, size)) {
            // Given again by libcurl once the transfer is resumed.
            m_paused = true;
            m_resumeWanted = false;
            changed();
            return CURL_WRITEFUNC_PAUSE;
        }
        m_nextByte += int64_t(size);
        t.received += int64_t(size);
        wake = m_readerWaiting;
        m_readerWaiting = false;
        changed();
        // Bytes from here on are held already (an earlier range): go on after them instead.
        if (m_head.acceptsRanges) {
            const int64_t held = m_buffer.contiguousEnd(m_nextByte);
            if (held > m_nextByte) {
                const int64_t end = knownEndLocked();
                if (end >= 0 && held >= end) {
                    t.stopQuietly = true;
                } else {
                    m_restartAt = held;
                    m_restartWanted = true;
                    m_nextByte = held;
                }
            }
        }
    }
    if (wake)
        wakeListener();
    return (t.stopQuietly || m_restartWanted) ? 0 : size;
}

HttpDownload::Outcome HttpDownload::runTransfer(int64_t from, int64_t &received, int &error)
{
    Transfer t;
    t.owner = this;
    t.from = from;
    {
        std::lock_guard lock(m_mutex);
        t.first = !m_headReceived && !m_openFailed;
        m_paused = false;
        m_resumeWanted = false;
    }
    CURL *easy = NewCurlHandle();
    curl_slist *headers = nullptr;
    ApplyStreamCurlOptions(easy, &headers);
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, headerThunk);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, bodyThunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // A server that sends nothing for this long is given up on (a transfer waiting for its
    // reader is paused, which libcurl does not count as a stall).
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 30L);
    const std::string range = std::to_string(from) + "-";
    if (from > 0)
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    curl_multi_add_handle(m_multi, easy);

    int running = 1;
    while (running) {
        if (curl_multi_perform(m_multi, &running) != CURLM_OK || !running)
            break;
        if (m_abort || m_restartWanted)
            break;
        if (m_resumeWanted.exchange(false)) {
            {
                std::lock_guard lock(m_mutex);
                m_paused = false;
            }
            curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver the held-back bytes right here
            continue;
        }
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left))
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    curl_multi_remove_handle(m_multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    std::lock_guard lock(m_mutex);
    m_paused = false;
    received = t.received;
    if (m_abort)
        return Outcome::Aborted;
    if (m_restartWanted)
        return Outcome::Restart;
    if (t.first && (!t.headDone || t.httpError)) {
        m_openFailed = true;  // refused, DNS failure, timeout, bad scheme, an error reply
        return Outcome::Done;
    }
    // A range that brings nothing is no success, or the reader would ask for it again at once.
    const bool emptyRange = from > 0 && t.received == 0;
    if (t.stopQuietly || (result == CURLE_OK && !t.httpError && !emptyRange)) {
        if (!t.stopQuietly && t.status == 200 && m_fileLength < 0)
            m_endSeen = m_nextByte;
        return Outcome::Done;
    }
    const int64_t end = knownEndLocked();
    if (end >= 0 && m_nextByte >= end && !t.httpError)
        return Outcome::Done;
    if (result == CURLE_OK && !t.httpError && !m_head.acceptsRanges)
        return Outcome::Done;  // the whole file again, from a server that turned out to have no ranges
    // Cut, stalled, refused or gone: a range can take it up again where it stopped.
    error = result == CURLE_OPERATION_TIMEDOUT ? ErrorTimeout : ErrorFileOpen;
    return m_head.acceptsRanges ? Outcome::Broken : Outcome::Lost;
}

void HttpDownload::run()
{
    int64_t from = 0;
    int retries = 0;
    for (;;) {
        int64_t received = 0;
        int error = ErrorOk;
        const Outcome outcome = runTransfer(from, received, error);
        if (outcome == Outcome::Aborted)
            return;
        bool wake = false;
        {
            std::unique_lock lock(m_mutex);
            auto takeRestart = [&] {
                from = m_restartAt;
                m_restartAt = -1;
                m_restartWanted = false;
                m_nextByte = from;
            };
            if (outcome == Outcome::Restart) {
                takeRestart();
                retries = 0;
                continue;
            }
            if (outcome == Outcome::Broken) {
                if (received >= ProgressBytes)
                    retries = 0;
                if (retries < MaxRetries) {
                    const auto delay = FirstRetryDelay * (1 << retries);
                    ++retries;
                    m_workCv.wait_for(lock, delay, [&] { return m_abort || m_restartWanted; });
                    if (m_abort)
                        return;
                    if (m_restartWanted)
                        takeRestart();
                    else
                        from = m_nextByte;
                    continue;
                }
            }
            if (outcome != Outcome::Done)
                m_failure = error;
            m_transferLive = false;
            wake = m_readerWaiting;
            m_readerWaiting = false;
            changed();
        }
        if (wake)
            wakeListener();
        std::unique_lock lock(m_mutex);
        m_workCv.wait(lock, [&] { return m_abort || m_restartWanted; });
        if (m_abort)
            return;
        from = m_restartAt;
        m_restartAt = -1;
        m_restartWanted = false;
        m_nextByte = from;
        retries = 0;
    }
}

} // namespace tw::audio
