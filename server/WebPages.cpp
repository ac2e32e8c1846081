// The web site around the scripts: the home page (with the account form), the ?page= pages and
// the album-cover search the client's add-track window reads.
#include "FieldRules.h"
#include "Replies.h"
#include "Service.h"

#include "HttpServer.h"

namespace twserver {
namespace {

constexpr const char *HtmlType = "text/html; charset=utf-8";

std::string escapeHtml(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string layout(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(title)
           + " - Tunewren</title>\n"
             "<style>body{font-family:Verdana,sans-serif;background:#2d2d2d;color:#cdcdcd;margin:2em auto;max-width:42em}"
             "a{color:#8fc1ff}input{margin:.2em 0}label{display:inline-block;width:10em}"
             ".error{color:#ff9b8f}.ok{color:#a6e3a1}</style></head>\n<body>\n"
             "<h1><a href=\"/\">Tunewren</a></h1>\n"
           + body
           + "\n<p><a href=\"/?page=help\">Help</a> | <a href=\"/?page=download\">Download</a> | "
             "<a href=\"/?page=disclaimer\">Disclaimer</a> | <a href=\"/?page=reportbug\">Report a bug</a></p>\n"
             "</body></html>\n";
}

std::string accountForm(const std::string &name = {})
{
    return "<h2>Create a new account</h2>\n"
           "<form method=\"post\" action=\"/register\">\n"
           "<p><label for=\"username\">User name</label> <input id=\"username\" name=\"username\" maxlength=\"32\" value=\""
           + escapeHtml(name)
           + "\" required></p>\n"
             "<p><label for=\"password\">Password</label> <input id=\"password\" name=\"password\" type=\"password\" "
             "required></p>\n"
             "<p><label for=\"password2\">Password again</label> <input id=\"password2\" name=\"password2\" "
             "type=\"password\" required></p>\n"
             "<p><input type=\"submit\" value=\"Create account\"></p>\n</form>\n"
             "<p>A user name has 2 to 32 letters, digits, spaces, dots, hyphens or underscores; a password at least "
           + std::to_string(MinPasswordLength) + " characters.</p>\n";
}

std::string homePage(ServiceContext &ctx)
{
    return layout("Home", "<p>A music community: search the catalogue, keep playlists and share tracks with the "
                          "Tunewren client. The catalogue holds "
                              + std::to_string(ctx.catalogue.count()) + " tracks.</p>\n" + accountForm());
}

std::string namedPage(ServiceContext &ctx, const std::string &page)
{
    if (page == "download")
        return layout("Download",
                      "<h2>Download</h2>\n<p>The latest Tunewren client is version " + escapeHtml(ctx.config.clientVersion)
                          + ". Build it from its source tree with <code>scripts/demo</code> or "
                            "<code>cmake -S . -B build -G Ninja &amp;&amp; cmake --build build</code>.</p>");
    if (page == "recovery")
        return layout("Password recovery",
                      "<h2>Forgot your password?</h2>\n<p>This service sends no mail. Ask the person who runs it to "
                      "set a new password with <code>tunewren-server --set-password NAME</code>; the new password is "
                      "read from standard input.</p>");
    if (page == "disclaimer")
        return layout("Disclaimer",
                      "<h2>Disclaimer</h2>\n<p>Tracks are added by members and point to files on the web. Members "
                      "answer for the tracks they add. The demo tracks were made by this service itself.</p>");
    if (page == "help")
        return layout("Help",
                      "<h2>Help</h2>\n<ul><li>Sign in with your user name and password.</li>"
                      "<li>Type at least two characters into the search box and press Enter.</li>"
                      "<li>Double-click a track to play it; drag tracks onto a playlist name to keep them.</li>"
                      "<li>Add a track of your own from the address of its MP3 file.</li></ul>");
    if (page == "reportbug")
        return layout("Report a bug",
                      "<h2>Report a bug</h2>\n<p>Write down what you did, what you expected and what happened, "
                      "with the client's version, and hand it to the people who run this service.</p>");
    return {};
}

void registerAccount(ServiceContext &ctx, const Request &req, Response &res)
{
    const FormFields form(req.body);
    const std::string name = form.get("username");
    std::string problem;
    if (form.get("password") != form.get("password2")) {
        problem = "The two passwords differ";
    } else {
        const Outcome created = ctx.members.create(name, form.get("password"));
        if (created.ok) {
            res.set_content(layout("Welcome", "<p class=\"ok\">The account " + escapeHtml(name)
                                                  + " is ready. Sign in with it in the Tunewren client.</p>"),
                            HtmlType);
            return;
        }
        problem = created.message;
    }
    res.status = 400;
    res.set_content(layout("Create a new account",
                           "<p class=\"error\">" + escapeHtml(problem) + "</p>\n" + accountForm(name)),
                    HtmlType);
}

// The page shape the client takes apart by position: the start marker and one line break, then
// the picture tag at the 21st character of the item, then an address that ends in ".jpg".
std::string coverItem(const std::string &picture, const std::string &alt)
{
    return "<!-- RESULT ITEM START -->\n"
           "<div class=\"cover\"> <img src=\""
           + picture + "\" alt=\"" + escapeHtml(alt)
           + "\" width=\"300\" height=\"300\"></div>\n"
             "<!-- RESULT ITEM END -->\n";
}

// Only addresses that need no escaping in the attribute can be read back unchanged.
bool isPlainJpegAddress(const std::string &address)
{
    if (address.size() < 5 || address.compare(address.size() - 4, 4, ".jpg") != 0)
        return false;
    if (address.find(".jpg") != address.size() - 4)
        return false;
    for (unsigned char c : address)
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&')
            return false;
    return true;
}

void coverSearch(ServiceContext &ctx, const Request &req, Response &res)
{
    const std::string artist = req.get_param_value("artist");
    const std::string album = req.get_param_value("album");
    std::string items;
    int found = 0;
    if (!artist.empty() || !album.empty()) {
        for (const auto &cover : ctx.catalogue.covers(artist, album, 20)) {
            const std::string address = AbsoluteAddress(ctx.config.publicRoot, cover.picture);
            if (!isPlainJpegAddress(address))
                continue;
            items += coverItem(address, cover.artist + " - " + cover.album);
            ++found;
        }
    }
    const std::string heading = "<h2>Covers for " + escapeHtml(artist) + (album.empty() ? "" : " - " + escapeHtml(album))
                                + "</h2>\n";
    res.set_header("Cache-Control", "no-store");
    res.set_content(layout("Cover search", heading
                                               + (found ? items : std::string("<p>No covers found.</p>\n"))
                                               + "<form method=\"get\" action=\"/covers/\"><input type=\"hidden\" "
                                                 "name=\"adv\" value=\"\"><input name=\"artist\" value=\""
                                               + escapeHtml(artist) + "\"> <input name=\"album\" value=\""
                                               + escapeHtml(album) + "\"> <input type=\"submit\" value=\"Search\"></form>"),
                    HtmlType);
}

} // namespace

void InstallWebPages(HttpServer &server, ServiceContext &ctx)
{
    server.Get("/", [&ctx](const Request &req, Response &res) {
        if (!req.has_param("page")) {
            res.set_content(homePage(ctx), HtmlType);
            return;
        }
        const std::string page = namedPage(ctx, req.get_param_value("page"));
        if (page.empty()) {
            res.status = 404;
            res.set_content(layout("Not found", "<p>There is no such page.</p>"), HtmlType);
            return;
        }
        res.set_content(page, HtmlType);
    });
    server.Post("/register", [&ctx](const Request &req, Response &res) {
        registerAccount(ctx, req, res);
    });
    // Also under "/covers//covers/": a cover-search root that already ends in "/covers/" gets
    // the path appended once more.
    server.Get(R"(/covers(/+covers)*/*)", [&ctx](const Request &req, Response &res) {
        coverSearch(ctx, req, res);
    });
}

} // namespace twserver
