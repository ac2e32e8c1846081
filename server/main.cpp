// tunewren-server: the reference community service of the Tunewren client.
#include "CatalogueGenerator.h"
#include "CommandLine.h"
#include "FieldRules.h"
#include "HttpServer.h"
#include "PgStore.h"
#include "Schema.h"
#include "SearchIndex.h"
#include "Service.h"
#include "SqliteStore.h"
#include "demo/DemoCatalogue.h"

#include <csignal>
#include <cstring>
#include <tuple>
#include <iostream>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace twserver;

namespace {

// Printed by --version.
constexpr const char *ServerVersion = "1.0.7";

// One line from standard input; with a terminal, asked for without echo.
std::optional<std::string> readPassword(const std::string &prompt)
{
    // The prompt goes to standard error, and echo is turned off only when standard input is a
    // terminal. Piped input is read as it is.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (terminal) {
        // The saved terminal settings are restored before anything else, so echo comes back.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << std::endl;
    }
    // Gives nullopt only at end of input with nothing read. An empty line is returned as an empty
    // password, and a last line without a newline still counts.
    if (!got && line.empty())
        return std::nullopt;
    // Drops the carriage return of a CRLF line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Indexes the tracks of a database from before the search index; an interrupted run goes on
// where it stopped at the next start.
void BuildSearchIndex(Database &db)
{
    // Returns at once if the index is already complete.
    if (SearchIndex::ready(db))
        return;
    std::cerr << "tunewren-server: building the search index (once; safe to interrupt)" << std::endl;
    SearchIndex::build(db, [](int64_t done, int64_t total) {
        std::cerr << "tunewren-server: search index: " << done << " of " << total << " tracks" << std::endl;
    });
    std::cerr << "tunewren-server: search index ready" << std::endl;
}

int memberCommand(ServiceContext &ctx, const std::string &name, bool create)
{
    const auto password = readPassword("Password for " + name + ": ");
    if (!password) {
        std::cerr << "tunewren-server: no password on standard input" << std::endl;
        return 1;
    }
    // Creates a new member, or sets the password of an existing one, with the same password input.
    const Outcome outcome = create ? ctx.members.create(name, *password) : ctx.members.setPassword(name, *password);
    std::cerr << "tunewren-server: " << (outcome.ok ? (create ? "member " + name + " created" : outcome.message)
                                                     : outcome.message)
              << std::endl;
    // The process exit code is 0 on success and 1 on failure.
    return outcome.ok ? 0 : 1;
}

std::string publicRootFor(const CommandLine &cl, int port)
{
    // An explicit --public-root is used as it is.
    if (!cl.publicRoot.empty())
        return cl.publicRoot;
    std::string host = cl.host;
    if (host == "0.0.0.0" || host == "::") {
        std::cerr << "tunewren-server: listening on every address; addresses in replies name 127.0.0.1 "
                     "(give --public-root for other machines)"
                  << std::endl;
        host = "127.0.0.1";
    }
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port);
}

// The Host header that requests for the public root carry, bare and with its port spelled out.
std::pair<std::string, std::string> hostOf(const std::string &publicRoot)
{
    // The authority runs from after the scheme to the first slash, or to the end.
    const size_t start = publicRoot.find("://") + 3;
    const std::string authority = publicRoot.substr(start, publicRoot.find('/', start) - start);
    const size_t colon = authority.rfind(':'), bracket = authority.rfind(']');
    // A colon after the last ']' is a port, so both forms are the authority as it stands. A colon
    // inside brackets belongs to an IPv6 address.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
        return {authority, authority};
    // With no port given, the second form adds the default port: 443 for https, 80 otherwise.
    return {authority, authority + (publicRoot.rfind("https://", 0) == 0 ? ":443" : ":80")};
}

int serve(const CommandLine &cl, Store &store)
{
    // Stop signals are blocked before any thread starts, so only the sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is inherited by every thread created after this call.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writes to a closed connection then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    HttpLimits limits;
    limits.connectionsPerAddress = cl.connectionsPerAddress;
    limits.requestSeconds = cl.requestSeconds;
    limits.trustedProxy = cl.trustedProxy;
    // Hosts are required only when a public root is given.
    if (!cl.publicRoot.empty())
        std::tie(limits.requiredHost, limits.requiredHostWithPort) = hostOf(cl.publicRoot);
    HttpServer server(limits);
    // Binds before the service context is built, because the public root is made from the port
    // that bind returns.
    const int port = server.bind(cl.host, cl.port);
    if (port <= 0) {
        std::cerr << "tunewren-server: cannot listen on " << cl.host << ":" << cl.port << std::endl;
        return 1;
    }

    // The cache size in megabytes is shifted by 20 into bytes. Example: 64 gives 67108864.
    ServiceContext ctx({cl.dataDir, publicRootFor(cl, port), cl.clientVersion, size_t(cl.searchCacheMegabytes) << 20},
                       store);
    EnsureServicePictures(ctx);
    if (cl.seedDemo) {
        DemoSettings demo;
        demo.memberName = cl.demoMember;
        // The password is asked for when the demo member does not exist yet, or when standard
        // input is not a terminal. Otherwise it is left unset.
        if (!ctx.members.find(cl.demoMember) || !isatty(STDIN_FILENO))
            demo.memberPassword = readPassword("Password for the demo member " + cl.demoMember + ": ");
        SeedDemoCatalogue(ctx, demo);
    }

    // Routes are installed before start(), so they are in place before requests are served.
    InstallScripts(server, ctx);
    InstallFiles(server, ctx);
    InstallWebPages(server, ctx);
    if (!cl.quiet)
        server.setLogger([](const Request &req, const Response &res) {
            // Paths only: bodies carry passwords. Control bytes would forge log lines.
            const std::string line = req.method + " " + EscapedForLog(req.path) + " " + std::to_string(res.status) + "\n";
            std::cerr.write(line.data(), std::streamsize(line.size()));  // one write: workers log at once
        });

    if (!server.start()) {
        std::cerr << "tunewren-server: cannot start serving" << std::endl;
        return 1;
    }
    std::cout << "tunewren-server: serving " << ctx.config.publicRoot << " from " << cl.dataDir.string();
    if (!cl.database.empty())
        std::cout << " and " << MaskedAddress(cl.database);
    if (!cl.publicRoot.empty())  // the public root does not say where to reach this process
        std::cout << ", listening on " << (cl.host.find(':') != std::string::npos ? "[" + cl.host + "]" : cl.host) << ":"
                  << port;
    std::cout << std::endl;
    int signal = 0;
    // Blocks until SIGINT or SIGTERM, which can only arrive here because of the mask set above.
    sigwait(&stopSignals, &signal);
    server.stop();
    std::cerr << "tunewren-server: stopped" << std::endl;
    return 0;
}

