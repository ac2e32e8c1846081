/*
 * Implements the MPRIS service: building track metadata, parsing track-list lengths, publishing on
 * the session bus, and batching property changes. Each setter stores its value and, only when the
 * value really changed, calls changed(). changed() records the value per interface and queues a
 * single sendChanges on the event loop, which then emits one PropertiesChanged per interface with
 * pending values. Bus calls such as Seek and SetPosition are checked against the current abilities
 * and track, and they answer only by emitting request signals.
 */
#include "playback/MprisService.h"

#include "playback/MprisAdaptors.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <cstdio>
#include <limits>

namespace tw {

QVariantMap MprisTrack::Metadata() const
{
    // MPRIS still needs a trackid when nothing is loaded, so the reserved NoTrack path is sent on
    // its own.
    if (id.isEmpty())
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    // The id goes out as an object path, not a string. Artist and genre are lists under xesam, so
    // each single string is wrapped in a one-element list.
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(id))},
                    {QStringLiteral("xesam:title"), title},
                    {QStringLiteral("xesam:artist"), QStringList{artist}},
                    {QStringLiteral("xesam:album"), album},
                    {QStringLiteral("xesam:genre"), QStringList{genre}}};
    // An unknown length (0) and missing art are left out, rather than sent as zero or empty.
    if (lengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), lengthUs);
    if (!artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), artUrl);
    return map;
}

// Each part multiplies the running total by 60. For example, "1:02:03" gives (1*60+2)*60+3 = 3723
// s, which is returned as 3723000000. Minutes are not capped: "1:75" gives 135 s. A single number,
// four parts, a negative, a non-number or a part longer than four characters each give 0.
qint64 LengthFromCell(const QString &cell)
{
    const QStringList parts = cell.trimmed().split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return 0;
    qint64 seconds = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || part.size() > 4)
            return 0;
        seconds = seconds * 60 + value;
    }
    return seconds * 1000000;
}

// m_bus is not used for sending until Publish stores the connected bus and sets m_published, which
// changed() checks before queuing anything.
MprisService::MprisService(QObject *parent) : QObject(parent), m_bus(QString())
{
    // Both adaptors are created on this object so that registerObject with ExportAdaptors in
    // Publish exports them together.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService()
{
    // Only registrations that a successful Publish made are undone; a failed Publish has already
    // rolled back its own.
    if (m_published) {
        m_bus.unregisterService(QString::fromLatin1(ServiceName));
        m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
    }
}

bool MprisService::Publish(QDBusConnection bus)
{
    // Calling again after success does nothing and still reports success.
    if (m_published)
        return true;
    const char *problem = nullptr;
    if (!bus.isConnected())
        problem = "the session bus cannot be reached";
    else if (!bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportAdaptors))
        problem = "the object path is taken";
    else if (!bus.registerService(QString::fromLatin1(ServiceName))) {
        // The object path was registered one step earlier; it is released so that a failed Publish
        // leaves nothing on the bus.
        bus.unregisterObject(QString::fromLatin1(ObjectPath));
        problem = "the name is held by another program";
    }
    if (problem) {
        std::fprintf(stderr, "tunewren: no media controls on the session bus (%s): %s\n", ServiceName, problem);
        return false;
    }
    // The connection is kept only on success, so sendChanges and the destructor use the bus that
    // holds the name.
    m_bus = bus;
    m_published = true;
    return true;
}

QString MprisService::PlaybackStatus() const
{
    switch (m_status) {
    case MprisStatus::Playing:
        return QStringLiteral("Playing");
    case MprisStatus::Paused:
        return QStringLiteral("Paused");
    case MprisStatus::Stopped:
        break;
    }
    // Stopped falls out of the switch, so the function returns a value on every path.
    return QStringLiteral("Stopped");
}

void MprisService::setPlaybackStatus(MprisStatus status)
{
    // Setting an equal status returns early, so no PropertiesChanged is sent for a non-change; the
    // other setters do the same.
    if (status == m_status)
        return;
    m_status = status;
    changed(PlayerInterface, QStringLiteral("PlaybackStatus"), PlaybackStatus());
}

void MprisService::setTrack(const MprisTrack &track)
{
    if (track == m_track)
        return;
    m_track = track;
    changed(PlayerInterface, QStringLiteral("Metadata"), Metadata());
}

void MprisService::notifySeeked(qint64 us)
{
    // The position is stored (and clamped at 0) first, so the signal carries the stored value:
    // notifySeeked(-5) emits 0.
    setPosition(us);
    emit seeked(m_positionUs);
}

