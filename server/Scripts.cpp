// The scripts under /TWfiles/: plain-text replies, one value per line.
#include "FieldRules.h"
#include "Gzip.h"
#include "Replies.h"
#include "Catalogue.h"
#include "Service.h"

#include <charconv>

#include "HttpServer.h"

namespace twserver {
namespace {

constexpr const char *TextType = "text/plain; charset=utf-8";
// Caps how many tracks a search reply lists. It is also part of the cache key, so replies built
// with another limit are not mixed up.
constexpr int SearchLimit = 500;
constexpr int NewestCount = 25;

// Every reply is marked no-store, so caches along the way keep none of them.
void reply(Response &res, const std::string &body, int status = 200)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, TextType);
}

// A reply whose bytes are shared with the memory of repeated searches.
void reply(Response &res, std::shared_ptr<const std::string> body)
{
    // The body comes as a shared pointer, so a kept reply goes out without its bytes being copied
    // here.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(body), TextType);
}

// Replies that may go out gzip-coded say that they depend on Accept-Encoding.
void replyVarying(Response &res, std::shared_ptr<const std::string> body, bool gzipped)
{
    reply(res, std::move(body));
    // Vary is set on every such reply, plain or gzip, because the same search can be sent either
    // way.
    res.set_header("Vary", "Accept-Encoding");
    if (gzipped)
        res.set_header("Content-Encoding", "gzip");
}

// Whether the reply may go gzip-coded, from all the Accept-Encoding lines of the request.
bool acceptsGzip(const Request &req)
{
    // Several Accept-Encoding lines are joined with commas into one list, as if they were a single
    // combined header. With no such line, AcceptsGzip gets nullopt, so it can tell a missing
    // header from an empty one.
    const size_t lines = req.get_header_value_count("Accept-Encoding");
    if (lines == 0)
        return AcceptsGzip(std::nullopt);
    std::string all = req.get_header_value("Accept-Encoding");
    for (size_t i = 1; i < lines; ++i)
        all += "," + req.get_header_value("Accept-Encoding", i);
    return AcceptsGzip(all);
}

void replyOutcome(Response &res, const Outcome &outcome)
{
    // The outcome's message is the only line; the ok flag is not sent.
    reply(res, LinesReply({outcome.message}));
}

// Changes to a member's data need that member's own session.
std::optional<Member> sessionOf(ServiceContext &ctx, const Request &req, const std::string &named,
                                Response &res)
{
    // Both the named member and the session's member must exist and have the same id. A valid
    // session for someone else is refused like no session at all, with status 403.
    const auto member = ctx.members.find(named);
    const auto signedIn = ctx.members.sessionMember(CookieValue(req, SessionCookie));
    if (member && signedIn && member->id == signedIn->id)
        return member;
    reply(res, LinesReply({"Please sign in as " + OneLine(named) + " first"}), 403);
    return std::nullopt;
}

