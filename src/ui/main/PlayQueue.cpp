/*
 * Each setter stores the new value and signals it; the active-list and switch setters stay silent
 * when the value is unchanged, while SetPlayingRow signals on every call, even a repeated clear.
 */
#include "ui/main/PlayQueue.h"

void PlayQueue::SetActiveList(TrackListView *list)
{
    if (list == m_activeList)
        return;
    m_activeList = list;
    emit activeListChanged(list);
}

void PlayQueue::SetPlayingRow(QTreeWidgetItem *row)
{
    if (row)
        m_playingRow.Set(row);
    else
        m_playingRow.Clear();
    emit playingRowChanged();
}

void PlayQueue::SetShuffleMode(bool on)
{
    if (on == m_shuffle)
        return;
    m_shuffle = on;
    emit shuffleModeChanged(on);
}

void PlayQueue::SetRepeatMode(bool on)
{
    if (on == m_repeat)
        return;
    m_repeat = on;
    emit repeatModeChanged(on);
}
