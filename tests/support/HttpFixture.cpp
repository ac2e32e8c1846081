#include "HttpFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tw::test {
namespace {

// ASCII lower-casing, used to compare header names without regard to case.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Strips leading spaces and tabs, and trailing spaces, tabs and CR; an all-blank string gives an
// empty one.
std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Reason phrase for the status line when the reply gives none; codes not listed get "Status".
const char *reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Loops over partial sends; MSG_NOSIGNAL makes a closed peer return an error here instead of
// raising SIGPIPE.
bool sendAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

// First header whose name matches without regard to case; an absent header and an empty value both
// give "", which is why hasHeader exists.
std::string RecordedRequest::header(const std::string &name) const
{
    const std::string want = lower(name);
    for (const auto &[k, v] : headers)
        if (lower(k) == want)
            return v;
    return {};
}

bool RecordedRequest::hasHeader(const std::string &name) const
{
    const std::string want = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return lower(h.first) == want; });
}

// Decodes '+' to a space and %XX to its byte only when two hex digits follow; otherwise '%' stays
// as it is. Example: "a%20b+c" gives "a b c", and "x%2" stays "x%2".
std::string FormDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() + 0 && std::isxdigit((unsigned char)text[i + 1])
                   && std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits the body on '&' and each part at its first '='; a part without '=' gets an empty value.
// Order and duplicate names are kept.
std::vector<std::pair<std::string, std::string>> RecordedRequest::formFields() const
{
    std::vector<std::pair<std::string, std::string>> fields;
    if (body.empty())
        return fields;
    std::stringstream ss(body);
    std::string part;
    while (std::getline(ss, part, '&')) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos)
            fields.emplace_back(FormDecode(part), std::string());
        else
            fields.emplace_back(FormDecode(part.substr(0, eq)), FormDecode(part.substr(eq + 1)));
    }
    return fields;
}

// Value of the first decoded field with that name, or "" when there is none.
std::string RecordedRequest::formField(const std::string &name) const
{
    for (const auto &[k, v] : formFields())
        if (k == name)
            return v;
    return {};
}

// Content-Length is not set here; serveConnection adds it from the body when sendContentLength is
// on.
ScriptedReply ScriptedReply::text(std::string body, int status)
{
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "text/html");
    return r;
}

ScriptedReply ScriptedReply::redirect(const std::string &location, int status)
{
    ScriptedReply r;
    r.status = status;
    r.headers.emplace_back("Location", location);
    r.body = "moved";
    return r;
}

// Port 0 lets the kernel choose a free port, which getsockname reads back. The accept thread
// starts only after m_port is known, and a failed bind or listen throws.
HttpFixture::HttpFixture()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 64) != 0)
        throw std::runtime_error("HttpFixture: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HttpFixture::~HttpFixture()
{
    // m_stopping is set before shutdown so the failing accept is taken as the stop signal rather
    // than retried; shutdown wakes a blocked accept.
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    ::close(m_listenFd);
    m_acceptThread.join();
    // Open connections are shut down under the lock to wake their recv calls, but the threads are
    // joined outside it, because each connection takes m_mutex on its way out.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_connections);
    }
    for (auto &t : threads)
        t.join();
}

std::string HttpFixture::root() const { return "http://127.0.0.1:" + std::to_string(m_port); }
std::string HttpFixture::url(const std::string &path) const { return root() + path; }

// Replaces any handler for the exact path; the query string is not part of the match.
void HttpFixture::route(const std::string &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

void HttpFixture::route(const std::string &path, ScriptedReply reply)
{
    route(path, [reply](const RecordedRequest &) { return reply; });
}

// Serves "bytes=from-to" when ranges are accepted: a missing end means the last byte, an end past
// the file is clamped, and a start past the end gives 416. Example: 1000 bytes with "bytes=900-"
// give 206, "bytes 900-999/1000" and 100 bytes. Without a Range header, the whole body goes out
// with the default status.
ScriptedReply HttpFixture::fileReply(const RecordedRequest &request, const std::string &bytes,
                                     const std::string &contentType, bool acceptRanges)
{
    ScriptedReply r;
    r.headers.emplace_back("Content-Type", contentType);
    const std::string range = request.header("Range");
    if (acceptRanges)
        r.headers.emplace_back("Accept-Ranges", "bytes");
    if (acceptRanges && range.rfind("bytes=", 0) == 0) {
        const std::string wanted = range.substr(6);
        const size_t dash = wanted.find('-');
        long long from = std::stoll(wanted.substr(0, dash));
        long long to = dash + 1 < wanted.size() ? std::stoll(wanted.substr(dash + 1)) : (long long)bytes.size() - 1;
        to = std::min<long long>(to, (long long)bytes.size() - 1);
        if (from >= (long long)bytes.size()) {
            r.status = 416;
            r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
            return r;
        }
        r.status = 206;
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/"
                                                    + std::to_string(bytes.size()));
        r.body = bytes.substr(size_t(from), size_t(to - from + 1));
        return r;
    }
    r.body = bytes;
    return r;
}

