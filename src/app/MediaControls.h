#pragma once
#include "playback/MprisService.h"
#include "playback/audio/AudioTypes.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class Player;
class TForm3;
class QTreeWidgetItem;
class QWidget;
namespace tw {
class PlayerEngine;
}

// The desktop's media controls joined to the Player: each request from the bus is the Player's
// command that the window's control for it calls, and the player's state goes out to the bus
// whenever its owners (the Player, the PlayQueue, the engine) signal a change. It never touches a
// control. Window thread.
class MediaControls : public QObject
{
    Q_OBJECT
public:
    // window: the one raised on request, and the parent. exit: what "Exit TW" does.
    MediaControls(Player &player, tw::PlayerEngine &engine, QWidget *window, std::function<void()> exit);

    // Takes the bus name and starts following the player.
    bool Publish(QDBusConnection bus = QDBusConnection::sessionBus());
    tw::MprisService &Service() { return m_service; }
    // Hands the player's present state to the bus service.
    void Sync();

private:
    tw::MprisTrack trackOf(QTreeWidgetItem *row, tw::audio::StreamHandle stream) const;
    void seekTo(qint64 us);
    void applyLater();
    // Carries out the last seek and volume asked, if any.
    void applyPending();

    static constexpr std::chrono::milliseconds ApplySpacing{100};

    Player &m_player;
    tw::PlayerEngine &m_engine;
    QWidget *m_window;
    std::function<void()> m_exit;
    tw::MprisService m_service;
    bool m_seekingFromBus = false;
    // The row last seen playing and the stream of the track before it: until the worker opens
    // the row's own stream, the engine speaks of the old one.
    QTreeWidgetItem *m_row = nullptr;
    QString m_trackId;
    tw::audio::StreamHandle m_staleStream = 0;
    tw::audio::StreamHandle m_lastStream = 0;
    qint64 m_lastPositionUs = 0;
    bool m_wasPlaying = false;
    QElapsedTimer m_sinceSync;
    std::optional<qint64> m_pendingPosition;
    std::optional<double> m_pendingVolume;
    QTimer m_applyTimer;
    QElapsedTimer m_sinceApply;
};

// Once the member has signed in on `signIn`, the player appears on the session bus; its Raise
// raises window and its Quit calls exit.
void ConnectMediaControls(TForm3 &signIn, Player &player, QWidget *window, std::function<void()> exit);
