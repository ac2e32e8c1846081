#pragma once
// The service's state and how its addresses are wired into the HTTP server.
#include "AnswerCache.h"
#include "LoginThrottle.h"
#include "Members.h"
#include "Playlists.h"
#include "Store.h"

#include <filesystem>
#include <optional>
#include <string>

namespace twserver {

class HttpServer;
struct Request;
struct Response;

struct ServiceConfig {
    std::filesystem::path dataDir;
    std::string publicRoot;     // scheme and host the addresses in replies start with
    std::string clientVersion;  // what update.php answers
    size_t searchCacheBytes = 0;  // search replies kept for repeated queries; 0 keeps none
};

struct ServiceContext {
    ServiceConfig config;
    Store &store;
    Members members;
    CatalogueStore &catalogue;
    Playlists playlists;
    LoginThrottle loginThrottle;
    AnswerCache searchAnswers;

    ServiceContext(ServiceConfig c, Store &s)
        : config(std::move(c)), store(s), members(s), catalogue(s.catalogue()), playlists(s),
          loginThrottle(s.throttleCounts()), searchAnswers(config.searchCacheBytes)
    {
    }
    std::filesystem::path imagesDir() const { return config.dataDir / "images"; }
    std::filesystem::path mediaDir() const { return config.dataDir / "media"; }
};

// Name of the cookie that carries the sign-in session.
inline constexpr const char *SessionCookie = "twsession";

// The scripts under /TWfiles/.
void InstallScripts(HttpServer &server, ServiceContext &context);
// /images/ and /media/: files that cannot be named outside their folders, with byte ranges.
void InstallFiles(HttpServer &server, ServiceContext &context);
// The home page with its account form, the ?page= pages and the cover search.
void InstallWebPages(HttpServer &server, ServiceContext &context);

// Form fields of a request body (application/x-www-form-urlencoded); the first of a name wins.
class FormFields
{
public:
    explicit FormFields(const std::string &body);
    std::string get(const std::string &name) const;  // empty when absent
    bool has(const std::string &name) const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

std::string FormDecode(std::string_view text);
// The value of a cookie of the request, empty when absent.
std::string CookieValue(const Request &request, std::string_view name);

} // namespace twserver
