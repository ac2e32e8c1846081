#pragma once
#include "playback/PlayerOptions.h"
#include "ui/main/MainWindowAreas.h"
#include "ui/main/PlayQueue.h"

#include <QObject>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
namespace tw {
class AlbumArtLoader;
struct TrackArt;
}

namespace tw {
class PlayerEngine;
}

// The play queues: the two track lists. Starts a row, chooses the next and the previous one under
// the shuffle and repeat switches, shows the album art, and answers the ways of playing a row.
class QueueController : public QObject
{
    Q_OBJECT
public:
    using Options = std::function<tw::PlayerOptions()>;
    QueueController(PlayQueue &queue, tw::PlayerEngine &engine, Options options, const BottomBar &bar,
                    const LeftColumn &left, const RightArea &lists, QObject *parent);

    // Makes the row (of listres or listPlayList) the PlayingRow and starts it.
    void StartRow(QTreeWidgetItem *row);
    void StartRow(QTreeWidgetItem *row, const RowStart &options);
    // Shows the row's album art once it is loaded, unless another row starts first. A failure
    // leaves albumart's picture and, with reportFailure, says so in the status line.
    void ShowTrackArt(QTreeWidgetItem *row, bool reportFailure);
    void playNext();
    void playPrevious();

    // Ways to play.
    void ListDoubleClick(TrackListView *list);
    void NextClick();
    void PreviousClick();
    void timernextTimer();
    void shuffleClick();
    void repetClick();

    // The first selected row of a list in the order shown; none when nothing is selected.
    static QTreeWidgetItem *SelectedRow(const QTreeWidget *list);

signals:
    // Space on a list, or a double-click on a row: the play/pause action without a button.
    void playPauseRequested();

private:
    void redrawActiveList();
    void showSwitch(ImageBox *button, const ImageBox *picture);
    void showLoadedArt(const tw::TrackArt &art);

    PlayQueue &m_queue;
    tw::PlayerEngine &m_engine;
    Options m_options;
    BottomBar m_bar;
    LeftColumn m_left;
    RightArea m_lists;
    tw::AlbumArtLoader *m_art;
    bool m_reportArtFailure = false;
};
