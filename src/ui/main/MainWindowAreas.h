#pragma once
// The controls of the main window by area, as its layout builds them: what a controller receives
// in place of the whole window. The switchboard gathers them from TForm1's controls
// (Switchboard.cpp).

class ImageBox;
class LevelBar;
class LinkLabel;
class NoticeLabel;
class PlaylistView;
class TrackListView;
class QAction;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QSlider;
class QTimer;
class QWidget;

// The top bar: the search box, the newest-tracks and other-member buttons, the reply summary and
// the web-search link, with the suggestions floating over it.
struct TopBar {
    QLineEdit *search;
    ImageBox *Image5, *Image6;
    QLabel *labresults;
    LinkLabel *LabTryWeb;
    QWidget *ScrollSuggestions;
    QTreeWidget *ListSug;
};

// The bottom bar: transport buttons, seek, buffering and volume bars, clock and status line,
// shuffle and repeat, with the hidden holders of the pictures its buttons take turns showing, and
// the timers of the running text and of the next track.
struct BottomBar {
    ImageBox *Previous, *PlayPause, *Next;
    LevelBar *vol, *postime;
    QSlider *PosDone;
    QLabel *time;
    NoticeLabel *Status;
    ImageBox *shuffle, *repet;
    ImageBox *playoff, *PlayOver, *Stop_Off, *Stop_Over, *Next_on, *next_off, *Prev_on, *Prev_Off;
    ImageBox *shuffON, *shuffOff, *repeatOn, *repeatOff;
    QTimer *Timer1, *timernext;
};

// The left column: the album-art panel with its picture, the artist of the week, the member's
// playlist names with their button and popup menu, and the now-playing line.
struct LeftColumn {
    QWidget *panAlbum;
    ImageBox *albumart;
    ImageBox *noalbum;  // the holder of the no-album picture
    NoticeLabel *nowplay;
    ImageBox *AOWImage;
    ImageBox *Image4;   // create a playlist
    PlaylistView *Playlist;
    QAction *Play1, *New1, *Rename1, *Delete1;
};

// The right area: the two track lists.
struct RightArea {
    TrackListView *listres, *listPlayList;
};
