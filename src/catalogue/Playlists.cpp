/*
 * Builds the form fields of each playlist request and reads the service's playlist and
 * artist-of-the-week replies. Each Fields function returns a fresh list keyed as the service reads
 * it. NamesToAdd, ReadArtistOfTheWeek and the text helpers turn reply lines into what the widgets
 * show.
 */
#include "catalogue/Playlists.h"

#include <QSet>

namespace tw {

FormFields PlaylistNamesFields(const QString &user)
{
    // The names request still sends a playlist field, fixed to "none".
    return {{"username", user}, {"mode", QStringLiteral("getplaylists")}, {"playlist", QStringLiteral("none")}};
}

FormFields PlaylistSongsFields(const QString &user, const QString &playlist)
{
    return {{"username", user}, {"mode", QStringLiteral("getsongs")}, {"playlist", playlist}};
}

FormFields CreatePlaylistFields(const QString &user, const QString &name)
{
    return {{"username", user}, {"mode", QStringLiteral("createplaylist")}, {"playlist", name}};
}

FormFields RenamePlaylistFields(const QString &user, const QString &oldName, const QString &newName)
{
    return {{"username", user},
            {"mode", QStringLiteral("renameplaylist")},
            {"playlist", oldName},
            {"newname", newName}};
}

FormFields RemovePlaylistFields(const QString &user, const QString &name)
{
    return {{"username", user}, {"mode", QStringLiteral("removeplaylist")}, {"playlist", name}};
}

FormFields AddToPlaylistFields(const QString &user, const QString &playlist, const QStringList &cells,
                               const T_track &track)
{
    // cells.value gives an empty string for a missing column, so a short row still builds all
    // eleven fields. The size is always sent as "0".
    return {{"username", user},
            {"mode", QStringLiteral("addtoplaylist")},
            {"playlist", playlist},
            {"artist", cells.value(ColArtist)},
            {"title", cells.value(ColTitle)},
            {"length", cells.value(ColLength)},
            {"size", QStringLiteral("0")},
            {"album", cells.value(ColAlbum)},
            {"genre", cells.value(ColGenre)},
            {"albumart", track.AlbumArt},
            {"URL", track.Url}};
}

QStringList NamesToAdd(const QStringList &listed, const QStringList &replyLines)
{
    // The set holds the case-folded captions already listed and the lines added so far, so a line
    // repeated in another case is added once. For example, listed "Rock" with reply "rock",
    // "Jazz", "JAZZ" gives only "Jazz".
    QSet<QString> seen;
    for (const QString &name : listed)
        seen.insert(name.toCaseFolded());
    QStringList added;
    for (const QString &line : replyLines) {
        const QString key = line.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        added << line;
    }
    return added;
}

std::optional<TArtistOfTheMonth> ReadArtistOfTheWeek(const QStringList &replyLines)
{
    if (replyLines.isEmpty())
        return std::nullopt;
    TArtistOfTheMonth artist;
    // value() gives empty strings for missing lines, so a one-line reply yields an artist name
    // with an empty playlist and picture.
    artist.ArtistName = replyLines.value(0);
    artist.PlaylistName = replyLines.value(1);
    artist.PictureUrl = replyLines.value(2);
    return artist;
}

QString ArtistOfTheWeekLine(const TArtistOfTheMonth &artist)
{
    return QStringLiteral("Our artist of the week is ") + artist.ArtistName + QStringLiteral(" with the playlist ")
        + artist.PlaylistName + QStringLiteral(" enjoy.");
}

QString PlaylistErrorText(const QString &serviceRoot)
{
    return QStringLiteral("Something went wrong during adding new songs to playlist..\r\n"
                          "If this keep happening, please send a bugreport at ")
        + serviceRoot;
}

} // namespace tw
