// The reference service under load: 200 clients, each with its own keep-alive connection, first
// searching, then adding to playlists; requests per second and latency percentiles, once as they
// are and once while 30 slow connections drip a byte at a time from another address.
// Run: build/bench/bench_server [seconds per phase] [tracks]
#include "ServerProcess.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tw::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Clients = 200;
constexpr int SlowConnections = 30;

size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

// One client: a curl handle that keeps its connection between requests.
class Client
{
public:
    explicit Client(const std::string &cookie) : m_easy(curl_easy_init())
    {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_body);
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT, 30L);
        if (!cookie.empty())
            curl_easy_setopt(m_easy, CURLOPT_COOKIE, cookie.c_str());
    }
    ~Client() { curl_easy_cleanup(m_easy); }

    // The reply body, or nothing when the request failed.
    bool post(const std::string &url, const std::string &body, std::string *reply = nullptr)
    {
        m_body.clear();
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
        long status = 0;
        const bool ok = curl_easy_perform(m_easy) == CURLE_OK
                        && curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        if (reply)
            *reply = m_body;
        return ok;
    }

private:
    CURL *m_easy;
    std::string m_body;
};

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0, worst = 0;
    int failures = 0;
};

template<typename Request>
Figures phase(double seconds, const std::string &cookie, Request request)
{
    std::vector<std::vector<double>> latencies(Clients);
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&, c] {
            Client client(cookie);
            while (!go)
                std::this_thread::yield();
            for (int n = 0; Clock::now() < end; ++n) {
                const auto start = Clock::now();
                if (!request(client, c, n))
                    ++failures;
                latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    const auto start = Clock::now();
    go = true;
    for (auto &t : threads)
        t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.failures = failures;
    if (all.empty())
        return f;
    f.perSecond = double(all.size()) / took;
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.worst = all.back();
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-34s %8.0f req/s   p50 %7.1f ms   p99 %7.1f ms   max %7.1f ms   failed %d\n", what, f.perSecond,
                f.p50, f.p99, f.worst, f.failures);
}

// Connections that send a request one byte every half second from 127.0.0.9.
class Drips
{
public:
    explicit Drips(quint16 port)
    {
        for (int i = 0; i < SlowConnections; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{}, remote{};
            local.sin_family = remote.sin_family = AF_INET;
            inet_pton(AF_INET, "127.0.0.9", &local.sin_addr);
            inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
            remote.sin_port = htons(port);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
                && ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0)
                m_fds.push_back(fd);
            else
                ::close(fd);
        }
        m_thread = std::thread([this] {
            const char head[] = "POST /TWfiles/search.php HTTP/1.1\r\nHost: x\r\n";
            for (size_t i = 0; m_running; ++i) {
                for (int fd : m_fds)
                    ::send(fd, head + i % (sizeof head - 1), 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
    }
    ~Drips()
    {
        m_running = false;
        m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
    }
    size_t open() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 5.0;
    const int tracks = argc > 2 ? std::max(10, atoi(argv[2])) : 2000;
    curl_global_init(CURL_GLOBAL_ALL);

    ServerProcess server({"--request-timeout", "600"});  // the drips stay for the whole run
    if (!server.started()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure()));
        return 1;
    }
    const std::string root = server.root().toStdString();
    const std::string script = root + "/TWfiles/";
    std::string cookie;
    {
        Client setup({});
        std::string reply;
        setup.post(root + "/register", "username=bench&password=bench+password&password2=bench+password");
        CURL *login = curl_easy_init();
        std::string body, headers;
        const std::string url = script + "login.php";
        curl_easy_setopt(login, CURLOPT_URL, url.c_str());
        curl_easy_setopt(login, CURLOPT_PROXY, "");
        curl_easy_setopt(login, CURLOPT_POSTFIELDS, "username=bench&password=bench+password");
        curl_easy_setopt(login, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(login, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(login, CURLOPT_HEADERFUNCTION, collect);
        curl_easy_setopt(login, CURLOPT_HEADERDATA, &headers);
        curl_easy_perform(login);
        curl_easy_cleanup(login);
        const size_t at = headers.find("twsession=");
        if (body.rfind("Login ok", 0) != 0 || at == std::string::npos) {
            std::fprintf(stderr, "cannot sign in: %s\n", body.c_str());
            return 1;
        }
        cookie = headers.substr(at, headers.find(';', at) - at);
        Client author(cookie);
        const char *genres[] = {"Rock", "Jazz", "Folk", "Lo-Fi", "Ambient"};
        for (int t = 0; t < tracks; ++t) {
            const std::string n = std::to_string(t);
            if (!author.post(script + "addnewsong.php", "author=bench&artist=Artist+" + std::to_string(t % 97)
                                                            + "&title=Track+" + n + "&album=Album+" + std::to_string(t % 211)
                                                            + "&genre=" + genres[t % 5] + "&time=00:03:00"
                                                            + "&URL=http://music.example/" + n + ".mp3&albumart=",
                             &reply)) {
                std::fprintf(stderr, "cannot add track %d\n", t);
                return 1;
            }
        }
        for (int c = 0; c < Clients; ++c)
            author.post(script + "myPlaylist.php",
                        "username=bench&mode=createplaylist&playlist=Client+" + std::to_string(c));
    }

    const auto search = [&](Client &client, int c, int n) {
        static const char *queries[] = {"rock", "artist 4", "track 1", "album 20 jazz", "folk track"};
        return client.post(script + "search.php", std::string("search=") + queries[(c + n) % 5]);
    };
    const auto write = [&](Client &client, int c, int n) {
        std::string reply;
        const bool ok = client.post(script + "myPlaylist.php",
                                    "username=bench&mode=addtoplaylist&playlist=Client+" + std::to_string(c)
                                        + "&artist=Artist&title=Entry+" + std::to_string(n)
                                        + "&length=00:03:00&size=0&album=Album&genre=Rock&albumart=&URL=http://music.example/"
                                        + std::to_string(n) + ".mp3",
                                    &reply);
        return ok && reply.rfind("Added to", 0) == 0;
    };

    std::printf("tunewren-server, %d tracks, %d clients with keep-alive connections, %.0f s per phase:\n", tracks,
                Clients, seconds);
    print("search", phase(seconds, cookie, search));
    print("playlist writes", phase(seconds, cookie, write));
    {
        Drips drips(server.port());
        std::printf("with %zu slow connections dripping a byte every 0.5 s:\n", drips.open());
        print("search", phase(seconds, cookie, search));
        print("playlist writes", phase(seconds, cookie, write));
    }
    curl_global_cleanup();
    return 0;
}
