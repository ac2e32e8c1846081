/*
 * Two D-Bus adaptors for the MPRIS root and player interfaces, both holding nothing but a pointer
 * to their MprisService, which is also their QObject parent. Property reads answer from the
 * service's state at the moment of the call. Writes and method calls go one of two ways: most are
 * emitted as service signals for whoever listens to act on, while loop status, volume, seeking and
 * positioning are handed straight to service methods. The service's seeked signal is relayed as
 * the interface's Seeked signal.
 */
#include "playback/MprisAdaptors.h"

#include "playback/MprisService.h"

#include <QDBusError>

namespace tw {

// As the adaptor's parent, the service owns it, so m_service stays valid for the adaptor's whole
// life.
MprisRootAdaptor::MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

void MprisRootAdaptor::Raise() { emit m_service->raiseRequested(); }

void MprisRootAdaptor::Quit() { emit m_service->quitRequested(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service)
{
    // Using this as the context object ends the relay together with the adaptor.
    connect(service, &MprisService::seeked, this, [this](qint64 us) { emit Seeked(us); });
}

QString MprisPlayerAdaptor::PlaybackStatus() const { return m_service->PlaybackStatus(); }
QString MprisPlayerAdaptor::LoopStatus() const { return m_service->LoopStatus(); }
// Loop status goes through a service method, unlike shuffle below, which only becomes a signal.
void MprisPlayerAdaptor::setLoopStatus(const QString &loop) { m_service->RequestLoopStatus(loop); }
bool MprisPlayerAdaptor::Shuffle() const { return m_service->Shuffle(); }
void MprisPlayerAdaptor::setShuffle(bool on) { emit m_service->shuffleRequested(on); }
QVariantMap MprisPlayerAdaptor::Metadata() const { return m_service->Metadata(); }
double MprisPlayerAdaptor::Volume() const { return m_service->Volume(); }
void MprisPlayerAdaptor::setVolume(double volume) { m_service->RequestVolume(volume); }
qlonglong MprisPlayerAdaptor::Position() const { return m_service->Position(); }
// Each ability property calls Abilities() anew, so every read reflects the current track.
bool MprisPlayerAdaptor::CanGoNext() const { return m_service->Abilities().canGoNext; }
bool MprisPlayerAdaptor::CanGoPrevious() const { return m_service->Abilities().canGoPrevious; }
bool MprisPlayerAdaptor::CanPlay() const { return m_service->Abilities().canPlay; }
bool MprisPlayerAdaptor::CanPause() const { return m_service->Abilities().canPause; }
bool MprisPlayerAdaptor::CanSeek() const { return m_service->Abilities().canSeek; }

// These only emit; nothing here checks the Can* abilities first.
void MprisPlayerAdaptor::Next() { emit m_service->nextRequested(); }
void MprisPlayerAdaptor::Previous() { emit m_service->previousRequested(); }
void MprisPlayerAdaptor::Pause() { emit m_service->pauseRequested(); }
void MprisPlayerAdaptor::PlayPause() { emit m_service->playPauseRequested(); }
void MprisPlayerAdaptor::Stop() { emit m_service->stopRequested(); }
void MprisPlayerAdaptor::Play() { emit m_service->playRequested(); }
// Per MPRIS, Offset is relative and in microseconds, while SetPosition takes an absolute position
// together with the track's object path.
void MprisPlayerAdaptor::Seek(qlonglong Offset) { m_service->Seek(Offset); }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    m_service->SetPosition(TrackId.path(), Position);
}

// Only a call that arrives over D-Bus gets the NotSupported error reply; a direct C++ call does
// nothing.
void MprisPlayerAdaptor::OpenUri(const QString &)
{
    // Tracks come from the catalogue only.
    if (m_service->calledFromDBus())
        m_service->sendErrorReply(QDBusError::NotSupported, QStringLiteral("Tunewren plays tracks of its catalogue only"));
}

} // namespace tw
