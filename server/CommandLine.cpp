/*
 * Turns the service's argument list into a CommandLine by starting from the struct's defaults plus
 * the data folder DefaultDataDir picks from the environment, then walking the arguments once from
 * left to right. Each option that takes a value consumes the next argument, checks its form and
 * throws std::invalid_argument with a message meant for the terminal when it is wrong; an option
 * given twice keeps its last value. Checks that tie two options together run only after the walk.
 * UsageText is the help text describing these options.
 */
#include "CommandLine.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace twserver {

std::filesystem::path DefaultDataDir()
{
    // An empty variable counts as unset, so XDG_DATA_HOME="" falls through to HOME instead of
    // yielding the relative path "tunewren-server".
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "tunewren-server";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/tunewren-server";
    // With neither variable usable, the folder is relative to the working directory the process
    // was started in.
    return "tunewren-server-data";
}

std::string UsageText()
{
    return "Usage: tunewren-server [OPTION]...\n"
           "The Tunewren community service: catalogue, members and playlists over HTTP.\n"
           "\n"
           "  --listen HOST:PORT       address to serve on (default 127.0.0.1:8642; port 0 takes a free one)\n"
           "  --data DIR               data folder: database, media and pictures\n"
           "                           (default $XDG_DATA_HOME/tunewren-server)\n"
           "  --database ADDRESS       a PostgreSQL database (postgresql://USER@HOST/NAME) that several\n"
           "                           service processes share, in place of the SQLite file in the\n"
           "                           data folder; keep its password in a ~/.pgpass or passfile\n"
           "  --read-database ADDRESS  a streaming replica of --database that takes the catalogue's reads\n"
           "  --public-root URL        scheme and host that track and picture addresses start with\n"
           "                           (default http://HOST:PORT)\n"
           "  --client-version TEXT    the client version update.php answers (default 1.0.7)\n"
           "  --seed-demo              make the demo catalogue at first start: tracks, covers, the demo\n"
           "                           member with two playlists, an artist of the week; the demo\n"
           "                           member's password is read from standard input (one line) and\n"
           "                           set at every start that gives one\n"
           "  --demo-member NAME       name of the demo member (default demo)\n"
           "  --add-member NAME        create a member, password from standard input, and exit\n"
           "  --set-password NAME      set a member's password from standard input, and exit\n"
           "  --per-address N          connections one address may hold open (default 256; behind a\n"
           "                           reverse proxy every connection comes from the proxy's address)\n"
           "  --request-timeout SEC    time a client has to send a whole request (default 20)\n"
           "  --trusted-proxy ADDRESS  the reverse proxy in front: requests from it name the client\n"
           "                           in X-Real-IP\n"
           "  --search-cache MB        memory for the replies of repeated searches (default 128; 0 turns\n"
           "                           it off); SQLite only: on PostgreSQL other processes change the\n"
           "                           catalogue too, so nothing is kept\n"
           "  --generate-catalogue N   add N generated tracks (seeded, for benchmarks) and exit\n"
           "  --seed N                 seed of --generate-catalogue (default 1)\n"
           "  --quiet                  do not log requests on standard error\n"
           "  --version                print the version and exit\n"
           "  --help                   print this help and exit\n"
           "\n"
           "Once listening it prints \"tunewren-server: serving http://HOST:PORT\" on standard output.\n";
}

