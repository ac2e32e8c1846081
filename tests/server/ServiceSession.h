#pragma once
// The requests of the client, made with its own service layer against a running service.
#include "service/FormBody.h"
#include "service/PostClient.h"
#include "service/Settings.h"
#include "service/TrackReplies.h"

#include <QStringList>

namespace tw::test {

// Sets the client's service root to the running service for the rest of the test.
void UseService(const QString &root);

// login.php through the sign-in window's client; true when the first line is "Login ok".
bool SignIn(const QString &user, const QString &password);

// A POST through the main window's client (redirects followed, cookies shared).
PostClient::Reply Post(const QString &script, const FormFields &fields);

std::vector<ReplyTrack> Search(const QString &query, QString *summary = nullptr);
QStringList PlaylistNames(const QString &user);
std::vector<ReplyTrack> PlaylistSongs(const QString &user, const QString &playlist);

// The add request of a drag onto a playlist name: the row's cells and entry, size "0".
PostClient::Reply AddToPlaylist(const QString &user, const QString &playlist, const ReplyTrack &row);
PostClient::Reply PlaylistChange(const QString &user, const QString &mode, const QString &playlist,
                                 const QString &newName = {});

struct NewTrack {
    QString artist, title, album, genre, time, url, albumart;
};
// addnewsong.php with the eight fields in the add-track window's order.
PostClient::Reply AddNewSong(const NewTrack &track, const QString &author);

// A member made through the home page's account form.
bool Register(const QString &user, const QString &password);

} // namespace tw::test
