#pragma once
// The player's face on the session bus (MPRIS 2): the object /org/mpris/MediaPlayer2 with the
// interfaces org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player. It never acts by itself:
// calls from the bus come out as requests (signals), and the player's state comes in through the
// setters, each change announced with PropertiesChanged.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace tw {

enum class MprisStatus { Stopped, Playing, Paused };

// The track being played, as the bus shows it. An empty id means no track.
struct MprisTrack {
    QString id;           // an object path naming the track
    QString title;
    QString artist;
    QString album;
    QString genre;
    qint64 lengthUs = 0;  // 0: not known
    QString artUrl;       // a file:// address, or empty

    bool operator==(const MprisTrack &) const = default;
    QVariantMap Metadata() const;
};

// A track's length as a track list shows it ("m:ss" or "h:mm:ss") in microseconds; 0 when it is
// not such a length.
qint64 LengthFromCell(const QString &cell);

// What the player can do now.
struct MprisAbilities {
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;

    bool operator==(const MprisAbilities &) const = default;
};

// QtDBus keeps the call being served on the object it registered, not on its adaptors: the
// adaptors answer with errors through this one.
class MprisService : public QObject, public QDBusContext
{
    Q_OBJECT
public:
    static constexpr const char *ServiceName = "org.mpris.MediaPlayer2.tunewren";
    static constexpr const char *ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char *RootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char *PlayerInterface = "org.mpris.MediaPlayer2.Player";

    explicit MprisService(QObject *parent = nullptr);
    ~MprisService() override;

    // Registers the object and takes the service name on `bus`. When the bus cannot be reached or
    // the name is held by another program, says so in one line on standard error and returns false;
    // the player goes on without media controls.
    bool Publish(QDBusConnection bus);
    bool IsPublished() const { return m_published; }

    // ---- State in ----
    void setPlaybackStatus(MprisStatus status);
    void setTrack(const MprisTrack &track);
    // Clients ask for the position; its steady change is not announced (MPRIS), a jump is: Seeked.
    void setPosition(qint64 us) { m_positionUs = qMax<qint64>(0, us); }
    // Where a client's question for the position is answered at the moment it asks (none: the
    // last position set).
    void setPositionSource(std::function<qint64()> source) { m_positionSource = std::move(source); }
    void notifySeeked(qint64 us);
    void setVolume(double volume);
    void setShuffle(bool on);
    void setRepeat(bool on);
    void setAbilities(const MprisAbilities &abilities);

    // ---- State out (the adaptors' properties) ----
    QString PlaybackStatus() const;
    QString LoopStatus() const { return m_repeat ? QStringLiteral("Track") : QStringLiteral("None"); }
    bool Shuffle() const { return m_shuffle; }
    double Volume() const { return m_volume; }
    qint64 Position() const { return m_positionSource ? qMax<qint64>(0, m_positionSource()) : m_positionUs; }
    QVariantMap Metadata() const { return m_track.Metadata(); }
    const MprisTrack &Track() const { return m_track; }
    const MprisAbilities &Abilities() const { return m_abilities; }

    // ---- Calls from the bus (the adaptors) ----
    // Moves by an offset: before the start counts as the start, beyond the end as Next.
    void Seek(qint64 offsetUs);
    // Only for the current track and a position inside it.
    void SetPosition(const QString &trackId, qint64 us);
    void RequestVolume(double volume);
    void RequestLoopStatus(const QString &loop);

signals:
    void raiseRequested();
    void quitRequested();
    void playPauseRequested();
    void playRequested();
    void pauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    void positionRequested(qint64 us);
    void volumeRequested(double volume);  // 0 .. 1
    void shuffleRequested(bool on);
    void repeatRequested(bool on);
    // The adaptor relays this to the bus.
    void seeked(qint64 us);

private:
    void changed(const char *interface, const QString &property, const QVariant &value);
    void sendChanges();

    QDBusConnection m_bus;
    bool m_published = false;
    MprisStatus m_status = MprisStatus::Stopped;
    MprisTrack m_track;
    MprisAbilities m_abilities;
    qint64 m_positionUs = 0;
    std::function<qint64()> m_positionSource;
    double m_volume = 1.0;
    bool m_shuffle = false;
    bool m_repeat = false;
    // Changes not sent yet, per interface; sent together once the event loop turns.
    QVariantMap m_pendingRoot, m_pendingPlayer;
    bool m_sendQueued = false;
};

} // namespace tw
