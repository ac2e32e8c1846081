// The web site around the scripts: the home page (with the account form), the ?page= pages, the
// public search and track pages with their links for the client, and the album-cover search the
// client's add-track window reads.
#include "FieldRules.h"
#include "Replies.h"
#include "Service.h"

#include "HttpServer.h"

namespace twserver {
namespace {

constexpr const char *HtmlType = "text/html; charset=utf-8";

// Replaces the five characters that are special in HTML, so the text can go into element content
// or into an attribute quoted with either mark. For example, a"b<c becomes a&quot;b&lt;c. Other
// bytes, including UTF-8 sequences, pass through unchanged.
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
    // Only the title is escaped here. The body goes in as it is, so each caller escapes the values
    // it places into the body.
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
    // The name is escaped because it is the visitor's own input, sent back after a failed
    // registration. The maxlength of 32 matches the rule stated under the form.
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

// Links that a browser hands to the running client (twrn: is registered by its desktop entry).
std::string playLink(int64_t id)
{
    // The id is a number, so it needs no escaping.
    return "<a class=\"play\" href=\"twrn:song:" + std::to_string(id) + "\">Play in Tunewren</a>";
}

bool isWebAddress(const std::string &address)
{
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0)
        return false;
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F)
            return false;
    // 2000 matches the maxlength of the address field in addForm.
    return address.size() <= 2000;
}

std::string searchForm(const std::string &query = {})
{
    // The 200-character maxlength matches the cut tracksPage applies to the query.
    return "<form method=\"get\" action=\"/tracks\"><input name=\"q\" maxlength=\"200\" value=\"" + escapeHtml(query)
           + "\" placeholder=\"artist, title, album or genre\"> <input type=\"submit\" value=\"Search\"></form>\n";
}

std::string addForm(const std::string &address = {})
{
    return "<form method=\"get\" action=\"/add\"><input name=\"address\" maxlength=\"2000\" size=\"40\" value=\""
           + escapeHtml(address) + "\" placeholder=\"http://.../track.mp3\"> <input type=\"submit\" "
           "value=\"Make an add link\"></form>\n";
}

std::string trackLine(const TrackRecord &t)
{
    // Every catalogue text is escaped. Only the numeric id goes into the link unescaped.
    return "<li><a href=\"/track?id=" + std::to_string(t.id) + "\">" + escapeHtml(t.artist) + " - " + escapeHtml(t.title)
           + "</a> (" + escapeHtml(t.length) + ", " + escapeHtml(t.album) + ") " + playLink(t.id) + "</li>\n";
}

std::string homePage(ServiceContext &ctx)
{
    // count() is asked on every request for the home page.
    return layout("Home", "<p>A music community: search the catalogue, keep playlists and share tracks with the "
                          "Tunewren client. The catalogue holds "
                              + std::to_string(ctx.catalogue.count()) + " tracks.</p>\n" + searchForm()
                              + "<p>A <em>Play in Tunewren</em> link beside a track opens it in the running "
                                "client; an <em>Add to the catalogue</em> link starts adding an MP3 file from "
                                "its address. They work once the client is installed (its menu entry takes "
                                "<code>twrn:</code> links).</p>\n"
                              + addForm() + accountForm());
}

void tracksPage(ServiceContext &ctx, const Request &req, Response &res)
{
    const std::string query = req.get_param_value("q");
    std::string body = "<h2>Search the catalogue</h2>\n" + searchForm(query);
    // An empty query shows only the form and runs no search.
    if (!query.empty()) {
        constexpr int Shown = 50;
        // search can return Shown + 1 rows so a caller can tell there were more. The loop below
        // stops at Shown.
        const auto tracks = ctx.catalogue.search(query.substr(0, 200), Shown);
        std::string items;
        for (size_t i = 0; i < tracks.size() && i < size_t(Shown); ++i)
            items += trackLine(tracks[i]);
        body += items.empty() ? "<p>No tracks found.</p>\n" : "<ul>\n" + items + "</ul>\n";
    }
    res.set_content(layout("Search", body), HtmlType);
}

void trackPage(ServiceContext &ctx, const Request &req, Response &res)
{
    const std::string id = req.get_param_value("id");
    std::optional<TrackRecord> track;
    // Digits only, and at most 18 of them, so stoll can't overflow: 999999999999999999 is below
    // the int64 maximum of 9223372036854775807. Anything else, like "12a" or an empty id, is never
    // looked up and leads to the 404.
    if (!id.empty() && id.size() < 19 && id.find_first_not_of("0123456789") == std::string::npos)
        track = ctx.catalogue.byId(std::stoll(id));
    if (!track) {
        res.status = 404;
        res.set_content(layout("Not found", "<p>There is no such track.</p>"), HtmlType);
        return;
    }
    res.set_content(layout(track->artist + " - " + track->title,
                           "<h2>" + escapeHtml(track->title) + "</h2>\n<p>" + escapeHtml(track->artist) + ", "
                               + escapeHtml(track->album) + " (" + escapeHtml(track->genre) + ", "
                               + escapeHtml(track->length) + ")</p>\n<p>" + playLink(track->id) + "</p>"),
                    HtmlType);
}