std::string plural(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The fields of a track as a member sends them (the picture is optional); empty when fine.
std::string checkTrack(const TrackRecord &t)
{
    // Text fields are checked first for size and line breaks, then for presence; the length may be
    // empty, and the picture address is optional.
    for (const std::string *text : {&t.artist, &t.title, &t.length, &t.album, &t.genre})
        if (!IsValidTrackText(*text))
            return "Track fields hold at most 200 characters and no line breaks";
    if (t.artist.empty() || t.title.empty() || t.album.empty() || t.genre.empty())
        return "Artist, title, album and genre are needed";
    if (t.title == "-")
        return "A title cannot be a single hyphen";
    if (!IsWebAddress(t.url))
        return "The track address must be an http or https address";
    if (!t.albumArt.empty() && !IsWebAddress(t.albumArt))
        return "The album art address must be an http or https address";
    return {};
}

// A track's fields as a member sends them; the two scripts name the length differently.
TrackRecord trackFromForm(const FormFields &form, const char *lengthField)
{
    TrackRecord t;
    t.artist = form.get("artist");
    t.title = form.get("title");
    t.length = form.get(lengthField);
    t.album = form.get("album");
    t.genre = form.get("genre");
    t.url = form.get("URL");
    t.albumArt = form.get("albumart");
    return t;
}

// Checks a track a member sends and brings it into the stored form: this service's own
// addresses become paths (so they follow the service if it moves), no picture becomes the
// no-album picture. Returns the reason when the track is refused.
std::string prepareTrack(const ServiceContext &ctx, TrackRecord &t)
{
    // "noAlbum" means no picture. It is cleared before the checks so that it passes as an empty
    // address and later becomes NoAlbumPath.
    if (t.albumArt == "noAlbum")
        t.albumArt.clear();
    const std::string problem = checkTrack(t);
    if (!problem.empty())
        return problem;
    for (std::string *address : {&t.url, &t.albumArt})
        if (address->rfind(ctx.config.publicRoot + "/", 0) == 0)
            address->erase(0, ctx.config.publicRoot.size());
    if (t.albumArt.empty())
        t.albumArt = NoAlbumPath;
    return {};
}

// The reply to a query that can be searched for, written as the tracks are read.
std::string searchReply(ServiceContext &ctx, const std::string &query, const std::string &shown)
{
    SearchReplyWriter page(ctx.config.publicRoot, SearchLimit);
    // found counts every match, even past SearchLimit, while page holds only the first SearchLimit
    // tracks.
    const size_t found = ctx.catalogue.searchInto(query, SearchLimit, page);
    if (found == 0)
        return LinesReply({"No tracks found for " + shown});
    // Past the limit, the summary says so, and the page still lists SearchLimit tracks.
    if (found > size_t(SearchLimit))
        return page.reply("Found more than " + std::to_string(SearchLimit) + " tracks for " + shown
                          + ", showing the first " + std::to_string(SearchLimit));
    return page.reply("Found " + plural(found, "track", "tracks") + " for " + shown);
}

void search(ServiceContext &ctx, const Request &req, const FormFields &form, Response &res)
{
    const std::string query = form.get("search");
    const std::string &root = ctx.config.publicRoot;
    // /new and /single are commands, not text to search for, and their replies are never kept.
    if (query == "/new") {
        const auto tracks = ctx.catalogue.newest(NewestCount);
        reply(res, SearchReply("The " + plural(tracks.size(), "newest track", "newest tracks"), tracks, root));
        return;
    }
    if (query == "/single") {
        const std::string idText = form.get("id");
        int64_t id = 0;
        // The id must be the whole field as a decimal number; "12x", an empty field or an overflow
        // skip the lookup and give the "No track" reply.
        const auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        const auto track = (ec == std::errc() && end == idText.data() + idText.size()) ? ctx.catalogue.byId(id)
                                                                                       : std::nullopt;
        if (!track)
            reply(res, LinesReply({"No track with the id " + OneLine(idText)}));
        else
            reply(res, SearchReply("Track " + idText + ": " + track->artist + " - " + track->title, {*track}, root));
        return;
    }
    const std::string shown = "\"" + OneLine(query) + "\"";
    // A query that is empty or holds only spaces and tabs is refused before any search.
    if (query.find_first_not_of(" \t") == std::string::npos) {
        reply(res, LinesReply({"Type something to search for"}));
        return;
    }
    if (const std::string problem = Catalogue::searchProblem(query); !problem.empty()) {
        reply(res, LinesReply({problem}));
        return;
    }
    // Read before searching: a track added meanwhile makes this reply miss from then on.
    const std::optional<uint64_t> generation = ctx.catalogue.generation();
    // The key joins the limit and the query text; the generation is passed to find separately, so
    // the key itself does not carry it.
    const std::string key = std::to_string(SearchLimit) + " " + query;
    const bool gzip = acceptsGzip(req);
    // Replies are kept gzip-coded: several times as many fit in the same memory, and most
    // clients take them as they are.
    if (generation)
        if (auto kept = ctx.searchAnswers.find(key, *generation)) {
            std::optional<std::string> plain;
            // A client without gzip gets the kept reply inflated, using the size stated in the
            // gzip data. If that size cannot be read or inflating fails, the code falls through
            // and searches again.
            if (!gzip)
                if (const auto size = GzipStatedSize(*kept))
                    plain = GzipInflated(*kept, *size);
            if (gzip || plain) {
                replyVarying(res, gzip ? std::move(kept) : std::make_shared<const std::string>(std::move(*plain)), gzip);
                res.set_header("X-Cache", "hit");  // how benchmarks count what was kept
                return;
            }
        }
    auto body = std::make_shared<const std::string>(searchReply(ctx, query, shown));
    // With no generation, or with keeping switched off, the plain body goes out with no Vary
    // header and nothing is kept.
    if (!generation || !ctx.searchAnswers.enabled()) {
        reply(res, std::move(body));
        return;
    }
    auto packed = std::make_shared<const std::string>(GzipCompressed(*body));
    // The compressed form is kept even when this client gets the plain body.
    ctx.searchAnswers.keep(key, *generation, packed);
    replyVarying(res, gzip ? std::move(packed) : std::move(body), gzip);
}

void myPlaylist(ServiceContext &ctx, const Request &req, const FormFields &form, Response &res)
{
    const std::string mode = form.get("mode");
    const std::string user = form.get("username");
    const std::string playlist = form.get("playlist");
    // Reading playlist names and songs needs no session: anyone may read any member's playlists.
    if (mode == "getplaylists") {
        reply(res, LinesReply(ctx.playlists.names(user)));
        return;
    }
    if (mode == "getsongs") {
        reply(res, SongsReply(ctx.playlists.songs(user, playlist), ctx.config.publicRoot));
        return;
    }
    // An unknown mode gets status 400 before any session check.
    if (mode != "createplaylist" && mode != "renameplaylist" && mode != "removeplaylist" && mode != "addtoplaylist") {
        reply(res, LinesReply({"Unknown mode " + OneLine(mode)}), 400);
        return;
    }
    const auto member = sessionOf(ctx, req, user, res);
    if (!member)
        return;
    if (mode == "createplaylist") {
        replyOutcome(res, ctx.playlists.create(*member, playlist));
    } else if (mode == "renameplaylist") {
        replyOutcome(res, ctx.playlists.rename(*member, playlist, form.get("newname")));
    } else if (mode == "removeplaylist") {
        replyOutcome(res, ctx.playlists.remove(*member, playlist));
    } else {
        // This script names the length field "length"; addnewsong uses "time".
        TrackRecord entry = trackFromForm(form, "length");
        const std::string problem = prepareTrack(ctx, entry);
        if (!problem.empty()) {
            reply(res, LinesReply({problem}));
            return;
        }
        replyOutcome(res, ctx.playlists.add(*member, playlist, entry));
    }
}

void addNewSong(ServiceContext &ctx, const Request &req, const FormFields &form, Response &res)
{
    const auto member = sessionOf(ctx, req, form.get("author"), res);
    if (!member)
        return;
    TrackRecord t = trackFromForm(form, "time");
    const std::string problem = prepareTrack(ctx, t);
    if (!problem.empty()) {
        reply(res, LinesReply({problem}));
        return;
    }
    // The reply is two lines: the confirmation and the new track's id.
    const int64_t id = ctx.catalogue.add(t, member->id);
    reply(res, LinesReply({"Track added", std::to_string(id)}));
}

void artistOfTheWeek(ServiceContext &ctx, Response &res)
{
    const auto artist = ctx.store.setting("aotw.member");
    if (!artist) {
        // With no artist set, the body is empty, not even a newline.
        reply(res, "");
        return;
    }
    // Three lines: the member, the playlist (empty when unset) and the picture, NoAlbumPath when
    // unset, made absolute.
    reply(res, LinesReply({*artist, ctx.store.setting("aotw.playlist").value_or(""),
                           AbsoluteAddress(ctx.config.publicRoot, ctx.store.setting("aotw.picture").value_or(NoAlbumPath))}));
}

} // namespace

