#include "app/MediaControls.h"

#include "app/TForm3.h"
#include "playback/AlbumArtCache.h"
#include "playback/PlayerEngine.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/widgets/TrackLists.h"

#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <limits>
#include <utility>

using namespace tw;

namespace {

constexpr qint64 Second = 1000000;

qint64 secondsToUs(double seconds) { return qint64(seconds * Second); }

} // namespace

MediaControls::MediaControls(Player &player, PlayerEngine &engine, QWidget *window, std::function<void()> exit)
    : QObject(window), m_player(player), m_engine(engine), m_window(window), m_exit(std::move(exit))
{
    // Queued: the bus gets its reply before the window acts (Exit may ask something first).
    const auto on = [this](auto signal, auto action) {
        connect(&m_service, signal, this, [this, action](auto... args) {
            applyPending();  // the seeks and volumes asked before this request go first
            action(args...);
            Sync();
        }, Qt::QueuedConnection);
    };
    // Seeks and volume changes come in bursts from other programs (a held key, a dragged
    // slider, a script): the last one asked wins, applied after those waiting and at most every
    // ApplySpacing, so a burst makes a few seeks and not one each.
    m_applyTimer.setSingleShot(true);
    connect(&m_applyTimer, &QTimer::timeout, this, &MediaControls::applyPending);
    connect(&m_service, &MprisService::positionRequested, this, [this](qint64 us) {
        m_pendingPosition = us;
        applyLater();
    }, Qt::QueuedConnection);
    connect(&m_service, &MprisService::volumeRequested, this, [this](double volume) {
        m_pendingVolume = volume;
        applyLater();
    }, Qt::QueuedConnection);
    using From = Player::From;
    on(&MprisService::playPauseRequested, [this] { m_player.PlayPause(From::Button); });
    on(&MprisService::playRequested, [this] {
        if (!m_player.Playing())
            m_player.PlayPause(From::Button);
    });
    const auto halt = [this] {
        if (m_player.Playing())
            m_player.PlayPause(From::Button);
    };
    on(&MprisService::pauseRequested, halt);
    on(&MprisService::stopRequested, halt);
    on(&MprisService::nextRequested, [this] { m_player.Next(); });
    on(&MprisService::previousRequested, [this] { m_player.Previous(); });
    on(&MprisService::shuffleRequested, [this](bool shuffle) { m_player.Queue().SetShuffleMode(shuffle); });
    on(&MprisService::repeatRequested, [this](bool repeat) { m_player.Queue().SetRepeatMode(repeat); });
    on(&MprisService::raiseRequested, [this] {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    });
    on(&MprisService::quitRequested, [this] { m_exit(); });
}

bool MediaControls::Publish(QDBusConnection bus)
{
    Sync();
    if (!m_service.Publish(bus))
        return false;
    // Clients ask for the position when they want it: read from the stream then.
    m_service.setPositionSource([this] {
        const tw::audio::StreamHandle stream = m_engine.PlayerStream();
        const double at = stream != m_staleStream ? m_engine.PositionSeconds(stream) : -1;
        return at > 0 ? secondsToUs(at) : m_lastPositionUs;
    });
    // The bus follows the owners of the player's state through their change signals.
    PlayQueue *queue = &m_player.Queue();
    connect(queue, &PlayQueue::playingRowChanged, this, &MediaControls::Sync);
    connect(queue, &PlayQueue::activeListChanged, this, &MediaControls::Sync);
    connect(queue, &PlayQueue::shuffleModeChanged, this, &MediaControls::Sync);
    connect(queue, &PlayQueue::repeatModeChanged, this, &MediaControls::Sync);
    connect(&m_player, &Player::playingChanged, this, &MediaControls::Sync);
    connect(&m_player, &Player::volumeChanged, this, &MediaControls::Sync);
    connect(&m_engine, &tw::PlayerEngine::ticked, this, &MediaControls::Sync);
    connect(&m_engine, &tw::PlayerEngine::rangeChanged, this, &MediaControls::Sync);
    connect(&m_engine, &tw::PlayerEngine::finished, this, &MediaControls::Sync);
    // A seek from the window: the bus hears of it once the seek is done. Its own seeks it tells itself.
    connect(&m_player, &Player::seeked, this, [this] {
        if (!m_seekingFromBus)
            QMetaObject::invokeMethod(this, &MediaControls::Sync, Qt::QueuedConnection);
    });
    return true;
}

