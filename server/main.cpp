// tunewren-server: the reference community service of the Tunewren client.
#include "CommandLine.h"
#include "FieldRules.h"
#include "Schema.h"
#include "Service.h"
#include "demo/DemoCatalogue.h"

#include <csignal>
#include <iostream>
#include <thread>

#include <termios.h>
#include <unistd.h>

#include <httplib.h>

using namespace twserver;

namespace {

constexpr const char *ServerVersion = "1.0.7";

// One line from standard input; with a terminal, asked for without echo.
std::optional<std::string> readPassword(const std::string &prompt)
{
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
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << std::endl;
    }
    if (!got && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int memberCommand(ServiceContext &ctx, const std::string &name, bool create)
{
    const auto password = readPassword("Password for " + name + ": ");
    if (!password) {
        std::cerr << "tunewren-server: no password on standard input" << std::endl;
        return 1;
    }
    const Outcome outcome = create ? ctx.members.create(name, *password) : ctx.members.setPassword(name, *password);
    std::cerr << "tunewren-server: " << (outcome.ok ? (create ? "member " + name + " created" : outcome.message)
                                                     : outcome.message)
              << std::endl;
    return outcome.ok ? 0 : 1;
}

const char *statusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
    }
}

std::string publicRootFor(const CommandLine &cl, int port)
{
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

int serve(const CommandLine &cl, Database &db)
{
    // Signals go to one waiting thread that stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server.set_payload_max_length(64 * 1024);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_max_count(20);
    const int port = cl.port == 0 ? server.bind_to_any_port(cl.host) : (server.bind_to_port(cl.host, cl.port) ? cl.port : -1);
    if (port <= 0) {
        std::cerr << "tunewren-server: cannot listen on " << cl.host << ":" << cl.port << std::endl;
        return 1;
    }

    ServiceContext ctx({cl.dataDir, publicRootFor(cl, port), cl.clientVersion}, db);
    EnsureServicePictures(ctx);
    if (cl.seedDemo) {
        DemoSettings demo;
        demo.memberName = cl.demoMember;
        if (!ctx.members.find(cl.demoMember) || !isatty(STDIN_FILENO))
            demo.memberPassword = readPassword("Password for the demo member " + cl.demoMember + ": ");
        SeedDemoCatalogue(ctx, demo);
    }

    InstallScripts(server, ctx);
    InstallFiles(server, ctx);
    InstallWebPages(server, ctx);
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // A 416 carries no body: the server would cut the request's range out of it.
        if (res.body.empty() && !res.content_provider_ && res.status != 416)
            res.set_content(std::to_string(res.status) + " " + statusText(res.status) + "\n", "text/plain; charset=utf-8");
    });
    server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            std::cerr << "tunewren-server: " << req.method << " " << req.path << ": " << e.what() << std::endl;
        } catch (...) {
        }
        res.status = 500;
        res.set_content("The service failed to answer this request\n", "text/plain; charset=utf-8");
    });
    if (!cl.quiet)
        server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
            // Paths only: bodies carry passwords.
            std::cerr << req.method << " " << req.path << " " << res.status << "\n";
        });

    std::thread signalWaiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });

    std::cout << "tunewren-server: serving " << ctx.config.publicRoot << " from " << cl.dataDir.string() << std::endl;
    const bool ok = server.listen_after_bind();
    // Whatever ended the loop, let the waiter go.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    std::cerr << "tunewren-server: stopped" << std::endl;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine cl;
    try {
        cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument &e) {
        std::cerr << "tunewren-server: " << e.what() << "\n\n" << UsageText();
        return 2;
    }
    if (cl.help) {
        std::cout << UsageText();
        return 0;
    }
    if (cl.version) {
        std::cout << "tunewren-server " << ServerVersion << std::endl;
        return 0;
    }
    try {
        // A folder of our own making holds password hashes: only its owner may look in.
        if (std::filesystem::create_directories(cl.dataDir))
            std::filesystem::permissions(cl.dataDir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        Database db((cl.dataDir / "tunewren.db").string());
        CreateSchema(db);
        if (cl.addMember || cl.setPassword) {
            ServiceContext ctx({cl.dataDir, "", cl.clientVersion}, db);
            return memberCommand(ctx, cl.addMember ? *cl.addMember : *cl.setPassword, bool(cl.addMember));
        }
        return serve(cl, db);
    } catch (const std::exception &e) {
        std::cerr << "tunewren-server: " << e.what() << std::endl;
        return 1;
    }
}
