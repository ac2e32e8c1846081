#pragma once
#include "ui/widgets/TrackLists.h"

#include <QObject>

// The state of the play queues, each part with this one owner: the ActiveList (what playing,
// next, previous and downloads act on), the PlayingRow, and the shuffle and repeat switches.
// The Player and the controllers read it here and change it through these calls; every change is
// signalled.
class PlayQueue : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    TrackListView *ActiveList() const { return m_activeList; }
    // Follows its row when the list re-sorts; none once the row or its list is gone.
    const RowRef &PlayingRow() const { return m_playingRow; }
    bool ShuffleMode() const { return m_shuffle; }
    bool RepeatMode() const { return m_repeat; }

    void SetActiveList(TrackListView *list);
    void SetPlayingRow(QTreeWidgetItem *row);
    void ClearPlayingRow() { SetPlayingRow(nullptr); }
    void SetShuffleMode(bool on);
    void SetRepeatMode(bool on);

signals:
    void activeListChanged(TrackListView *list);
    void playingRowChanged();
    void shuffleModeChanged(bool on);
    void repeatModeChanged(bool on);

private:
    TrackListView *m_activeList = nullptr;
    RowRef m_playingRow;
    bool m_shuffle = false;
    bool m_repeat = false;
};