MprisTrack MediaControls::trackOf(QTreeWidgetItem *row, audio::StreamHandle stream) const
{
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    auto *trackRow = dynamic_cast<TrackRow *>(row);
    if (!list || !trackRow)
        return {};
    MprisTrack track;
    track.id = QStringLiteral("/org/tunewren/track/%1/%2")
                   .arg(list->objectName() == u"listres" ? QStringLiteral("results") : QStringLiteral("playlist"))
                   .arg(trackRow->Entry());
    track.title = row->text(ColTitle);
    track.artist = row->text(ColArtist);
    track.album = row->text(ColAlbum);
    track.genre = row->text(ColGenre);
    const double length = m_engine.LengthSeconds(stream);
    track.lengthUs = length > 0 ? secondsToUs(length) : LengthFromCell(row->text(ColLength));
    const QString art = ArtCachePath(track.genre, track.artist);
    if (!IsNoAlbumArt(list->TrackOf(row).AlbumArt) && QFileInfo(art).isFile())
        track.artUrl = QUrl::fromLocalFile(QFileInfo(art).absoluteFilePath()).toString();
    return track;
}

void MediaControls::Sync()
{
    const PlayQueue &queue = m_player.Queue();
    QTreeWidgetItem *row = queue.PlayingRow().Row();
    const audio::StreamHandle stream = m_engine.PlayerStream();
    if (row != m_row) {
        // The stream seen before the row changed belongs to the track before it, unless the
        // worker already replaced it.
        m_row = row;
        m_staleStream = m_lastStream;
    }
    m_lastStream = stream;
    const audio::StreamHandle own = stream != m_staleStream ? stream : 0;
    const MprisTrack track = trackOf(row, own);
    const bool sameTrack = track.id == m_trackId;
    m_trackId = track.id;

    const double at = m_engine.PositionSeconds(own);
    const qint64 positionUs = at > 0 ? secondsToUs(at) : 0;
    const bool playing = m_player.Playing();
    // A jump the steady play does not explain: a seek from the window.
    if (sameTrack && !track.id.isEmpty()) {
        const qint64 expected = m_lastPositionUs + (m_wasPlaying ? m_sinceSync.elapsed() * 1000 : 0);
        if (positionUs < m_lastPositionUs - Second / 2 || positionUs > expected + Second)
            m_service.notifySeeked(positionUs);
    }
    m_lastPositionUs = positionUs;
    m_wasPlaying = playing;
    m_sinceSync.restart();

    m_service.setTrack(track);
    m_service.setPosition(positionUs);
    m_service.setPlaybackStatus(track.id.isEmpty() ? MprisStatus::Stopped
                                : playing          ? MprisStatus::Playing
                                                   : MprisStatus::Paused);
    m_service.setVolume(m_player.Volume() / 100.0);
    m_service.setShuffle(queue.ShuffleMode());
    m_service.setRepeat(queue.RepeatMode());

    MprisAbilities can;
    const TrackListView *active = queue.ActiveList();
    const bool rows = active && active->topLevelItemCount() > 0;
    can.canPlay = rows && (row || active->SelectedRow());
    can.canPause = can.canPlay;
    can.canGoNext = rows;
    can.canGoPrevious = rows;
    can.canSeek = own != 0 && track.lengthUs > 0;
    m_service.setAbilities(can);
}

void MediaControls::applyLater()
{
    if (m_applyTimer.isActive())
        return;
    const qint64 since = m_sinceApply.isValid() ? m_sinceApply.elapsed() : ApplySpacing.count();
    m_applyTimer.start(int(qMax<qint64>(0, ApplySpacing.count() - since)));
}

void MediaControls::applyPending()
{
    m_applyTimer.stop();
    const std::optional<qint64> position = std::exchange(m_pendingPosition, std::nullopt);
    const std::optional<double> volume = std::exchange(m_pendingVolume, std::nullopt);
    if (!position && !volume)
        return;
    m_sinceApply.start();
    if (position)
        seekTo(*position);
    if (volume)
        m_player.SetVolume(qRound(*volume * 100));
    Sync();
}

void MediaControls::seekTo(qint64 us)
{
    // As the seek bar does it, in whole seconds and within the track's range.
    const qint64 at = qBound<qint64>(0, us, std::numeric_limits<qint64>::max() - Second);
    const qint64 seconds = (at + Second / 2) / Second;
    m_seekingFromBus = true;
    const qint64 reached = qint64(m_player.SeekTo(int(qBound<qint64>(0, seconds, qint64(INT_MAX))))) * Second;
    m_seekingFromBus = false;
    m_lastPositionUs = reached;
    m_sinceSync.restart();
    m_service.notifySeeked(reached);
}

void ConnectMediaControls(TForm3 &signIn, Player &player, QWidget *window, std::function<void()> exit)
{
    QObject::connect(&signIn, &TForm3::signedIn, window, [&player, window, exit = std::move(exit)] {
        auto *controls = new MediaControls(player, player.Engine(), window, exit);
        controls->Publish();
    });
}