void progress(int64_t done, int64_t total)
{
    std::cerr << "tunewren-server: generated " << done << " of " << total << " tracks" << std::endl;
}

// Generated tracks in batches of their own transactions, each many rows to a statement.
void generateInto(PgStore &store, const CommandLine &cl)
{
    // firstAdded is the running count given with the first record of the current batch, and it is
    // passed on with the batch.
    std::vector<TrackRecord> batch;
    int64_t firstAdded = 0;
    GenerateTracks(cl.generateTracks, cl.seed, [&](const TrackRecord &t, int64_t n, int64_t added) {
        if (batch.empty())
            firstAdded = added;
        batch.push_back(t);
        // Writes every 5000 tracks and at the last track, so no partial batch is left over.
        if (batch.size() == 5000 || n + 1 == cl.generateTracks) {
            store.addTracks(batch, firstAdded);
            batch.clear();
        }
        if ((n + 1) % 50000 == 0 || n + 1 == cl.generateTracks)
            progress(n + 1, cl.generateTracks);
    });
    // Refreshes PostgreSQL's statistics for the table after the bulk load.
    store.primary().acquire()->run("ANALYZE tracks");
}

int run(const CommandLine &cl, std::unique_ptr<Store> store)
{
    if (cl.generateTracks > 0) {
        // Only a PostgreSQL store reaches here with tracks to generate: main handles generation
        // itself for SQLite and returns before calling run.
        generateInto(static_cast<PgStore &>(*store), cl);
        return 0;
    }
    if (cl.addMember || cl.setPassword) {
        // Member commands serve nothing, so the public root is left empty.
        ServiceContext ctx({cl.dataDir, "", cl.clientVersion}, *store);
        return memberCommand(ctx, cl.addMember ? *cl.addMember : *cl.setPassword, bool(cl.addMember));
    }
    return serve(cl, *store);
}

// The database addresses may hold a password: it leaves the process's command line, which
// every local user can read.
void hidePasswords(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string masked = MaskedAddress(argv[i]);
        // Overwrites in place only when the masked text is different and no longer. The bytes
        // after it are left as zeros.
        if (masked != argv[i] && masked.size() <= std::strlen(argv[i])) {
            std::memset(argv[i], 0, std::strlen(argv[i]));
            std::memcpy(argv[i], masked.data(), masked.size());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine cl;
    try {
        // Any std::invalid_argument from parsing ends the process with code 2 and prints the usage
        // text.
        cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument &e) {
        std::cerr << "tunewren-server: " << e.what() << "\n\n" << UsageText();
        return 2;
    }
    // Done after parsing, since cl already holds its own copies of the arguments.
    hidePasswords(argc, argv);
    if (cl.help) {
        std::cout << UsageText();
        return 0;
    }
    if (cl.version) {
        std::cout << "tunewren-server " << ServerVersion << std::endl;
        return 0;
    }
    try {
        // The folder holds password hashes and session digests: only its owner may look in,
        // whoever made it and whatever made the files in it.
        umask(077);
        std::filesystem::create_directories(cl.dataDir);
        // Set explicitly because create_directories leaves an existing folder's mode as it was.
        // Example: a folder that already exists still ends up as owner-only.
        std::filesystem::permissions(cl.dataDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        if (!cl.database.empty())
            return run(cl, std::make_unique<PgStore>(cl.database, cl.readDatabase));
        const std::filesystem::path database = cl.dataDir / "tunewren.db";
        Database db(database.string());
        CreateSchema(db);
        BuildSearchIndex(db);
        // Covers SQLite's side files as well. Those that do not exist report into the error_code
        // instead of throwing.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code missing;
            std::filesystem::permissions(database.string() + suffix,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, missing);
        }
        if (cl.generateTracks > 0) {
            // Generation in SQLite runs after the schema and index are set up, then exits without
            // serving.
            GenerateCatalogue(db, cl.generateTracks, cl.seed, progress);
            return 0;
        }
        return run(cl, std::make_unique<SqliteStore>(db));
    } catch (const std::exception &e) {
        std::cerr << "tunewren-server: " << e.what() << std::endl;
        return 1;
    }
}
