/*
 * Connects each PlayerEngine signal to the bottom bar, the left column and the window caption in
 * the constructor; the copied BottomBar and LeftColumn hold the controls it updates. A track that
 * ends or reaches the end of the seek bar arms the shared next-track timer, while an unplayable
 * track asks for the next one through nextTrackWanted. Options are read at each signal, so changed
 * settings apply at once.
 */
#include "ui/main/PlayerController.h"

#include "playback/audio/AudioTypes.h"
#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/windows/Balloons.h"

#include <QLabel>
#include <QSlider>
#include <QTimer>

#include <algorithm>

using namespace tw;

PlayerController::PlayerController(PlayerEngine &engine, Options options, const BottomBar &bar,
                                   const LeftColumn &left, QWidget *window, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_bar(bar), m_left(left)
{
    connect(&engine, &PlayerEngine::failed, this, [this](int code) {
        // A file-form error is neither reported nor skipped; other failures skip to the next track
        // only when notifying is on.
        if (m_options().notifyUnplayable && code != audio::ErrorFileForm) {
            PopUpTray(FileUnavailableTitle(), FileUnavailableText(code));
            emit nextTrackWanted();
        }
    });
    connect(&engine, &PlayerEngine::captionChanged, window, &QWidget::setWindowTitle);
    connect(&engine, &PlayerEngine::ticked, this, [this](int seconds, const QString &clock) {
        SetBarPosition(m_bar.postime, seconds);
        // Shown and raised on every tick, as it may sit under other controls of the bar.
        m_bar.time->show();
        m_bar.time->raise();
        m_bar.time->setText(clock);
    });
    connect(&engine, &PlayerEngine::mircAnnounced, this, [this](const QString &command) {
        if (m_options().announceInMirc)
            SendMircStatus(command);
    });
    connect(&engine, &PlayerEngine::bufferingShown, bar.PosDone, &QWidget::setVisible);
    connect(&engine, &PlayerEngine::rangeChanged, this, [this](int endMark) {
        // A negative end mark (no length) leaves a range of 0 .. 0.
        m_bar.postime->setRange(0, std::max(0, endMark));
        m_bar.postime->setValue(0);
    });
    connect(&engine, &PlayerEngine::endCheckDue, this, [this] {
        // Reaching the bar's maximum counts as the end even before finished arrives.
        if (m_bar.postime->value() >= m_bar.postime->maximum())
            ArmNextTrack();
    });
    // Clears the now-playing line, position, clock, MSN line and buffering bar before arming the
    // next track.
    connect(&engine, &PlayerEngine::finished, this, [this] {
        m_left.nowplay->clear();
        SetBarPosition(m_bar.postime, 0);
        m_bar.time->clear();
        SendMsnStatus(true);
        m_bar.PosDone->hide();
        ArmNextTrack();
    });
    connect(&engine, &PlayerEngine::bufferingProgress, bar.PosDone, &QSlider::setValue);
}

void PlayerController::ArmNextTrack()
{
    // Not restarted while active, so the end check and finished together arm it once.
    if (!m_bar.timernext->isActive())
        m_bar.timernext->start();
}
