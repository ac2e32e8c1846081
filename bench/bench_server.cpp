// The reference service under load: 200 clients, each with its own keep-alive connection, first
// searching, then adding to playlists; requests per second and latency percentiles, once as they
// are and once while 30 slow connections drip a byte at a time from another address. The catalogue
// is the seeded generated one; searches are a mix of rare and common words, parts of words, words
// of one and two letters, and two and three words: 20,000 distinct queries asked as often as a
// Zipf distribution (exponent 1, seeded) says, as members ask for popular words again and again.
// The share of searches answered from the service's memory of repeated replies is printed. The
// clients take replies gzip-coded, as the desktop client does; the bytes are counted, not
// inflated (that is the members' machines' work). The search phase runs twice: on the service as
// it starts ("cold") and right after, with the replies the first phase kept ("warm").
// Run: build/bench/bench_server [seconds per phase] [tracks] [data folder] [searches/s writes/s]
// The last two set the pace of a phase where both run at once (default 500 and 2000 a second).
// A data folder that already holds a catalogue is served as it is (copy it first: the run adds
// playlists); otherwise the catalogue is generated into it (or into a temporary folder).
// With TW_BENCH_DATABASE=postgresql://... the service keeps its data there instead (the catalogue
// is generated when the database has no tracks) and TW_BENCH_PROCESSES=N service processes share
// it, the clients spread over them; TW_BENCH_SEARCH_CACHE=MB sets the service's --search-cache
// (0 turns it off); the CPU time the service processes and the PostgreSQL server
// took in each phase is printed with the figures. TW_BENCH_PLAIN=1 makes the clients send no
// Accept-Encoding, as clients from before compressed replies do. TW_BENCH_TRACE=FILE writes every
// request of the paced phase to FILE: its kind, when it was due (ms of the monotonic clock) and its
// latency in ms. TW_BENCH_PACED_FIRST=1 runs that phase first as well, on the service as it starts
// with no replies kept (the clients' playlists are then full before the last phase's writes).
#include "CatalogueGenerator.h"
#include "ServerProcess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <unordered_set>
#include <thread>
#include <vector>

#include <QDir>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tw::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Clients = 200;
constexpr int SlowConnections = 30;
constexpr size_t DistinctQueries = 20000;

size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

// Whether the last reply was answered from the service's memory.
size_t noteKept(char *data, size_t size, size_t count, void *target)
{
    if (std::string_view(data, size * count).rfind("X-Cache: hit", 0) == 0)
        *static_cast<bool *>(target) = true;
    return size * count;
}

// The first few failures since the last phase was printed, with why, so that a failed count says
// what failed.
std::mutex g_failuresMutex;
std::vector<std::string> g_failures;

void noteFailure(const std::string &why)
{
    std::lock_guard guard(g_failuresMutex);
    if (g_failures.size() < 3)
        g_failures.push_back(why);
}

const char *const AcceptGzip = "Accept-Encoding: gzip";
bool g_plainClients = false;  // no Accept-Encoding

// One client: a curl handle that keeps its connection between requests.
class Client
{
public:
    explicit Client(const std::string &cookie)
        : m_easy(curl_easy_init()), m_headers(g_plainClients ? nullptr : curl_slist_append(nullptr, AcceptGzip))
    {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_body);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, noteKept);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, &m_kept);
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT, 30L);
        // Asked for by hand, so that libcurl hands over the coded bytes as they came.
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        if (!cookie.empty())
            curl_easy_setopt(m_easy, CURLOPT_COOKIE, cookie.c_str());
    }
    ~Client()
    {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }

    // The reply body, or nothing when the request failed.
    bool post(const std::string &url, const std::string &body, std::string *reply = nullptr)
    {
        m_body.clear();
        m_kept = false;
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
        long status = 0;
        const CURLcode code = curl_easy_perform(m_easy);
        const bool ok = code == CURLE_OK && curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
                        && status == 200;
        if (!ok)
            noteFailure(url.substr(url.rfind('/') + 1) + ": "
                        + (code != CURLE_OK ? curl_easy_strerror(code)
                                            : "status " + std::to_string(status) + ": " + m_body.substr(0, 100)));
        if (reply)
            *reply = m_body;
        return ok;
    }
    bool kept() const { return m_kept; }
    size_t received() const { return m_body.size(); }

private:
    CURL *m_easy;
    curl_slist *m_headers;
    std::string m_body;
    bool m_kept = false;
};

std::atomic<int64_t> g_searches{0}, g_keptSearches{0}, g_searchBytes{0};

