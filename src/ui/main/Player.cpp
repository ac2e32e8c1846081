/*
 * Turns play commands into PlayerEngine calls and PlayQueue changes. start is the one path that
 * makes a row the PlayingRow, hands its track's URL, artist and title to the engine, updates the
 * MSN line and emits rowStarted; the chosen commands then set Playing through setPlaying, which
 * emits playingChanged every time. Next and Previous take a QueueState snapshot of the queue and
 * let ChooseNext and ChoosePrevious pick the row. The seek limit follows the engine's rangeChanged
 * signal and bounds every later SeekTo.
 */
#include "ui/main/Player.h"

#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "playback/QueueChoice.h"
#include "playback/TransportRules.h"
#include "service/TrackRecords.h"
#include "ui/main/PlayQueue.h"
#include "ui/widgets/TrackLists.h"

#include <algorithm>
#include <cstdlib>

using namespace tw;

namespace {

// Snapshot for the choosers: with no PlayingRow, playingPosition and playingInActiveList keep
// QueueState's defaults; a PlayingRow in the other list gives its position in that list with
// playingInActiveList false.
QueueState stateOf(const PlayQueue &queue)
{
    QueueState s;
    TrackListView *active = queue.ActiveList();
    s.hasActiveList = active != nullptr;
    s.rows = active ? active->topLevelItemCount() : 0;
    const RowRef &playingRow = queue.PlayingRow();
    if (QTreeWidgetItem *playing = playingRow.Row()) {
        s.playingPosition = playingRow.List()->indexOfTopLevelItem(playing);
        s.playingInActiveList = playingRow.List() == active;
    }
    s.repeat = queue.RepeatMode();
    s.shuffle = queue.ShuffleMode();
    return s;
}

} // namespace

Player::Player(PlayQueue &queue, PlayerEngine &engine, Options options, QObject *parent)
    : QObject(parent), m_queue(queue), m_engine(engine), m_options(std::move(options))
{
    // A negative end mark (no length) leaves nothing to seek into.
    connect(&engine, &PlayerEngine::rangeChanged, this, [this](int endMark) { m_seekEnd = std::max(0, endMark); });
}

audio::StreamHandle Player::PlayerStream() const { return m_engine.PlayerStream(); }

void Player::setPlaying(bool playing, From from)
{
    m_playing = playing;
    emit playingChanged(playing, from);
}

void Player::start(QTreeWidgetItem *row, bool chosen)
{
    // A null row, or one not held by a TrackListView, starts nothing and emits nothing.
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    if (!list)
        return;
    const QString artist = row->text(ColArtist);
    const QString title = row->text(ColTitle);
    // The queue is updated before the engine starts, so listeners of playingRowChanged already see
    // the new row.
    m_queue.SetPlayingRow(row);
    m_engine.StartPlayer(list->TrackOf(row).Url, artist, title);
    // With showInMsn off the first argument is true, the same form Halt's path uses to clear the
    // MSN line.
    SendMsnStatus(!m_options().showInMsn, artist, title, row->text(ColGenre));
    emit rowStarted(row, chosen);
}

void Player::startChosen(QTreeWidgetItem *row, From from)
{
    start(row, true);
    setPlaying(true, from);
}

void Player::StartRow(QTreeWidgetItem *row) { start(row, false); }

void Player::PlayPause(From from)
{
    emit playPauseAsked();
    TrackListView *active = m_queue.ActiveList();
    if (!active)
        return;
    QTreeWidgetItem *selected = active->SelectedRow();
    // Button only starts the selected row when nothing is playing and no PlayingRow exists to
    // resume.
    if (from == From::Button) {
        if (m_playing) {
            Halt();
            SendMsnStatus(true);
        } else if (!m_queue.PlayingRow().IsNone()) {
            Resume();
        } else if (selected) {
            startChosen(selected, from);
        }
        return;
    }
    // With no selection and no PlayingRow both sides are null, so this halts rather than failing.
    if (selected == m_queue.PlayingRow().Row()) {
        Halt();
    } else if (selected) {
        startChosen(selected, from);
    } else {
        m_queue.ClearPlayingRow();
        emit startFailed();
    }
}

void Player::PlayRow(TrackListView *list)
{
    QTreeWidgetItem *selected = list ? list->SelectedRow() : nullptr;
    if (!selected)
        return;
    m_queue.SetActiveList(list);
    start(selected, true);
    setPlaying(true, From::Elsewhere);
}

void Player::Next()
{
    // The chooser gets std::rand and its upper bound so a shuffle pick stays within the active
    // list's rows.
    const QueueChoice choice = ChooseNext(stateOf(m_queue), [] { return std::rand(); }, RAND_MAX);
    switch (choice.kind) {
    case QueueChoice::Nothing:
        break;
    case QueueChoice::PlayingRow:
        StartRow(m_queue.PlayingRow().Row());
        break;
    case QueueChoice::RowAt:
        // RowAt positions index the active list, so the chooser only returns it when one exists.
        StartRow(m_queue.ActiveList()->topLevelItem(choice.position));
        break;
    }
}

void Player::Previous()
{
    // Only a RowAt choice acts; Nothing and a PlayingRow choice leave playback as it is.
    const QueueChoice choice = ChoosePrevious(stateOf(m_queue));
    if (choice.kind == QueueChoice::RowAt)
        StartRow(m_queue.ActiveList()->topLevelItem(choice.position));
}

void Player::Halt()
{
    m_engine.Halt();
    setPlaying(false, From::Elsewhere);
}

void Player::Resume()
{
    m_engine.Resume();
    setPlaying(true, From::Button);
}

int Player::SeekTo(int seconds)
{
    // Example: seconds 300 with m_seekEnd 240 seeks to 240; -5 seeks to 0; the clamped value is
    // what is emitted and returned.
    const int at = std::clamp(seconds, 0, m_seekEnd);
    m_engine.SeekTo(at);
    emit seeked(at);
    return at;
}

void Player::SetVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 100);
    // The 0 .. 100 value is multiplied by VolumeStep and cast to quint16 for the engine.
    m_engine.SetVolume(quint16(m_volume * VolumeStep));
    emit volumeChanged(m_volume);
}

void Player::FollowDeviceVolume()
{
    const int volume = m_engine.Volume();
    // A value outside 0 .. 100 means the device volume was not read, so m_volume and the bar keep
    // their value.
    if (volume < 0 || volume > 100)
        return;  // not read
    m_volume = volume;
    emit volumeChanged(m_volume);
}

void Player::StopPlayer() { m_engine.StopPlayer(); }
