#pragma once
#include "catalogue/Playlists.h"
#include "catalogue/RecentSearches.h"
#include "service/FormBody.h"
#include "service/PostClient.h"
#include "service/TrackRecords.h"
#include "ui/main/ServiceQueries.h"
#include "ui/widgets/TrackLists.h"

#include <QIcon>
#include <QStringList>
#include <QWidget>

#include <array>

class ImageBox;
class LevelBar;
class LinkLabel;
class NoticeLabel;
class PlaylistController;
class Player;
class PlayerController;
class PlayQueue;
class QueueController;
class TransportController;
class PlaylistView;
class SearchController;
class SectionHeader;
class TrackListView;
class TrayFallback;
class TrayIcon;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QSlider;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The main window. Its controls are built by BuildMainWindowLayout (MainWindowLayout.cpp) and
// reachable here under their own names; the search box's behaviour lives in SearchController.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The hand-off from a second start; answers 2006.
    qint32 ReceiveHandOff(const QByteArray &data, quint32 cbData);

    // The signed-in member: empty until sign-in, written once.
    void setUsername(const QString &name) { m_username = name; }
    QString getUsername() const { return m_username; }

    // Posts to a service script through this window's client (ServiceQueries::SendPostData).
    QStringList SendPostData(const QString &script, const tw::FormFields &fields, bool *ok = nullptr);
    ServiceQueries &Queries() { return m_queries; }

    // The member's playlists (modes: tw::PlaylistMode) and the artist of the week; PlaylistController.
    void GetMyPlayList(int mode, const QString &playlist = {});
    void GetArtistOfTheMonth();

    // Posts a search request (search.php) and shows its reply.
    void GetSearch(const tw::FormFields &fields);
    // The reply half of GetSearch: holds the reply, shows its summary, rebuilds the results.
    void ShowSearchReply(const QStringList &lines);
    // Rebuilds listres and ResultTracks from the held search reply.
    void AddResults();
    // Fills a track list (listPlayList or listres) and the table behind it from a songs reply,
    // replacing what they held.
    void AddSongs(const QStringList &lines, TrackListView *target);
    // Gives both track lists the header's section widths.
    void FixCollumheaders();
    // Column `section` of both track lists takes the section's new width.
    void FollowHeaderSection(int section, int width);

    // Writes RecentSearches to AppFolder + "recentSearchs.txt"; false with the system's reason.
    bool SaveRecentSearches(QString *error = nullptr) const;
    static QString RecentSearchesPath();

    qint32 ResultCount() const { return ResultTracks.Count(); }
    qint32 PlaylistCount() const { return PlaylistTracks.Count(); }

    // Of two controls sharing one place, makes this one the one seen.
    static void BringToFront(QWidget *control);
    // Puts a control beneath the others of its place, where it is not seen.
    static void SendToBack(QWidget *control);

    // ---- Controls ----
    // Top bar
    QWidget *PanTop = nullptr;
    ImageBox *searchP = nullptr;         // background strip, 2500 x 55
    QLineEdit *search = nullptr;
    ImageBox *Btn_Add = nullptr;         // add a new track
    ImageBox *btn_Download = nullptr;    // download the selected row
    ImageBox *Image5 = nullptr;          // newest tracks
    ImageBox *Image6 = nullptr;          // another member's playlists
    ImageBox *btn_Menu = nullptr;        // the tray menu, where the desktop shows no tray
    QLabel *labresults = nullptr;
    LinkLabel *LabTryWeb = nullptr;
    // Bottom bar
    QWidget *BOttom = nullptr;
    ImageBox *Img_Control = nullptr;     // the bar's tiled background
    ImageBox *Previous = nullptr;
    ImageBox *PlayPause = nullptr;
    ImageBox *Next = nullptr;
    ImageBox *Image2 = nullptr;          // volume area
    LevelBar *vol = nullptr;
    LevelBar *postime = nullptr;
    QSlider *PosDone = nullptr;          // buffering progress, hidden at start
    QLabel *time = nullptr;
    NoticeLabel *Status = nullptr;
    ImageBox *shuffle = nullptr;
    ImageBox *repet = nullptr;
    // Left column
    QWidget *Panel2 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QWidget *Panel1 = nullptr;
    ImageBox *Image8 = nullptr;
    QWidget *Panel5 = nullptr;
    QWidget *PanCovers = nullptr;
    QWidget *panAlbum = nullptr;
    ImageBox *Image1 = nullptr;
    ImageBox *albumart = nullptr;
    QWidget *panAOW = nullptr;
    ImageBox *Image7 = nullptr;
    ImageBox *AOWImage = nullptr;
    QWidget *Panel4 = nullptr;
    QLabel *Label1 = nullptr;
    ImageBox *Image3 = nullptr;
    ImageBox *Image4 = nullptr;          // create a playlist
    PlaylistView *Playlist = nullptr;
    QWidget *Panel6 = nullptr;
    QLabel *Label4 = nullptr;
    NoticeLabel *nowplay = nullptr;
    // Right area
    QWidget *Panel3 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    SectionHeader *Headeer = nullptr;
    TrackListView *listPlayList = nullptr;
    TrackListView *listres = nullptr;
    // Picture holders, never seen
    ImageBox *playoff = nullptr, *PlayOver = nullptr, *Stop_Off = nullptr, *Stop_Over = nullptr;
    ImageBox *Next_on = nullptr, *next_off = nullptr, *Prev_on = nullptr, *Prev_Off = nullptr;
    ImageBox *shuffON = nullptr, *shuffOff = nullptr, *repeatOn = nullptr, *repeatOff = nullptr;
    ImageBox *h_bg = nullptr, *noalbum = nullptr;
    // Suggestions, floating over the top bar and the left column
    QWidget *ScrollSuggestions = nullptr;
    QTreeWidget *ListSug = nullptr;
    // 0: now-playing mark, 1: a playlist, 2: a green plus
    std::array<QIcon, 3> ImageList1;
    // Menus
    QMenu *SonglistPopup = nullptr;
    QAction *Download1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Play1 = nullptr, *New1 = nullptr, *Rename1 = nullptr, *Delete1 = nullptr;
    // The tray icon TRay and its menu PopupMenu1; trayMenu holds the menu items and their signals.
    TrayIcon *trayMenu = nullptr;
    QSystemTrayIcon *TRay = nullptr;
    QMenu *PopupMenu1 = nullptr;
    TrayFallback *trayFallback = nullptr;  // PopupMenu1 from the top bar while there is no tray
    // Timers: Timer1 180 ms, timernext 2000 ms one-shot, Timer2 5000 ms. Created stopped; whoever
    // connects a timer's tick starts it.
    QTimer *Timer1 = nullptr;
    QTimer *timernext = nullptr;
    QTimer *Timer2 = nullptr;

    // ---- State ----
    tw::TrackTable ResultTracks;         // behind listres
    tw::TrackTable PlaylistTracks;       // behind listPlayList
    QStringList SearchReply;             // lines of the latest search reply
    tw::RecentSearches RecentSearches;
    SearchController *searchController = nullptr;  // the search box, suggestions, NEWS and the web link
    tw::TArtistOfTheMonth ArtistOfTheWeek;
    QString OtherUser;                   // last name typed into "Get User Playlist"
    PlaylistController *playlistController = nullptr;  // playlists, the User Playlist window, artist of the week
    // Playback: the state of the play queues (ActiveList, PlayingRow, shuffle, repeat), the owner
    // of the play commands and of Playing, what the window shows of the engine's notices, the play
    // queues' and the transport's controls. Made and connected by ConnectMainWindow.
    PlayQueue *playQueue = nullptr;
    Player *player = nullptr;
    PlayerController *playerView = nullptr;
    QueueController *queue = nullptr;
    TransportController *transport = nullptr;
    // Ends the running player worker without waiting for it (exit).
    void StopPlayer();

private:
    ServiceQueries m_queries{this};
    QString m_username;
};