void HttpFixture::serveFile(const std::string &path, std::string bytes, std::string contentType, bool acceptRanges,
                            size_t sliceBytes, std::chrono::milliseconds slicePause)
{
    // The bytes are held once in a shared_ptr, so the copies of the handler do not copy the file.
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    route(path, [shared, contentType, acceptRanges, sliceBytes, slicePause](const RecordedRequest &req) {
        ScriptedReply r = fileReply(req, *shared, contentType, acceptRanges);
        r.sliceBytes = sliceBytes;
        r.slicePause = slicePause;
        return r;
    });
}

void HttpFixture::serveFile(const std::string &path, std::string bytes, const FileServing &serving)
{
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    // Counts requests to this path, so the n-th request uses cutAt[n].
    auto served = std::make_shared<std::atomic<size_t>>(0);
    route(path, [shared, serving, served](const RecordedRequest &req) {
        const size_t n = (*served)++;
        const bool ranged = req.hasHeader("Range");
        // Refuse answers any ranged request with 403, FromStart rewrites the range to "bytes=0-"
        // so the reply is 206 from the first byte, and Ignore sends the full file without
        // Accept-Ranges.
        if (ranged && serving.ranges == FileServing::Ranges::Refuse)
            return ScriptedReply::text("<html>Forbidden</html>", 403);
        RecordedRequest asked = req;
        if (ranged && serving.ranges == FileServing::Ranges::FromStart)
            for (auto &[name, value] : asked.headers)
                if (name == "Range")
                    value = "bytes=0-";
        ScriptedReply r = fileReply(asked, *shared, "audio/mpeg", serving.ranges != FileServing::Ranges::Ignore);
        r.sliceBytes = serving.sliceBytes;
        r.slicePause = serving.slicePause;
        if (n < serving.cutAt.size()) {
            // The cut is a fraction of the whole file, turned into an offset within this reply's
            // body. Example: 1000 bytes, cutAt 0.5, range "bytes=300-" give a cut at 500, minus
            // 300, so 200 bytes. A cut before the range start gives 0 bytes.
            const long long cut = (long long)(serving.cutAt[n] * double(shared->size()));
            long long from = 0;
            if (r.status == 206)
                from = std::stoll(asked.header("Range").substr(6));
            r.cutAfterBytes = std::max(0LL, cut - from);
        }
        return r;
    });
}

std::vector<RecordedRequest> HttpFixture::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> HttpFixture::requestsTo(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

size_t HttpFixture::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void HttpFixture::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Polls every 5 ms; an empty path counts requests to every path.
bool HttpFixture::waitForRequests(size_t n, std::chrono::milliseconds timeout, const std::string &path) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if ((path.empty() ? requestCount() : requestsTo(path).size()) >= n)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An accept failure is retried unless the fixture is stopping. The fd is kept in m_openFds so the
// destructor can shut it down.
void HttpFixture::acceptLoop()
{
    while (!m_stopping) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            continue;
        }
        int one = 1;
        // TCP_NODELAY lets small slices leave at once, so slice pacing shows on the wire.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        m_openFds.push_back(fd);
        m_connections.emplace_back([this, fd] { serveConnection(fd); });
    }
}

