#pragma once
#include "playback/MprisService.h"
#include "playback/audio/AudioTypes.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class TForm1;
class TForm3;
class QTreeWidgetItem;

// The desktop's media controls joined to the main window's player: each request from the bus
// goes to the control of the window that does the same, and the player's state goes out to the
// bus whenever one of its owners signals a change.
class MediaControls : public QObject
{
    Q_OBJECT
public:
    explicit MediaControls(TForm1 &form);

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

    TForm1 &m_form;
    tw::MprisService m_service;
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

// Once the member has signed in on `signIn`, the main window's player appears on the session bus.
void ConnectMediaControls(TForm3 &signIn, TForm1 &main);
