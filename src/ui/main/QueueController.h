#pragma once
#include "ui/main/MainWindowAreas.h"

#include <QObject>

class Player;
class PlayQueue;
class QTreeWidgetItem;
namespace tw {
class AlbumArtLoader;
struct TrackArt;
}

// The play queues: the two track lists, the Next and Previous buttons, the next-track timer and
// the shuffle and repeat switches. Each asks the Player (or the PlayQueue, for the switches); a
// started row comes back as the now-playing line, the list's mark and the album art.
class QueueController : public QObject
{
    Q_OBJECT
public:
    QueueController(Player &player, const BottomBar &bar, const LeftColumn &left, const RightArea &lists,
                    QObject *parent);

    // Shows the row's album art once it is loaded, unless another row starts first. A failure
    // leaves albumart's picture and, with reportFailure, says so in the status line.
    void ShowTrackArt(QTreeWidgetItem *row, bool reportFailure);

    void NextClick();
    void PreviousClick();
    void timernextTimer();
    void shuffleClick();
    void repetClick();

private:
    void showStarted(QTreeWidgetItem *row, bool chosen);
    void redrawActiveList();
    void showSwitch(ImageBox *button, const ImageBox *picture);
    void showLoadedArt(const tw::TrackArt &art);

    Player &m_player;
    PlayQueue &m_queue;
    BottomBar m_bar;
    LeftColumn m_left;
    RightArea m_lists;
    tw::AlbumArtLoader *m_art;
    bool m_reportArtFailure = false;
};
