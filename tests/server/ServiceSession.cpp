/*
 * Wraps each service action in one test call. UseService points clients at a root through an
 * environment variable. Each helper builds the form fields, posts them through a new PostClient,
 * and decodes the reply lines where a reader exists. Most actions go through Post, which follows
 * redirects; sign-in does not follow them.
 */
#include "ServiceSession.h"

namespace tw::test {

// Sets the variable for the whole process, so every later client call goes to this root.
void UseService(const QString &root) { qputenv("TUNEWREN_SERVICE_ROOT", root.toUtf8()); }

bool SignIn(const QString &user, const QString &password)
{
    // Redirects are not followed, so the lines come from the login script's own reply. It succeeds
    // only when the first line is exactly "Login ok".
    PostClient signIn(PostClient::Redirects::DontFollow);
    const auto lines = signIn.post(ScriptUrl("login.php"), {{"username", user}, {"password", password}}).lines();
    return !lines.isEmpty() && lines.first() == QLatin1String("Login ok");
}

PostClient::Reply Post(const QString &script, const FormFields &fields)
{
    PostClient web(PostClient::Redirects::Follow);
    return web.post(ScriptUrl(script), fields);
}

std::vector<ReplyTrack> Search(const QString &query, QString *summary)
{
    // The first line is the summary, and it is empty when there are no lines. ReadSearchReply
    // still gets every line, summary included.
    const QStringList lines = Post("search.php", {{"search", query}}).lines();
    if (summary)
        *summary = lines.value(0);
    return ReadSearchReply(lines);
}

QStringList PlaylistNames(const QString &user)
{
    return Post("myPlaylist.php", {{"username", user}, {"mode", "getplaylists"}, {"playlist", "none"}}).lines();
}

std::vector<ReplyTrack> PlaylistSongs(const QString &user, const QString &playlist)
{
    return ReadSongsReply(
        Post("myPlaylist.php", {{"username", user}, {"mode", "getsongs"}, {"playlist", playlist}}).lines());
}

PostClient::Reply AddToPlaylist(const QString &user, const QString &playlist, const ReplyTrack &row)
{
    // Sends the shown cells of a search or playlist row plus its album art and URL from the track;
    // size is always "0".
    return Post("myPlaylist.php", {{"username", user},
                                   {"mode", "addtoplaylist"},
                                   {"playlist", playlist},
                                   {"artist", row.cells.value(ColArtist)},
                                   {"title", row.cells.value(ColTitle)},
                                   {"length", row.cells.value(ColLength)},
                                   {"size", "0"},
                                   {"album", row.cells.value(ColAlbum)},
                                   {"genre", row.cells.value(ColGenre)},
                                   {"albumart", row.track.AlbumArt},
                                   {"URL", row.track.Url}});
}

PostClient::Reply PlaylistChange(const QString &user, const QString &mode, const QString &playlist,
                                 const QString &newName)
{
    FormFields fields{{"username", user}, {"mode", mode}, {"playlist", playlist}};
    // newname is sent only for renameplaylist; every other mode sends just the three base fields.
    if (mode == QLatin1String("renameplaylist"))
        fields.push_back({"newname", newName});
    return Post("myPlaylist.php", fields);
}

PostClient::Reply AddNewSong(const NewTrack &t, const QString &author)
{
    PostClient addTrackWindow(PostClient::Redirects::Follow);
    return addTrackWindow.post(ScriptUrl("addnewsong.php"), {{"artist", t.artist},
                                                              {"title", t.title},
                                                              {"album", t.album},
                                                              {"genre", t.genre},
                                                              {"time", t.time},
                                                              {"URL", t.url},
                                                              {"albumart", t.albumart},
                                                              {"author", author}});
}

bool Register(const QString &user, const QString &password)
{
    PostClient browser(PostClient::Redirects::Follow);
    // Posts to /register under the root rather than to a script URL, sending the password twice as
    // its confirmation. It succeeds only when the transfer worked and the body contains "is
    // ready".
    const auto reply = browser.post(ServiceRoot() + "/register",
                                    {{"username", user}, {"password", password}, {"password2", password}});
    return reply.ok && reply.body.contains("is ready");
}

} // namespace tw::test