namespace {

// Accepts only text that is wholly a decimal number from 1 to 1000000: "12x", "-3", " 5", "0" and
// "2000000" all throw, the last through either the range test or from_chars reporting overflow.
unsigned positiveNumber(const std::string &option, const std::string &text)
{
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end test catches trailing text: "12x" parses as 12 but stops at "x", so it is refused.
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > 1000000)
        throw std::invalid_argument(option + ": " + text + " is no positive number");
    return n;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &args)
{
    CommandLine cl;
    cl.dataDir = DefaultDataDir();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Advances i past the value so the loop does not treat it as an option of its own; throws
        // when the option is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--listen") {
            const std::string v = value();
            // Splitting at the last colon lets a bracketed IPv6 host through: "[::1]:8642" gives
            // host "[::1]" and port "8642". A colon at position 0, as in ":8642", means no host
            // and is refused.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0)
                throw std::invalid_argument("--listen takes HOST:PORT, for example 127.0.0.1:8642");
            cl.host = v.substr(0, colon);
            // Strips the brackets, so "[::1]" becomes "::1"; the size test leaves a bare "[]" as
            // it is.
            if (cl.host.size() > 2 && cl.host.front() == '[' && cl.host.back() == ']')
                cl.host = cl.host.substr(1, cl.host.size() - 2);
            const std::string port = v.substr(colon + 1);
            size_t used = 0;
            int n = -1;
            // stoi throws on text with no leading number or a value outside int; the empty catch
            // leaves n at -1 so the check below refuses it with the port message.
            try {
                n = std::stoi(port, &used);
            } catch (const std::exception &) {
            }
            // used != size refuses trailing text such as "80x"; port 0 passes, which lets the
            // system pick a free port.
            if (port.empty() || used != port.size() || n < 0 || n > 65535)
                throw std::invalid_argument("--listen: " + port + " is no port number");
            cl.port = n;
        } else if (a == "--data") {
            cl.dataDir = value();
        } else if (a == "--database" || a == "--read-database") {
            const std::string address = value();
            // rfind with position 0 only tests the prefix; both scheme spellings pass and nothing
            // after the scheme is checked.
            if (address.rfind("postgresql://", 0) != 0 && address.rfind("postgres://", 0) != 0)
                throw std::invalid_argument(a + " takes a postgresql:// address");
            (a == "--database" ? cl.database : cl.readDatabase) = address;
        } else if (a == "--public-root") {
            cl.publicRoot = value();
            while (!cl.publicRoot.empty() && cl.publicRoot.back() == '/')
                cl.publicRoot.pop_back();
            if (cl.publicRoot.rfind("http://", 0) != 0 && cl.publicRoot.rfind("https://", 0) != 0)
                throw std::invalid_argument("--public-root must start with http:// or https://");
        } else if (a == "--client-version") {
            cl.clientVersion = value();
        } else if (a == "--seed-demo") {
            cl.seedDemo = true;
        } else if (a == "--demo-member") {
            cl.demoMember = value();
        } else if (a == "--add-member") {
            cl.addMember = value();
        } else if (a == "--set-password") {
            cl.setPassword = value();
        } else if (a == "--per-address") {
            cl.connectionsPerAddress = positiveNumber(a, value());
        } else if (a == "--request-timeout") {
            cl.requestSeconds = positiveNumber(a, value());
        } else if (a == "--trusted-proxy") {
            cl.trustedProxy = value();
        } else if (a == "--search-cache") {
            const std::string text = value();
            // Only the exact text "0" turns the cache off; "00" reaches positiveNumber, parses as
            // 0 and is refused.
            cl.searchCacheMegabytes = text == "0" ? 0 : positiveNumber(a, text);
        } else if (a == "--generate-catalogue") {
            // Although generateTracks is 64-bit, positiveNumber caps it at 1000000; the same bound
            // makes --seed range from 1 to 1000000.
            cl.generateTracks = positiveNumber(a, value());
        } else if (a == "--seed") {
            cl.seed = positiveNumber(a, value());
        } else if (a == "--quiet") {
            cl.quiet = true;
        } else if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else {
            // Any other argument, a bare word without dashes included, is refused rather than
            // ignored.
            throw std::invalid_argument("unknown option " + a);
        }
    }
    // Checked after the loop so the two options may come in either order.
    if (!cl.readDatabase.empty() && cl.database.empty())
        throw std::invalid_argument("--read-database needs --database");
    return cl;
}

} // namespace twserver