// The share of the searches since the last call that were answered from memory, and the bytes
// of a reply's body on the wire on average.
void printKeptShare()
{
    const double share = g_searches ? 100.0 * double(g_keptSearches) / double(g_searches) : 0;
    const double bytes = g_searches ? double(g_searchBytes) / double(g_searches) : 0;
    std::printf("  answered from memory: %.1f %%; %.1f KB a reply on the wire\n", share, bytes / 1000);
    g_searches = 0;
    g_keptSearches = 0;
    g_searchBytes = 0;
}

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0, worst = 0;
    int failures = 0;
    double serviceCpu = 0, postgresCpu = 0, benchCpu = 0, seconds = 0, load = 0;
};

// CPU seconds (user and system) of the processes whose command name is comm, or of one process.
double cpuSeconds(const QByteArray &comm, qint64 pid = 0)
{
    double ticks = 0;
    const QStringList pids = pid ? QStringList{QString::number(pid)} : QDir("/proc").entryList(QDir::Dirs);
    for (const QString &p : pids) {
        QFile stat("/proc/" + p + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (!pid && line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1) != comm)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toDouble() + fields[12].toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

std::vector<qint64> g_servicePids;

double serviceCpu()
{
    double total = 0;
    for (qint64 pid : g_servicePids)
        total += cpuSeconds({}, pid);
    return total;
}

double ownCpu() { return cpuSeconds({}, qint64(getpid())); }

double loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

int64_t tracksIn(const std::string &database)
{
    PGconn *conn = PQconnectdb(database.c_str());
    int64_t n = -1;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult *r = PQexec(conn, "SELECT COUNT(*) FROM tracks");
        n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(r, 0, 0)) : 0;
        PQclear(r);
    }
    PQfinish(conn);
    return n;
}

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
    const double serviceBefore = serviceCpu(), postgresBefore = cpuSeconds("postgres"), benchBefore = ownCpu();
    const auto start = Clock::now();
    go = true;
    for (auto &t : threads)
        t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double serviceTook = serviceCpu() - serviceBefore, postgresTook = cpuSeconds("postgres") - postgresBefore;
    const double benchTook = ownCpu() - benchBefore;
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.failures = failures;
    f.serviceCpu = serviceTook;
    f.postgresCpu = postgresTook;
    f.benchCpu = benchTook;
    f.seconds = took;
    f.load = loadAverage();
    if (all.empty())
        return f;
    f.perSecond = double(all.size()) / took;
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.worst = all.back();
    return f;
}

// Searches and playlist writes at the same time, at a fixed pace (open loop): half the clients
// search, half write, each sending on its own schedule whether or not the service keeps up, and
// a request's time counts from when it was due, so that a service that falls behind shows it.
template<typename Search, typename Write>
std::pair<Figures, Figures> paced(double seconds, const std::string &cookie, double searchesPerSecond,
                                  double writesPerSecond, Search search, Write write)
{
    std::vector<std::vector<double>> latencies(Clients), dues(Clients);
    std::vector<int> failures(Clients, 0);
    const double serviceBefore = serviceCpu(), postgresBefore = cpuSeconds("postgres"), benchBefore = ownCpu();
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto end = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&, c] {
            Client client(cookie);
            const bool searching = c % 2 == 0;
            const double perSecond = (searching ? searchesPerSecond : writesPerSecond) / (Clients / 2);
            const auto every = std::chrono::duration<double>(1.0 / perSecond);
            // Spread the clients over one interval, so that they do not all send at once.
            auto due = start + std::chrono::duration_cast<Clock::duration>(every * (double(c) / Clients));
            for (int n = 0; due < end; ++n, due += std::chrono::duration_cast<Clock::duration>(every)) {
                std::this_thread::sleep_until(due);
                if (!(searching ? search(client, c, n) : write(client, c, n)))
                    ++failures[size_t(c)];
                latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
                dues[size_t(c)].push_back(std::chrono::duration<double, std::milli>(due - start).count());
            }
        });
    for (auto &t : threads)
        t.join();
    if (const char *trace = getenv("TW_BENCH_TRACE")) {
        // Which requests were slow, and when: a tail that is one stall shows as one run of them.
        if (FILE *f = std::fopen(trace, "w")) {
            const double startMs = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
            for (int c = 0; c < Clients; ++c)
                for (size_t i = 0; i < dues[size_t(c)].size(); ++i)
                    std::fprintf(f, "%s %.3f %.3f\n", c % 2 == 0 ? "search" : "write", startMs + dues[size_t(c)][i],
                                 latencies[size_t(c)][i]);
            std::fclose(f);
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The CPU of both kinds together: they run at once in the same processes.
    const double serviceTook = serviceCpu() - serviceBefore, postgresTook = cpuSeconds("postgres") - postgresBefore;
    const double benchTook = ownCpu() - benchBefore;
    const double load = loadAverage();
    std::pair<Figures, Figures> out;
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<double> all;
        Figures &f = kind == 0 ? out.first : out.second;
        f.serviceCpu = serviceTook;
        f.postgresCpu = postgresTook;
        f.benchCpu = benchTook;
        f.seconds = took;
        f.load = load;
        for (int c = kind; c < Clients; c += 2) {
            all.insert(all.end(), latencies[size_t(c)].begin(), latencies[size_t(c)].end());
            f.failures += failures[size_t(c)];
        }
        std::sort(all.begin(), all.end());
        if (all.empty())
            continue;
        f.perSecond = double(all.size()) / took;
        f.p50 = all[all.size() / 2];
        f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
        f.worst = all.back();
    }
    return out;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-34s %8.0f req/s   p50 %7.1f ms   p99 %7.1f ms   max %7.1f ms   failed %d\n", what, f.perSecond,
                f.p50, f.p99, f.worst, f.failures);
    {
        std::lock_guard guard(g_failuresMutex);
        for (const std::string &why : g_failures)
            std::printf("  %-34s failed: %s\n", "", why.c_str());
        g_failures.clear();
    }
    std::printf("  %-34s CPU: service %.2f cores, PostgreSQL %.2f cores, this benchmark %.2f cores; load average %.1f\n",
                "", f.serviceCpu / f.seconds, f.postgresCpu / f.seconds, f.benchCpu / f.seconds, f.load);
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