void InstallScripts(HttpServer &server, ServiceContext &ctx)
{
    // The version goes out as stored, without LinesReply adding a newline.
    auto version = [&ctx](const Request &, Response &res) { reply(res, ctx.config.clientVersion); };
    server.Get("/TWfiles/update.php", version);
    server.Post("/TWfiles/update.php", version);

    server.Post("/TWfiles/login.php", [&ctx](const Request &req, Response &res) {
        const FormFields form(req.body);
        const std::string name = form.get("username");
        // A deferred request is a run after a wait, so the throttle is not asked again.
        if (!req.deferred) {
            // Guesses wait their turn without holding a worker; the reply says no more than before.
            const auto wait = ctx.loginThrottle.admit(name, req.remoteAddress);
            // No wait at all means an outright refusal; the reply is the same as for a wrong
            // password.
            if (!wait) {
                reply(res, LinesReply({"Login failed"}));
                return;
            }
            if (*wait > Clock::duration::zero()) {
                // A positive wait schedules the handler again for that time and returns with no
                // body; on the next run req.deferred is set.
                res.runAgainAt = Clock::now() + *wait;
                return;
            }
        }
        const auto member = ctx.members.checkPassword(name, form.get("password"));
        if (!member) {
            // Failures and successes both go back to the throttle, by name and by address.
            ctx.loginThrottle.failed(name, req.remoteAddress);
            reply(res, LinesReply({"Login failed"}));
            return;
        }
        ctx.loginThrottle.succeeded(name, req.remoteAddress);
        const std::string token = ctx.members.openSession(*member);
        // The cookie lasts as long as a session, Members::SessionSeconds, and is HttpOnly and
        // SameSite=Strict.
        res.set_header("Set-Cookie", std::string(SessionCookie) + "=" + token
                                         + "; Path=/; HttpOnly; SameSite=Strict; Max-Age="
                                         + std::to_string(Members::SessionSeconds));
        reply(res, LinesReply({"Login ok", member->name}));
    });

    server.Post("/TWfiles/logout.php", [&ctx](const Request &req, Response &res) {
        // The cookie is cleared with Max-Age=0 whether or not a session was ended.
        const bool ended = ctx.members.closeSession(CookieValue(req, SessionCookie));
        res.set_header("Set-Cookie", std::string(SessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
        reply(res, LinesReply({ended ? "Logout ok" : "Not signed in"}));
    });

    server.Post("/TWfiles/search.php", [&ctx](const Request &req, Response &res) {
        search(ctx, req, FormFields(req.body), res);
    });
    server.Post("/TWfiles/myPlaylist.php", [&ctx](const Request &req, Response &res) {
        myPlaylist(ctx, req, FormFields(req.body), res);
    });
    server.Post("/TWfiles/addnewsong.php", [&ctx](const Request &req, Response &res) {
        addNewSong(ctx, req, FormFields(req.body), res);
    });
    // The artist of the week answers GET and POST alike.
    auto aotw = [&ctx](const Request &, Response &res) { artistOfTheWeek(ctx, res); };
    server.Post("/TWfiles/ArtistofTheWeek.php", aotw);
    server.Get("/TWfiles/ArtistofTheWeek.php", aotw);
}

} // namespace twserver
