#pragma once
// The service's HTTP layer on libmicrohttpd. One event thread reads requests under fixed limits
// (head size, body size, time for a whole request, connections per address) and never decodes a
// request's Content-Encoding; handlers run on a few worker threads; files go out with byte ranges.
#include "WorkQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path;  // decoded, without the query
    std::string body;
    std::string remoteAddress;  // the client's; behind the trusted proxy, the one it names
    HeaderList headers;
    HeaderList params;                 // the query's fields
    std::vector<std::string> matches;  // the whole path, then the route's groups
    bool deferred = false;             // this run was asked for by an earlier runAgainAt

    std::string get_header_value(std::string_view name, size_t index = 0) const;
    size_t get_header_value_count(std::string_view name) const;
    bool has_param(std::string_view name) const;
    std::string get_param_value(std::string_view name) const;
};

// An open file a reply sends; the descriptor is closed with the last owner.
struct FileBody {
    int fd = -1;
    uint64_t size = 0;
    ~FileBody();
};

struct Response {
    int status = 200;
    HeaderList headers;
    std::string body;
    std::shared_ptr<const std::string> keptBody;  // sent instead of body, without a copy
    std::shared_ptr<FileBody> file;  // sent instead of body, cut to the request's byte ranges
    // Set by a handler that wants to answer later: it runs again at that time with
    // Request::deferred, and the connection waits without holding a worker.
    std::optional<Clock::time_point> runAgainAt;

    void set_header(std::string name, std::string value);
    void set_content(std::string text, std::string contentType);
    // Bytes kept elsewhere (a reply kept in memory), sent as they are.
    void set_content(std::shared_ptr<const std::string> text, std::string contentType);
    void set_file(int fd, uint64_t size, std::string contentType);  // takes the descriptor
};

struct HttpLimits {
    size_t maxBody = 64 * 1024;
    size_t connectionMemory = 32 * 1024;  // request head and buffers of one connection
    unsigned connections = 4000;
    // Past this a client is told to come back (503, Retry-After); a household behind one router
    // stays far below it.
    unsigned connectionsPerAddress = 256;
    unsigned idleSeconds = 30;     // no byte moved either way (a paused player stops reading)
    unsigned requestSeconds = 20;  // from the connection being ready to a whole request head and body
    int backlog = 1024;
    unsigned workers = 8;
    // The address of a reverse proxy in front: its requests name the client in X-Real-IP.
    std::string trustedProxy;
    // When set, requests must name this Host (a page elsewhere cannot reach us by renaming itself).
    std::string requiredHost;          // as clients send it for the default port
    std::string requiredHostWithPort;  // the same with its port spelled out
};

class HttpServer
{
public:
    using Handler = std::function<void(const Request &, Response &)>;
    using Logger = std::function<void(const Request &, const Response &)>;

    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Routes match the whole decoded path; HEAD is answered by the GET route.
    void Get(const std::string &pattern, Handler handler);
    void Post(const std::string &pattern, Handler handler);
    void setLogger(Logger logger);

    // Opens the listening socket; port 0 picks a free one. Returns the port, or -1.
    int bind(const std::string &host, int port);
    bool start();
    void stop();

    const HttpLimits &limits() const { return m_limits; }

    struct Exchange;
    struct Impl;

private:
    HttpLimits m_limits;
    std::unique_ptr<Impl> m_impl;
};

// "text" with control bytes and backslashes written as \xNN, for one log line.
std::string EscapedForLog(std::string_view text);
// The reason phrase of the status codes this service sends.
const char *StatusText(int status);

} // namespace twserver
