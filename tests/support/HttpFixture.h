#pragma once
// A loopback HTTP server for tests: records every raw request and serves scripted replies,
// with full control over the bytes on the wire (slices, pauses, no Content-Length, a connection
// cut mid-body, byte ranges).
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tw::test {

struct RecordedRequest {
    std::string method;
    std::string target;   // as on the request line, e.g. "/TWfiles/search.php?x=1"
    std::string path;     // target without the query
    std::string query;    // after "?", without it
    std::string version;  // "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    std::string raw;      // request line, headers and body exactly as received

    // First header of that name (case-insensitive), empty when absent.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
    // Decoded form fields of an application/x-www-form-urlencoded body, in order.
    std::vector<std::pair<std::string, std::string>> formFields() const;
    std::string formField(const std::string &name) const;
};

struct ScriptedReply {
    int status = 200;
    std::string reason;  // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool sendContentLength = true;
    // Body sent in slices of this many bytes with a pause after each (0: all at once).
    size_t sliceBytes = 0;
    std::chrono::milliseconds slicePause{0};
    // Close the connection after this many body bytes (-1: send the whole body).
    long long cutAfterBytes = -1;
    // Wait this long before sending anything.
    std::chrono::milliseconds delay{0};
    // A body made while it is sent (an endless stream): asked for each next piece until it
    // answers false; sent without Content-Length (unless bodySourceLength says it), then the
    // connection is closed.
    std::function<bool(std::string &piece)> bodySource;
    long long bodySourceLength = -1;

    static ScriptedReply text(std::string body, int status = 200);
    static ScriptedReply redirect(const std::string &location, int status = 302);
};

// Decodes application/x-www-form-urlencoded text ("+" is a space).
std::string FormDecode(const std::string &text);

class HttpFixture
{
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    HttpFixture();   // listens on 127.0.0.1, a free port
    ~HttpFixture();  // stops and joins every connection thread
    HttpFixture(const HttpFixture &) = delete;
    HttpFixture &operator=(const HttpFixture &) = delete;

    int port() const { return m_port; }
    std::string root() const;                          // "http://127.0.0.1:PORT"
    std::string url(const std::string &path) const;    // root() + path

    // Exact path match (query ignored); the last route set for a path wins.
    void route(const std::string &path, Handler handler);
    void route(const std::string &path, ScriptedReply reply);
    // Serves bytes as a file: honours "Range: bytes=N-" and "bytes=N-M" with 206 unless
    // acceptRanges is false (then always 200 with the whole body).
    void serveFile(const std::string &path, std::string bytes, std::string contentType = "audio/mpeg",
                   bool acceptRanges = true, size_t sliceBytes = 0, std::chrono::milliseconds slicePause = {});
    // A file that misbehaves the ways a media host can.
    struct FileServing {
        // Ignore: 200 and the whole file; Refuse: 403; FromStart: 206 with the file from byte 0.
        enum class Ranges { Honour, Ignore, Refuse, FromStart };
        Ranges ranges = Ranges::Honour;
        // The n-th request's connection closes once the file's bytes up to this fraction of its
        // length are sent (a cut line); requests beyond the list are served whole.
        std::vector<double> cutAt;
        size_t sliceBytes = 0;
        std::chrono::milliseconds slicePause{0};
    };
    void serveFile(const std::string &path, std::string bytes, const FileServing &serving);
    // Anything unrouted gets 404.

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string &path) const;
    size_t requestCount() const;
    void clearRequests();
    // Waits until at least n requests to path (any path if empty) arrived; false on timeout.
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout, const std::string &path = {}) const;

    // A reply built from a file route, for handlers that want to serve a file with ranges.
    static ScriptedReply fileReply(const RecordedRequest &request, const std::string &bytes,
                                   const std::string &contentType, bool acceptRanges);

private:
    void acceptLoop();
    void serveConnection(int fd);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::vector<int> m_openFds;
};

// Holds replies back, as a silent service does: a handler made here says nothing until release()
// (or this holder goes, or atMost passes), then answers. Declare it after the fixture it serves,
// so that it lets go before the fixture waits for its connections.
class ReplyHold
{
public:
    ReplyHold() = default;
    ~ReplyHold() { release(); }
    ReplyHold(const ReplyHold &) = delete;
    ReplyHold &operator=(const ReplyHold &) = delete;

    void release() { *m_released = true; }
    HttpFixture::Handler handler(ScriptedReply reply,
                                 std::chrono::milliseconds atMost = std::chrono::seconds(60)) const;

private:
    std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
};

// Reads a whole file (test fixtures); empty when missing.
std::string ReadFileBytes(const std::string &path);

} // namespace tw::test
