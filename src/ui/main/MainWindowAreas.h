#pragma once
// The controls of the main window by area, as its layout builds them: what a controller receives
// in place of the whole window. TForm1 hands them out (TForm1::bottomBar() and so on).

class ImageBox;
class LevelBar;
class TrackListView;
class QLabel;
class QSlider;
class QTimer;
class QWidget;

// The bottom bar: transport buttons, seek, buffering and volume bars, clock and status line,
// shuffle and repeat, with the hidden holders of the pictures its buttons take turns showing, and
// the timers of the running text and of the next track.
struct BottomBar {
    ImageBox *Previous, *PlayPause, *Next;
    LevelBar *vol, *postime;
    QSlider *PosDone;
    QLabel *time, *Status;
    ImageBox *shuffle, *repet;
    ImageBox *playoff, *PlayOver, *Stop_Off, *Stop_Over, *Next_on, *next_off, *Prev_on, *Prev_Off;
    ImageBox *shuffON, *shuffOff, *repeatOn, *repeatOff;
    QTimer *Timer1, *timernext;
};

// The left column's player part: the album-art panel with its picture and the now-playing line.
struct LeftColumn {
    QWidget *panAlbum;
    ImageBox *albumart;
    ImageBox *noalbum;  // the holder of the no-album picture
    QLabel *nowplay;
};

// The right area: the two track lists.
struct RightArea {
    TrackListView *listres, *listPlayList;
};