void MprisService::setVolume(double volume)
{
    volume = qBound(0.0, volume, 1.0);
    // qFuzzyCompare only matches exact zero when one side is 0, so both sides are shifted by 1 to
    // keep a volume of 0 comparable.
    if (qFuzzyCompare(volume + 1, m_volume + 1))
        return;
    m_volume = volume;
    changed(PlayerInterface, QStringLiteral("Volume"), m_volume);
}

void MprisService::setShuffle(bool on)
{
    if (on == m_shuffle)
        return;
    m_shuffle = on;
    changed(PlayerInterface, QStringLiteral("Shuffle"), m_shuffle);
}

void MprisService::setRepeat(bool on)
{
    if (on == m_repeat)
        return;
    m_repeat = on;
    changed(PlayerInterface, QStringLiteral("LoopStatus"), LoopStatus());
}

void MprisService::setAbilities(const MprisAbilities &a)
{
    // The new set is stored before announcing, and each ability is announced separately, only if
    // it flipped.
    const MprisAbilities old = m_abilities;
    m_abilities = a;
    const auto one = [this](bool before, bool now, const char *name) {
        if (before != now)
            changed(PlayerInterface, QString::fromLatin1(name), now);
    };
    one(old.canPlay, a.canPlay, "CanPlay");
    one(old.canPause, a.canPause, "CanPause");
    one(old.canGoNext, a.canGoNext, "CanGoNext");
    one(old.canGoPrevious, a.canGoPrevious, "CanGoPrevious");
    one(old.canSeek, a.canSeek, "CanSeek");
}

void MprisService::Seek(qint64 offsetUs)
{
    // Nothing happens without a current track or while seeking is off.
    if (!m_abilities.canSeek || m_track.id.isEmpty())
        return;
    // The offset is the caller's: any qint64 is clamped rather than left to overflow.
    const qint64 position = Position();
    // Position() is never negative, so only a large positive offset can overflow; the first branch
    // catches it before the sum is formed. For example, at 10000000 with an offset of -30000000,
    // the result is max(0, -20000000) = 0.
    const qint64 target = offsetUs > std::numeric_limits<qint64>::max() - position
                              ? std::numeric_limits<qint64>::max()
                              : qMax<qint64>(0, position + offsetUs);
    // Past the end of a known length, the seek becomes a request for the next track; an unknown
    // length (0) never takes this branch.
    if (m_track.lengthUs > 0 && target > m_track.lengthUs)
        emit nextRequested();
    else
        emit positionRequested(target);
}

void MprisService::SetPosition(const QString &trackId, qint64 us)
{
    // A trackId other than the current one is ignored, so a client cannot move a track that
    // changed under it.
    if (!m_abilities.canSeek || m_track.id.isEmpty() || trackId != m_track.id || us < 0
        || (m_track.lengthUs > 0 && us > m_track.lengthUs))
        return;
    emit positionRequested(us);
}

// The stored volume changes only when the player answers with setVolume; this only asks.
void MprisService::RequestVolume(double volume) { emit volumeRequested(qBound(0.0, volume, 1.0)); }

// Any other value is ignored without a request.
void MprisService::RequestLoopStatus(const QString &loop)
{
    // Repeat plays the same track again; a desktop asking for the whole list gets that too.
    if (loop == u"None")
        emit repeatRequested(false);
    else if (loop == u"Track" || loop == u"Playlist")
        emit repeatRequested(true);
}

void MprisService::changed(const char *interface, const QString &property, const QVariant &value)
{
    // Before Publish nothing is recorded, so no stale changes are sent later.
    if (!m_published)
        return;
    (qstrcmp(interface, RootInterface) == 0 ? m_pendingRoot : m_pendingPlayer).insert(property, value);
    // A later change to the same property overwrites its pending value. The zero-delay timer runs
    // after the current event, so all setters called in between share one signal.
    if (!m_sendQueued) {
        m_sendQueued = true;
        QTimer::singleShot(0, this, &MprisService::sendChanges);
    }
}

void MprisService::sendChanges()
{
    // The flag is cleared first, so a change made while sending queues a fresh send.
    m_sendQueued = false;
    const auto send = [this](const char *interface, QVariantMap &pending) {
        if (pending.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The PropertiesChanged arguments are the interface name, the changed values and an empty
        // list of invalidated properties.
        signal << QString::fromLatin1(interface) << pending << QStringList();
        m_bus.send(signal);
        pending.clear();
    };
    send(RootInterface, m_pendingRoot);
    send(PlayerInterface, m_pendingPlayer);
}

} // namespace tw
