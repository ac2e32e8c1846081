#pragma once
#include "service/FormBody.h"
#include "service/TrackRecords.h"

#include <QString>
#include <QStringList>

#include <optional>

// The member's playlists on the service: the requests to myPlaylist.php and ArtistofTheWeek.php
// and the reading of their replies, kept apart from the widgets.
namespace tw {

inline constexpr const char *PlaylistScript = "myPlaylist.php";
inline constexpr const char *ArtistOfTheWeekScript = "ArtistofTheWeek.php";
inline constexpr const char *ArtistOfTheWeekPicture = "artistoftheweek.jpg";

// The modes of GetMyPlayList.
enum PlaylistMode {
    MyPlaylistNames = 0,     // the member's names into Playlist
    MyPlaylistSongs = 1,     // one of the member's playlists into listPlayList
    ArtistOfWeekSongs = 2,   // the artist of the week's playlist into listPlayList
    OtherUserNames = 3,      // another member's names into the User Playlist window
    OtherUserSongs = 4,      // one of another member's playlists into listres
};

// The service's artist of the week; all empty until the first reply.
struct TArtistOfTheMonth {
    QString PictureUrl;
    QString PlaylistName;
    QString ArtistName;   // the artist's user name on the service
};

// Fields of each request, in the order the service reads them.
FormFields PlaylistNamesFields(const QString &user);
FormFields PlaylistSongsFields(const QString &user, const QString &playlist);
FormFields CreatePlaylistFields(const QString &user, const QString &name);
FormFields RenamePlaylistFields(const QString &user, const QString &oldName, const QString &newName);
FormFields RemovePlaylistFields(const QString &user, const QString &name);
// cells: the five cells of a track row in column order; track: the row's entry.
FormFields AddToPlaylistFields(const QString &user, const QString &playlist, const QStringList &cells,
                               const T_track &track);

// The lines of a names reply that a list holding `listed` gains, in reply order: a line is added
// unless a caption equal to it without regard to case is already there (or was added before it).
QStringList NamesToAdd(const QStringList &listed, const QStringList &replyLines);

// Lines 0, 1 and 2: artist, playlist, picture address (a missing line is empty). No lines: nothing.
std::optional<TArtistOfTheMonth> ReadArtistOfTheWeek(const QStringList &replyLines);

// The result label after the artist of the week's playlist has been loaded.
QString ArtistOfTheWeekLine(const TArtistOfTheMonth &artist);

// The balloon text when the tracks of a drop could not be sent.
QString PlaylistErrorText(const QString &serviceRoot);

} // namespace tw