// Serves requests one after another on one connection; bytes read past one request stay in buffer
// for the next.
void HttpFixture::serveConnection(int fd)
{
    std::string buffer;
    char chunk[65536];
    bool keepAlive = true;
    while (keepAlive && !m_stopping) {
        // Read the head.
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                goto done;
            buffer.append(chunk, size_t(n));
        }
        RecordedRequest req;
        {
            std::istringstream head(buffer.substr(0, headEnd));
            std::string line;
            std::getline(head, line);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream rl(line);
            // The request line is split on whitespace; path is the target before '?', and query is
            // what follows it.
            rl >> req.method >> req.target >> req.version;
            const size_t q = req.target.find('?');
            req.path = req.target.substr(0, q);
            req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
            while (std::getline(head, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                const size_t colon = line.find(':');
                // Lines without a colon are dropped; values are trimmed.
                if (colon != std::string::npos)
                    req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
            }
        }
        // The body length comes from Content-Length alone; with no such header the body is empty.
        size_t contentLength = 0;
        if (req.hasHeader("Content-Length"))
            contentLength = std::stoul(req.header("Content-Length"));
        while (buffer.size() < headEnd + 4 + contentLength) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                goto done;
            buffer.append(chunk, size_t(n));
        }
        req.body = buffer.substr(headEnd + 4, contentLength);
        req.raw = buffer.substr(0, headEnd + 4 + contentLength);
        buffer.erase(0, headEnd + 4 + contentLength);

        // The request is recorded before its handler runs, so waitForRequests sees it even while a
        // handler such as ReplyHold's is still blocking.
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(req);
            auto it = m_routes.find(req.path);
            if (it != m_routes.end())
                handler = it->second;
        }
        // Paths with no route get a 404 page.
        ScriptedReply reply = handler ? handler(req) : ScriptedReply::text("<html>Not Found</html>", 404);
        if (reply.delay.count() > 0)
            std::this_thread::sleep_for(reply.delay);

        // A streamed body gets a Content-Length only when bodySourceLength gives one, and the
        // connection closes after the stream.
        if (reply.bodySource)
            reply.sendContentLength = false;
        if (reply.bodySource && reply.bodySourceLength >= 0)
            reply.headers.emplace_back("Content-Length", std::to_string(reply.bodySourceLength));
        // Keep-alive holds only for HTTP/1.1 without "Connection: close", with a Content-Length
        // sent and no cut; otherwise closing the connection marks the end of the body.
        keepAlive = req.version == "HTTP/1.1" && lower(req.header("Connection")) != "close"
                    && reply.sendContentLength && reply.cutAfterBytes < 0;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " "
                           + (reply.reason.empty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
        for (const auto &[k, v] : reply.headers)
            head += k + ": " + v + "\r\n";
        if (reply.sendContentLength)
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += "\r\n";
        if (!sendAll(fd, head.data(), head.size()))
            break;
        // HEAD gets only the head, then the next request is read.
        if (req.method == "HEAD")
            continue;
        if (reply.bodySource) {
            std::string piece;
            while (!m_stopping && reply.bodySource(piece) && sendAll(fd, piece.data(), piece.size()))
                piece.clear();
            break;
        }
        size_t toSend = reply.body.size();
        if (reply.cutAfterBytes >= 0)
            toSend = std::min<size_t>(toSend, size_t(reply.cutAfterBytes));
        // With sliceBytes 0, the body goes as one slice (at least 1 so the loop advances); the
        // pause comes between slices, never after the last.
        const size_t slice = reply.sliceBytes ? reply.sliceBytes : std::max<size_t>(toSend, 1);
        bool ok = true;
        for (size_t off = 0; off < toSend && ok && !m_stopping; off += slice) {
            ok = sendAll(fd, reply.body.data() + off, std::min(slice, toSend - off));
            if (reply.slicePause.count() > 0 && off + slice < toSend)
                std::this_thread::sleep_for(reply.slicePause);
        }
        if (!ok)
            break;
    }
// The fd leaves m_openFds under the lock before it is closed, so the destructor never shuts down a
// number the system has already reused.
done:
    std::lock_guard lock(m_mutex);
    m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Holds the connection thread, polling the shared released flag every 20 ms for at most atMost,
// then sends the reply whether or not it was released.
HttpFixture::Handler ReplyHold::handler(ScriptedReply reply, std::chrono::milliseconds atMost) const
{
    return [released = m_released, reply = std::move(reply), atMost](const RecordedRequest &) {
        const auto until = std::chrono::steady_clock::now() + atMost;
        while (!*released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return reply;
    };
}

// The whole file as binary bytes; a file that cannot be opened gives "".
std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace tw::test