void addPage(const Request &req, Response &res)
{
    const std::string address = req.get_param_value("address");
    std::string body = "<h2>Add to the catalogue</h2>\n" + addForm(address);
    // The whole "twrn:URL:" link is escaped as a unit, because it goes into an attribute.
    if (isWebAddress(address))
        body += "<p><a class=\"add\" href=\"" + escapeHtml("twrn:URL:" + address)
                + "\">Add to the catalogue</a> with Tunewren: " + escapeHtml(address) + "</p>\n";
    else if (!address.empty()) {
        res.status = 400;
        body += "<p class=\"error\">An MP3 address starts with http:// or https:// and has no spaces.</p>\n";
    }
    res.set_content(layout("Add to the catalogue", body), HtmlType);
}

std::string namedPage(ServiceContext &ctx, const std::string &page)
{
    // The page names are compared exactly. An unknown name gives an empty string, which the "/"
    // handler turns into a 404.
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
    // When the two passwords differ, no account is attempted. The passwords themselves are never
    // written back into the page.
    if (form.get("password") != form.get("password2")) {
        problem = "The two passwords differ";
    } else {
        // The outcome's message is shown to the visitor, escaped, when the account can't be made.
        const Outcome created = ctx.members.create(name, form.get("password"));
        if (created.ok) {
            res.set_content(layout("Welcome", "<p class=\"ok\">The account " + escapeHtml(name)
                                                  + " is ready. Sign in with it in the Tunewren client.</p>"),
                            HtmlType);
            return;
        }
        problem = created.message;
    }
    // Every failure answers 400 with the form refilled with the name that was tried.
    res.status = 400;
    res.set_content(layout("Create a new account",
                           "<p class=\"error\">" + escapeHtml(problem) + "</p>\n" + accountForm(name)),
                    HtmlType);
}

// The page shape the client takes apart by position: the start marker and one line break, then
// the picture tag at the 21st character of the item, then an address that ends in ".jpg".
std::string coverItem(const std::string &picture, const std::string &alt)
{
    // The picture address goes in unescaped. coverSearch only passes addresses accepted by
    // isPlainJpegAddress, so it can be read back from the attribute exactly as written. The fixed
    // text before it keeps the tag at the position the client expects.
    return "<!-- RESULT ITEM START -->\n"
           "<div class=\"cover\"> <img src=\""
           + picture + "\" alt=\"" + escapeHtml(alt)
           + "\" width=\"300\" height=\"300\"></div>\n"
             "<!-- RESULT ITEM END -->\n";
}

// Only addresses that need no escaping in the attribute can be read back unchanged.
bool isPlainJpegAddress(const std::string &address)
{
    // The address needs at least one character before ".jpg", and ".jpg" must come at the very
    // end.
    if (address.size() < 5 || address.compare(address.size() - 4, 4, ".jpg") != 0)
        return false;
    // ".jpg" may appear only once. For "a.jpg.jpg", the first match is at 1 while the end match is
    // at 5, so it is refused.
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
    // With both fields empty, no search runs and the page shows "No covers found."
    if (!artist.empty() || !album.empty()) {
        // The limit of 20 applies before filtering, so addresses refused below can leave fewer
        // than 20 covers on the page.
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
    // The answer follows whatever the catalogue holds right now, so it is not to be kept by
    // caches.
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
        // Only a missing page parameter shows the home page. "?page=" with an empty value goes to
        // namedPage and comes back as a 404.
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
    server.Get("/tracks", [&ctx](const Request &req, Response &res) { tracksPage(ctx, req, res); });
    server.Get("/track", [&ctx](const Request &req, Response &res) { trackPage(ctx, req, res); });
    // Building an add link needs nothing from the service, so this handler captures nothing.
    server.Get("/add", [](const Request &req, Response &res) { addPage(req, res); });
    server.Post("/register", [&ctx](const Request &req, Response &res) {
        registerAccount(ctx, req, res);
    });
    // Also under "/covers//covers/": a cover-search root that already ends in "/covers/" gets
    // the path appended once more.
    server.Get(R"(/covers(/+covers)*/*)", [&ctx](const Request &req, Response &res) {
        // Every path this pattern matches answers the same, whichever form the client's root
        // produced.
        coverSearch(ctx, req, res);
    });
}

} // namespace twserver