std::string residentMemory(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().toStdString();
    return "unknown";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 5.0;
    const int tracks = argc > 2 ? std::max(10, atoi(argv[2])) : 2000;
    const double pacedSearches = argc > 5 ? std::max(1.0, atof(argv[4])) : 500;
    const double pacedWrites = argc > 5 ? std::max(1.0, atof(argv[5])) : 2000;
    curl_global_init(CURL_GLOBAL_ALL);

    QTemporaryDir scratch;
    const QString data = argc > 3 ? QString::fromLocal8Bit(argv[3]) : scratch.path() + "/data";
    const QString database = qEnvironmentVariable("TW_BENCH_DATABASE");
    const int processes = database.isEmpty() ? 1 : std::max(1, qEnvironmentVariableIntValue("TW_BENCH_PROCESSES"));
    QStringList storeArgs{"--data", data};
    if (!database.isEmpty())
        storeArgs << "--database" << database;
    const QString searchCache = qEnvironmentVariable("TW_BENCH_SEARCH_CACHE");
    g_plainClients = qEnvironmentVariableIntValue("TW_BENCH_PLAIN") == 1;
    QStringList serviceArgs{"--request-timeout", "600"};  // the drips stay for the whole run
    if (!searchCache.isEmpty())
        serviceArgs << "--search-cache" << searchCache;
    if (database.isEmpty() ? !QFile::exists(data + "/tunewren.db") : tracksIn(database.toStdString()) <= 0) {
        QElapsedTimer took;
        took.start();
        if (QProcess::execute(ServerBinary(), QStringList{"--generate-catalogue", QString::number(tracks)} + storeArgs) != 0) {
            std::fprintf(stderr, "cannot generate the catalogue\n");
            return 1;
        }
        std::printf("generated %d tracks in %.1f s\n", tracks, double(took.elapsed()) / 1000);
    }
    if (database.isEmpty())
        std::printf("database %.0f MB\n", double(QFile(data + "/tunewren.db").size()) / 1e6);

    QElapsedTimer startup;
    startup.start();
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < processes; ++i) {
        servers.push_back(std::make_unique<ServerProcess>(serviceArgs + storeArgs));
        if (!servers.back()->started()) {
            std::fprintf(stderr, "%s\n", qPrintable(servers.back()->failure()));
            return 1;
        }
        g_servicePids.push_back(servers.back()->pid());
    }
    ServerProcess &server = *servers.front();
    std::printf("start-up to serving: %lld ms\n", startup.elapsed());
    const std::string root = server.root().toStdString();
    const std::string script = root + "/TWfiles/";
    // Client c talks to process c % processes, as a proxy in front would spread them.
    std::vector<std::string> scripts;
    for (const auto &s : servers)
        scripts.push_back(s->root().toStdString() + "/TWfiles/");
    std::string cookie;
    {
        Client setup({});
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
        for (int c = 0; c < Clients; ++c)
            author.post(script + "myPlaylist.php",
                        "username=bench&mode=createplaylist&playlist=Client+" + std::to_string(c));
    }

    // Form-encoded once: the queries hold "%", "&" and other letters. Ranked in a seeded random
    // order, so that the popular ones are of every kind, then drawn by rank from a Zipf distribution.
    std::vector<std::string> queries;
    {
        std::vector<std::string> distinct;
        std::unordered_set<std::string> seen;
        for (const std::string &q : twserver::GenerateQueries(2026, DistinctQueries * 10))
            if (distinct.size() < DistinctQueries && seen.insert(q).second)
                distinct.push_back(q);
        std::mt19937_64 random(2026);
        std::shuffle(distinct.begin(), distinct.end(), random);
        CURL *encoder = curl_easy_init();
        for (const std::string &q : distinct) {
            char *escaped = curl_easy_escape(encoder, q.data(), int(q.size()));
            queries.push_back(std::string("search=") + escaped);
            curl_free(escaped);
        }
        curl_easy_cleanup(encoder);
    }
    std::vector<uint32_t> asked(1 << 20);
    {
        std::vector<double> weights;
        for (size_t r = 0; r < queries.size(); ++r)
            weights.push_back(1.0 / double(r + 1));
        std::discrete_distribution<uint32_t> zipf(weights.begin(), weights.end());
        std::mt19937_64 random(2027);
        for (auto &q : asked)
            q = zipf(random);
    }
    std::atomic<size_t> nextQuery{0};
    const auto search = [&](Client &client, int c, int) {
        const size_t q = asked[nextQuery++ % asked.size()];
        const bool ok = client.post(scripts[size_t(c) % scripts.size()] + "search.php", queries[q]);
        ++g_searches;
        g_searchBytes += int64_t(client.received());
        if (client.kept())
            ++g_keptSearches;
        return ok;
    };
    const auto write = [&](Client &client, int c, int n) {
        std::string reply;
        const bool ok = client.post(scripts[size_t(c) % scripts.size()] + "myPlaylist.php",
                                    "username=bench&mode=addtoplaylist&playlist=Client+" + std::to_string(c)
                                        + "&artist=Artist&title=Entry+" + std::to_string(n)
                                        + "&length=00:03:00&size=0&album=Album&genre=Rock&albumart=&URL=http://music.example/"
                                        + std::to_string(n) + ".mp3",
                                    &reply);
        const bool added = reply.rfind("Added to", 0) == 0;
        if (ok && !added)
            noteFailure("myPlaylist.php answered: " + reply.substr(0, 100));
        return ok && added;
    };

    std::printf("tunewren-server, %d tracks, %s, %d process(es), %d clients with keep-alive connections, %.0f s per phase,\n"
                "%zu distinct queries in a Zipf mix, search cache %s MB, replies taken %s:\n",
                tracks, database.isEmpty() ? "SQLite" : "PostgreSQL", processes, Clients, seconds, queries.size(),
                searchCache.isEmpty() ? "default" : qPrintable(searchCache), g_plainClients ? "plain" : "gzip-coded");
    const auto atOnce = [&](const char *when) {
        const auto [searches, writes] = paced(seconds, cookie, pacedSearches, pacedWrites, search, write);
        std::printf("at once%s, %.0f searches and %.0f writes a second asked for:\n", when, pacedSearches, pacedWrites);
        print("search", searches);
        printKeptShare();
        print("playlist writes", writes);
    };
    if (qEnvironmentVariableIntValue("TW_BENCH_PACED_FIRST") == 1)
        atOnce(" on the service as it starts");
    print("search, cold", phase(seconds, cookie, search));
    printKeptShare();
    print("search, warm", phase(seconds, cookie, search));
    printKeptShare();
    std::printf("  service memory after searching: %s\n", residentMemory(server.pid()).c_str());
    print("playlist writes", phase(seconds, cookie, write));
    atOnce("");
    {
        Drips drips(server.port());
        std::printf("with %zu slow connections dripping a byte every 0.5 s:\n", drips.open());
        print("search", phase(seconds, cookie, search));
        printKeptShare();
        print("playlist writes", phase(seconds, cookie, write));
    }
    curl_global_cleanup();
    return 0;
}
