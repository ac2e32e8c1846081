/*
 * Serves HTTP through libmicrohttpd's internal epoll thread and runs every complete request on a
 * WorkQueue of worker threads. Each request has an Exchange that moves from Reading to Working to
 * Ready, or to Refused when the request head alone decides the answer: begin() checks the head,
 * onRequest() gathers the body, suspends the connection and posts run(), which picks a route,
 * calls its handler and then finish(), which builds the reply with toReply() and resumes the
 * connection so that onRequest() can queue it. ConnectionClock records, shared under clocksMutex
 * with a sweeper thread, track how long each connection has waited and how many connections each
 * address holds. bind() must come before start(), and stop() undoes start() in a fixed order.
 */
#include "HttpServer.h"
#include "FileReply.h"
#include "HeaderText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

namespace twserver {
namespace {

// A decoded path longer than this is refused with 414 in begin().
constexpr size_t MaxPathLength = 4096;

// Every reply: no sniffing, no framing, pages load nothing from elsewhere but pictures.
const HeaderList SecurityHeaders = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy", "default-src 'none'; img-src 'self' http: https:; style-src 'unsafe-inline'; "
                                "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
};

// Numeric text of a peer address, or "" for null or when getnameinfo fails; any family other than
// IPv6 is passed with the IPv4 address length.
std::string addressText(const sockaddr *address)
{
    if (!address)
        return {};
    char host[NI_MAXHOST] = {};
    const socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Only %XX with two hex digits is decoded and '+' is kept, unlike FormDecode; "/a%2Fb" becomes
// "/a/b", so routes see the decoded form.
std::string decodedPath(std::string_view raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            out += char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// "http://host:port" of an Origin header, compared with the Host the request was sent to.
bool originMatchesHost(const std::string &origin, const std::string &host)
{
    const size_t scheme = origin.find("://");
    return scheme != std::string::npos && !host.empty() && SameName(std::string_view(origin).substr(scheme + 3), host);
}

// The reply as libmicrohttpd sends it; res.status may change (ranges).
MHD_Response *toReply(const Request &req, Response &res)
{
    // Content-Type is taken out of the header list because FileReply may replace it with a
    // multipart type or clear it for 416 before it is added below.
    std::string contentType;
    for (auto it = res.headers.begin(); it != res.headers.end();)
        if (SameName(it->first, "Content-Type")) {
            contentType = it->second;
            it = res.headers.erase(it);
        } else {
            ++it;
        }
    // A default body is written only when the handler left no body of any kind; 416 is left out
    // because FileReply builds that empty reply itself. Example: a bare 404 gets "404 Not
    // Found\n".
    if (res.status >= 400 && res.body.empty() && !res.keptBody && !res.file && res.status != 416) {
        res.body = std::to_string(res.status) + " " + StatusText(res.status) + "\n";
        contentType = "text/plain; charset=utf-8";
    }
    MHD_Response *reply = nullptr;
    // FileReply may change res.status to 206 or 416, which finish() and refuse() read afterwards.
    if (res.file) {
        reply = FileReply(req, res, contentType);
    } else if (res.keptBody) {
        // The reply holds a reference to the kept bytes until libmicrohttpd is done sending them.
        auto *owner = new std::shared_ptr<const std::string>(res.keptBody);
        reply = MHD_create_response_from_buffer_with_free_callback_cls(
            (*owner)->size(), const_cast<char *>((*owner)->data()),
            [](void *cls) { delete static_cast<std::shared_ptr<const std::string> *>(cls); }, owner);
        // The free callback never runs when creation fails, so the reference is dropped here
        // instead.
        if (!reply)
            delete owner;
    } else {
        // res is local to run() or refuse() and ends before the reply is sent, so libmicrohttpd
        // must copy the bytes.
        reply = MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    // A null reply makes finish() store nothing, which onRequest() answers with MHD_NO, closing
    // the connection; refuse() returns MHD_NO directly.
    if (!reply)
        return nullptr;
    if (!contentType.empty())
        MHD_add_response_header(reply, "Content-Type", contentType.c_str());
    for (const auto &[name, value] : res.headers)
        MHD_add_response_header(reply, name.c_str(), value.c_str());
    // Added after the handler's headers, on every reply including refusals and errors.
    for (const auto &[name, value] : SecurityHeaders)
        MHD_add_response_header(reply, name.c_str(), value.c_str());
    return reply;
}

} // namespace

// The index-th header of that name, ignoring case, in arrival order. An absent header and an empty
// one both give "", which is why begin() checks get_header_value_count before trusting an empty
// value.
std::string Request::get_header_value(std::string_view name, size_t index) const
{
    for (const auto &[key, value] : headers)
        if (SameName(key, name) && index-- == 0)
            return value;
    return {};
}

size_t Request::get_header_value_count(std::string_view name) const
{
    size_t n = 0;
    for (const auto &field : headers)
        n += SameName(field.first, name);
    return n;
}

// Query parameter names compare exactly, with case; the first of duplicates wins in
// get_param_value.
bool Request::has_param(std::string_view name) const
{
    for (const auto &field : params)
        if (field.first == name)
            return true;
    return false;
}

std::string Request::get_param_value(std::string_view name) const
{
    for (const auto &[key, value] : params)
        if (key == name)
            return value;
    return {};
}

// FileBody owns its descriptor; every descriptor handed to libmicrohttpd is a duplicate, so the
// two are closed independently.
FileBody::~FileBody()
{
    if (fd >= 0)
        ::close(fd);
}

// Replaces the first header of the same name, ignoring case, except Set-Cookie, which is always
// appended so a reply can set several cookies.
void Response::set_header(std::string name, std::string value)
{
    for (auto &field : headers)
        if (SameName(field.first, name) && !SameName(name, "Set-Cookie")) {
            field.second = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

// Each body setter clears the other two kinds, so at most one of body, keptBody and file is set;
// toReply checks file first, then keptBody.
void Response::set_content(std::string text, std::string contentType)
{
    body = std::move(text);
    keptBody.reset();
    file.reset();
    set_header("Content-Type", std::move(contentType));
}

void Response::set_content(std::shared_ptr<const std::string> text, std::string contentType)
{
    body.clear();
    keptBody = std::move(text);
    file.reset();
    set_header("Content-Type", std::move(contentType));
}

void Response::set_file(int fd, uint64_t size, std::string contentType)
{
    file = std::make_shared<FileBody>();
    file->fd = fd;
    file->size = size;
    body.clear();
    keptBody.reset();
    set_header("Content-Type", std::move(contentType));
    // Announces range support, which FileReply honours when it cuts the file.
    set_header("Accept-Ranges", "bytes");
}

// Control bytes, DEL and the backslash become \xHH, so a request path cannot add lines to the log
// and an escape in the output is always one the function wrote; "a\nb" is logged as "a\x0ab".
// Bytes from 0x80 up pass through.
std::string EscapedForLog(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Reason phrase for the default error bodies; any status not listed gets "Error".
const char *StatusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// What the sweeper knows of one connection.
struct ConnectionClock {
    int fd = -1;
    std::string address;                     // the peer, as counted against its cap
    // Restarted by setBusy() on every change of busy, so each request on a kept-alive connection
    // gets a fresh allowance.
    Clock::time_point since = Clock::now();  // ready for a request since
    // While set, the sweeper leaves the connection alone, however long a handler or the send
    // takes.
    bool busy = false;                       // a whole request is in, its reply not yet sent
    bool overCap = false;                    // its address had its share already: told to come back
};

// A connection past its address's share is answered "come back later" rather than cut off, but
// it gets only this long to send its request, and past twice the share it is not kept at all.
constexpr auto OverCapSeconds = std::chrono::seconds(2);

// One per request: created by onTarget with the raw target, handed to onRequest through its
// context pointer, and deleted in onCompleted.
struct HttpServer::Exchange {
    std::string target;  // the request line's target as sent
    // False until the first onRequest call, which runs begin() on the request head.
    bool begun = false;
    Request request;
    ConnectionClock *clock = nullptr;
    // Reading collects the body, Working waits for a worker, Ready holds the finished reply,
    // Refused had its reply queued by begin() and drops any body that follows.
    enum { Reading, Working, Ready, Refused } state = Reading;
    // Owned here until queued; the destructor frees a reply that never got sent.
    MHD_Response *reply = nullptr;
    int status = 0;
    ~Exchange()
    {
        if (reply)
            MHD_destroy_response(reply);
    }
};

struct HttpServer::Impl {
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
        // A pattern of letters, digits, '/', '_', '-' and '.' (any character), matched without
        // the regex engine: most requests are for these, and the engine costs microseconds a route.
        std::optional<std::string> plain;
    };
    // Plain patterns keep '.' meaning any character, so a route matches the same paths with or
    // without the regex engine.
    static std::optional<std::string> plainPattern(const std::string &pattern)
    {
        const bool plain = std::all_of(pattern.begin(), pattern.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.';
        });
        return plain ? std::optional(pattern) : std::nullopt;
    }
    // Equal length and every character matching gives a whole-path match, as regex_match does; '.'
    // rejects newline and carriage return as the regex '.' does.
    static bool matchesPlain(const std::string &pattern, const std::string &path)
    {
        return pattern.size() == path.size()
               && std::equal(pattern.begin(), pattern.end(), path.begin(), [](char p, char c) {
                      return p == c || (p == '.' && c != '\n' && c != '\r');
                  });
    }
    HttpLimits limits;
    std::vector<Route> routes;
    Logger logger;
    int listenFd = -1;
    MHD_Daemon *daemon = nullptr;
    std::unique_ptr<WorkQueue> work;

    std::mutex clocksMutex;
    std::unordered_set<ConnectionClock *> clocks;
    // Count of open connections per peer address, used to set overCap; an entry is erased when its
    // count reaches 0.
    std::unordered_map<std::string, unsigned> perAddress;  // open connections of each peer
    std::mutex sweeperMutex;
    std::condition_variable sweeperWake;
    // Guarded by sweeperMutex, which the sweeper's wait also uses.
    bool stopping = false;
    std::thread sweeper;

    explicit Impl(HttpLimits l) : limits(l) {}

    void log(const Request &req, const Response &res)
    {
        if (logger)
            logger(req, res);
    }

    // Closes connections that took too long to send a whole request. shutdown() leaves the
    // descriptor to libmicrohttpd, which sees the end and cleans up; the lock keeps it open.
    void sweep()
    {
        std::unique_lock wait(sweeperMutex);
        // The predicate makes wait_for return true once stopping is set, ending the loop;
        // otherwise each pass runs after 500 ms at most.
        while (!sweeperWake.wait_for(wait, std::chrono::milliseconds(500), [this] { return stopping; })) {
            const auto now = Clock::now();
            const auto tooOld = now - std::chrono::seconds(limits.requestSeconds);
            std::lock_guard lock(clocksMutex);
            // A connection over its address's cap gets OverCapSeconds to send its request instead
            // of requestSeconds; since counts from the connection's start or from the last
            // setBusy().
            for (ConnectionClock *c : clocks)
                if (!c->busy && c->since < (c->overCap ? now - OverCapSeconds : tooOld))
                    ::shutdown(c->fd, SHUT_RDWR);
        }
    }

    void setBusy(ConnectionClock *c, bool busy)
    {
        // Null when libmicrohttpd gave no socket context for the connection.
        if (!c)
            return;
        std::lock_guard lock(clocksMutex);
        c->busy = busy;
        c->since = Clock::now();
    }

    // Runs on a worker thread while the connection is suspended; the daemon thread does not touch
    // ex until finish() resumes it.
    void run(MHD_Connection *connection, Exchange *ex)
    {
        Response res;
        const Handler *handler = nullptr;
        Request &req = ex->request;
        // HEAD requests are served by the GET routes.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        bool pathKnown = false;
        // Routes are tried in registration order. A path match under another method sets
        // pathKnown, so the answer is 405 rather than 404 when no route has the method.
        for (const Route &r : routes) {
            std::smatch m;
            if (r.plain ? !matchesPlain(*r.plain, req.path) : !std::regex_match(req.path, m, r.pattern))
                continue;
            pathKnown = true;
            if (r.method != method)
                continue;
            // A plain route has no groups, so matches holds only the whole path.
            if (r.plain)
                req.matches.assign({req.path});
            else
                req.matches.assign(m.begin(), m.end());
            handler = &r.handler;
            break;
        }
        if (!handler) {
            res.status = pathKnown ? 405 : 404;
        } else {
            try {
                (*handler)(req, res);
            } catch (const std::exception &e) {
                std::cerr << "tunewren-server: " << req.method << " " << EscapedForLog(req.path) << ": " << e.what()
                          << std::endl;
                // Whatever the handler had set is dropped, leaving only the 500 reply.
                res = Response();
                res.status = 500;
                res.set_content("The service failed to answer this request\n", "text/plain; charset=utf-8");
            }
            // The handler asked to be run again at a later time: the connection stays suspended,
            // the same Exchange is reposted, and deferred tells the handler on its next call that
            // it was delayed.
            if (res.runAgainAt) {
                req.deferred = true;
                const auto at = *res.runAgainAt;
                if (work->post([this, connection, ex] { run(connection, ex); }, at))
                    return;
                // post() fails only when the queue is stopping; the 503 is then sent at once.
                res = Response();  // stopping: answer now
                res.status = 503;
            }
        }
        finish(connection, ex, res);
    }

    void finish(MHD_Connection *connection, Exchange *ex, Response &res)
    {
        // reply and status must be stored before the state becomes Ready and the connection
        // resumes, because onRequest() reads them on the daemon thread after the resume.
        ex->reply = toReply(ex->request, res);
        ex->status = res.status;
        log(ex->request, res);
        ex->state = Exchange::Ready;
        MHD_resume_connection(connection);
    }

    // Refusals decided from the request head, sent before any body is read.
    MHD_Result refuse(MHD_Connection *connection, Exchange *ex, int status, const std::string &text = {},
                      const HeaderList &headers = {})
    {
        Response res;
        res.status = status;
        res.headers = headers;
        if (!text.empty())
            res.set_content(text, "text/plain; charset=utf-8");
        MHD_Response *reply = toReply(ex->request, res);
        log(ex->request, res);
        if (!reply)
            return MHD_NO;
        setBusy(ex->clock, true);
        ex->state = Exchange::Refused;
        const MHD_Result queued = MHD_queue_response(connection, unsigned(res.status), reply);
        // libmicrohttpd keeps its own reference to a queued response, so this one can be released
        // at once.
        MHD_destroy_response(reply);
        return queued;
    }

    MHD_Result begin(MHD_Connection *connection, const char *url, const char *method, Exchange *ex)
    {
        Request &req = ex->request;
        req.method = method;
        // Decoded here, not by libmicrohttpd: its C string would end at a "%00".
        req.path = decodedPath(std::string_view(ex->target).substr(0, ex->target.find('?')));
        (void)url;
        const MHD_ConnectionInfo *address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        req.remoteAddress = address ? addressText(address->client_addr) : std::string();
        // The socket context is the ConnectionClock that onConnection created for this connection.
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
            ex->clock = static_cast<ConnectionClock *>(info->socket_context);
        MHD_get_connection_values(connection, MHD_HEADER_KIND,
                                  [](void *cls, MHD_ValueKind, const char *key, const char *value) {
                                      static_cast<HeaderList *>(cls)->emplace_back(key, value ? value : "");
                                      return MHD_YES;
                                  },
                                  &req.headers);
        // X-Real-IP replaces the peer address only when the peer is the configured proxy and the
        // value is non-empty and at most 64 characters.
        if (!limits.trustedProxy.empty() && req.remoteAddress == limits.trustedProxy) {
            const std::string forwarded = req.get_header_value("X-Real-IP");
            if (!forwarded.empty() && forwarded.size() <= 64)
                req.remoteAddress = forwarded;
        }
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND,
                                  [](void *cls, MHD_ValueKind, const char *key, const char *value) {
                                      static_cast<HeaderList *>(cls)->emplace_back(key, value ? value : "");
                                      return MHD_YES;
                                  },
                                  &req.params);

        // A connection over its address's cap is answered 503 with Retry-After 1 and closed,
        // rather than dropped silently.
        if (ex->clock && ex->clock->overCap)
            return refuse(connection, ex, 503, "Too many connections from your address; try again in a moment\n",
                          {{"Retry-After", "1"}, {"Connection", "close"}});
        // With requiredHost set, the Host header must equal it or requiredHostWithPort, ignoring
        // case; anything else gets 421.
        if (!limits.requiredHost.empty() && !SameName(req.get_header_value("Host"), limits.requiredHost)
            && !SameName(req.get_header_value("Host"), limits.requiredHostWithPort))
            return refuse(connection, ex, 421, "This service answers for " + limits.requiredHost + " only\n");
        if (req.path.size() > MaxPathLength)
            return refuse(connection, ex, 414);
        // A request body is never inflated: a few hundred compressed bytes can stand for gigabytes.
        const std::string encoding = req.get_header_value("Content-Encoding");
        // Any Content-Encoding header other than identity gets 415; only the first value is
        // compared.
        if (req.get_header_value_count("Content-Encoding") > 0 && !SameName(encoding, "identity"))
            return refuse(connection, ex, 415, "Request bodies are not accepted compressed\n");
        const std::string length = req.get_header_value("Content-Length");
        // Several Content-Length headers are accepted only when all equal the first one.
        for (size_t i = 1; i < req.get_header_value_count("Content-Length"); ++i)
            if (req.get_header_value("Content-Length", i) != length)
                return refuse(connection, ex, 400, "Conflicting Content-Length headers\n");
        uint64_t declared = 0;
        // A value that does not start with a digit, does not fit in 64 bits, or exceeds maxBody
        // gets 413 before any body is read.
        if (!length.empty()
            && (std::from_chars(length.data(), length.data() + length.size(), declared).ec != std::errc()
                || declared > limits.maxBody))
            return refuse(connection, ex, 413);
        if (req.method == "POST") {
            // A POST without an Origin header passes; only an Origin that names another host is
            // refused.
            const std::string origin = req.get_header_value("Origin");
            if (req.get_header_value_count("Origin") > 0 && !originMatchesHost(origin, req.get_header_value("Host")))
                return refuse(connection, ex, 403, "Forms of other sites cannot post here\n");
        }
        return MHD_YES;
    }

    // libmicrohttpd calls this several times per request: once for the head, once per body chunk,
    // once with no data when the body is complete, and again after the connection is resumed.
    MHD_Result onRequest(MHD_Connection *connection, const char *url, const char *method, const char *upload,
                         size_t *uploadSize, void **context)
    {
        auto *ex = static_cast<Exchange *>(*context);
        // onTarget normally creates the Exchange first; this fallback keeps the decoded url as the
        // target.
        if (!ex) {
            ex = new Exchange;
            ex->target = url;
            *context = ex;
        }
        if (!ex->begun) {
            ex->begun = true;
            return begin(connection, url, method, ex);
        }
        if (ex->state == Exchange::Refused) {
            *uploadSize = 0;
            return MHD_YES;
        }
        // Going over maxBody returns MHD_NO, which closes the connection without a reply.
        if (*uploadSize > 0) {
            // Chunked bodies have no length up front: they count against the same limit.
            if (ex->request.body.size() + *uploadSize > limits.maxBody)
                return MHD_NO;
            ex->request.body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        switch (ex->state) {
        case Exchange::Reading:
            // The connection is suspended before the job is posted, so a quick worker cannot
            // resume it before the suspend.
            ex->state = Exchange::Working;
            setBusy(ex->clock, true);
            MHD_suspend_connection(connection);
            if (!work->post([this, connection, ex] { run(connection, ex); })) {
                // Ready with no reply makes the next call return MHD_NO.
                ex->state = Exchange::Ready;  // stopping: no reply, the connection closes
                MHD_resume_connection(connection);
            }
            return MHD_YES;
        case Exchange::Working:
        case Exchange::Refused:
            return MHD_YES;
        case Exchange::Ready: {
            // Taken out of ex so the Exchange destructor does not destroy it a second time.
            MHD_Response *reply = std::exchange(ex->reply, nullptr);
            if (!reply)
                return MHD_NO;
            const MHD_Result queued = MHD_queue_response(connection, unsigned(ex->status), reply);
            MHD_destroy_response(reply);
            return queued;
        }
        }
        return MHD_NO;
    }
};

// The limits are kept by both objects: bind() and start() read m_limits, while the callbacks read
// Impl's copy.
HttpServer::HttpServer(HttpLimits limits) : m_limits(limits), m_impl(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer()
{
    stop();
    // listenFd is still owned here only when start() never handed it to the daemon.
    if (m_impl->listenFd >= 0)
        ::close(m_impl->listenFd);
}

// Every pattern is compiled, plain or not, so an invalid pattern makes std::regex throw here;
// routes are matched in the order they are added.
void HttpServer::Get(const std::string &pattern, Handler handler)
{
    m_impl->routes.push_back({"GET", std::regex(pattern), std::move(handler), Impl::plainPattern(pattern)});
}

void HttpServer::Post(const std::string &pattern, Handler handler)
{
    m_impl->routes.push_back({"POST", std::regex(pattern), std::move(handler), Impl::plainPattern(pattern)});
}

void HttpServer::setLogger(Logger logger) { m_impl->logger = std::move(logger); }

// Binds and listens on the first address getaddrinfo gives that works, with an empty host meaning
// every local address, and returns the bound port or -1. With port 0 the kernel picks a free port
// and this returns its number.
int HttpServer::bind(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, m_limits.backlog) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    m_impl->listenFd = fd;
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

bool HttpServer::start()
{
    Impl &d = *m_impl;
    // Needs a successful bind() first; a second start() while running returns false.
    if (d.listenFd < 0 || d.daemon)
        return false;
    // Idle connections cost a descriptor each: take all the descriptors we may.
    rlimit files{};
    // Raises the soft limit to the hard limit; a failure of setrlimit leaves the old limit and
    // start() goes on.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    d.work = std::make_unique<WorkQueue>(m_limits.workers);
    auto onRequest = [](void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                        const char *upload, size_t *uploadSize, void **context) {
        return static_cast<Impl *>(cls)->onRequest(connection, url, method, upload, uploadSize, context);
    };
    // Runs once a request ends, however it ended: clearing busy restarts the connection's clock
    // for its next request, and the Exchange is freed.
    auto onCompleted = [](void *cls, MHD_Connection *, void **context, MHD_RequestTerminationCode) {
        auto *ex = static_cast<Exchange *>(*context);
        if (ex)
            static_cast<Impl *>(cls)->setBusy(ex->clock, false);
        delete ex;
        *context = nullptr;
    };
    auto onConnection = [](void *cls, MHD_Connection *connection, void **socketContext, MHD_ConnectionNotificationCode code) {
        Impl &d = *static_cast<Impl *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *c = new ConnectionClock;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            c->fd = info ? info->connect_fd : -1;
            const MHD_ConnectionInfo *peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            c->address = peer ? addressText(peer->client_addr) : std::string();
            std::lock_guard lock(d.clocksMutex);
            // With connectionsPerAddress 8, the ninth to sixteenth connections of one address are
            // marked overCap and get a 503, and the seventeenth on is shut down at once. Each is
            // still counted and recorded, so its close notification decrements the count.
            const unsigned open = ++d.perAddress[c->address];
            c->overCap = open > d.limits.connectionsPerAddress;
            if (open > 2 * d.limits.connectionsPerAddress)
                ::shutdown(c->fd, SHUT_RDWR);  // a flood, not a crowd behind one router
            *socketContext = c;
            d.clocks.insert(c);
        } else if (auto *c = static_cast<ConnectionClock *>(*socketContext)) {
            std::lock_guard lock(d.clocksMutex);
            if (auto it = d.perAddress.find(c->address); it != d.perAddress.end() && --it->second == 0)
                d.perAddress.erase(it);
            d.clocks.erase(c);
            delete c;
            *socketContext = nullptr;
        }
    };
    // The URI log callback sees the target before libmicrohttpd decodes it; its return value
    // becomes the context pointer onRequest receives.
    auto onTarget = [](void *, const char *uri, MHD_Connection *) -> void * {
        auto *ex = new Exchange;
        ex->target = uri ? uri : "";
        return ex;
    };
    d.daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        static_cast<MHD_AccessHandlerCallback>(onRequest), &d,
        MHD_OPTION_LISTEN_SOCKET, MHD_socket(d.listenFd),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(m_limits.connectionMemory),
        MHD_OPTION_CONNECTION_LIMIT, unsigned(m_limits.connections),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(m_limits.idleSeconds),
        MHD_OPTION_URI_LOG_CALLBACK, static_cast<void *(*)(void *, const char *, MHD_Connection *)>(onTarget), &d,
        MHD_OPTION_NOTIFY_COMPLETED, static_cast<MHD_RequestCompletedCallback>(onCompleted), &d,
        MHD_OPTION_NOTIFY_CONNECTION, static_cast<MHD_NotifyConnectionCallback>(onConnection), &d,
        MHD_OPTION_END);
    if (!d.daemon) {
        // The worker queue made above is dropped again when the daemon fails to start.
        d.work.reset();
        return false;
    }
    // The daemon owns the socket from here, so the destructor must not close it.
    d.listenFd = -1;  // the daemon's now
    d.sweeper = std::thread([&d] { d.sweep(); });
    return true;
}

void HttpServer::stop()
{
    Impl &d = *m_impl;
    if (!d.daemon)
        return;
    {
        std::lock_guard lock(d.sweeperMutex);
        // Set under sweeperMutex so the sweeper's predicate sees it on waking.
        d.stopping = true;
    }
    d.sweeperWake.notify_all();
    // The sweeper ends first, since it calls shutdown() on descriptors that the daemon is about to
    // close.
    d.sweeper.join();
    // Connections waiting for a worker must be resumed before the daemon may stop.
    const MHD_socket listening = MHD_quiesce_daemon(d.daemon);
    if (listening != MHD_INVALID_SOCKET)
        ::close(listening);
    // Pending jobs end and resume their connections, as the comment above requires, before
    // MHD_stop_daemon is called.
    d.work->finish();
    MHD_stop_daemon(d.daemon);
    d.daemon = nullptr;
    d.work.reset();
}

} // namespace twserver
