#pragma once
#include "catalogue/Playlists.h"
#include "ui/main/MainWindowAreas.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ServiceQueries;
class TForm5;
class QListWidgetItem;
class QTreeWidget;

// The member's playlists in the main window: the names in Playlist, the songs in listPlayList,
// creating, renaming and deleting, filling playlists by dropping track rows, another member's
// playlists in the User Playlist window, and the artist of the week. The state that belongs to the
// window (the member's name, ArtistOfTheWeek, OtherUser) stays with the window, which lends it.
class PlaylistController : public QObject
{
    Q_OBJECT
public:
    // What the window lends: the member's name, and its ArtistOfTheWeek and OtherUser.
    struct WindowState {
        std::function<QString()> username;
        tw::TArtistOfTheMonth *artistOfTheWeek;
        QString *otherUser;
    };
    // playlistIcon: the picture of a playlist name; window: the parent of the name boxes.
    PlaylistController(const TopBar &top, const LeftColumn &left, const RightArea &lists, ServiceQueries &queries,
                       WindowState state, const QIcon &playlistIcon, QWidget *window, QObject *parent);

    // One request to myPlaylist.php and the handling of its reply (modes: tw::PlaylistMode).
    // `playlist` is the name for modes 1 and 4 (mode 4: the name chosen in the User Playlist window).
    void GetMyPlayList(int mode, const QString &playlist = {});
    // Asks for the artist of the week, keeps it in the window and shows the artist's picture.
    void GetArtistOfTheMonth();

    // The member's playlist whose songs listPlayList shows now; empty when it shows none of them
    // (nothing opened yet, or the artist of the week's playlist).
    QString OpenPlaylist() const { return m_openPlaylist; }

    // Handlers of the controls.
    void PlaylistClick(QListWidgetItem *row);
    void NewPlaylist();          // Image4, "New", tray "Add" > "Playlist"
    void Rename1Click();
    void Delete1Click();
    void Play1Click();
    void Image6Click();
    void AOWImageClick();
    void OtherUserPlaylistClick(const QString &name);  // a name chosen in the User Playlist window

    // Drops: `source` is the widget the drag came from. On Playlist, `target` is the row under the
    // drop (none: nothing is added). On listPlayList, the tracks go to the open playlist.
    void DropOnPlaylist(const QObject *source, const QListWidgetItem *target);
    void DropOnSongs(const QObject *source);

signals:
    // "Play" has loaded a playlist into listPlayList and selected its first row: the row is to be
    // started as on a double-click on listPlayList. The player connects to this.
    void playRequested();

private:
    // The playlist a drop adds to; empty when the drop adds nothing.
    QString dropOnPlaylistTarget(const QObject *source, const QListWidgetItem *target) const;
    QString dropOnSongsTarget(const QObject *source) const;
    // Sends one add request per selected row of a track list, top row first, to `playlist`.
    void addTracks(const QObject *source, const QString &playlist);
    QString askName(const QString &title, const QString &prompt);
    QListWidgetItem *selectedName() const;
    void showArtistPicture(const QString &address);
    TForm5 *userPlaylistWindow() const;

    TopBar m_top;
    LeftColumn m_left;
    RightArea m_lists;
    ServiceQueries &m_queries;
    WindowState m_state;
    QIcon m_playlistIcon;
    QWidget *m_window;
    QString m_openPlaylist;
};
