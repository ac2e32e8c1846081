#include "ui/main/PlayerController.h"

#include "playback/audio/AudioEngine.h"
#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "ui/main/QueueController.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm6.h"

#include <QLabel>
#include <QSlider>
#include <QTimer>

#include <algorithm>

using namespace tw;

void SetBarPosition(QProgressBar *bar, int value)
{
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

PlayerController::PlayerController(TForm1 &form)
    : QObject(&form), m_form(form), m_engine(new PlayerEngine(audio::AudioEngine::shared(), this))
{
    connect(m_engine, &PlayerEngine::failed, this, [this](int code) {
        if (TForm6::Current().notifyUnplayable && code != audio::ErrorFileForm) {
            PopUpTray(FileUnavailableTitle(), FileUnavailableText(code));
            m_form.queue->playNext();
        }
    });
    connect(m_engine, &PlayerEngine::captionChanged, &m_form, &QWidget::setWindowTitle);
    connect(m_engine, &PlayerEngine::ticked, this, [this](int seconds, const QString &clock) {
        SetBarPosition(m_form.postime, seconds);
        TForm1::BringToFront(m_form.time);
        m_form.time->setText(clock);
    });
    connect(m_engine, &PlayerEngine::mircAnnounced, this, [](const QString &command) {
        if (TForm6::Current().announceInMirc)
            SendMircStatus(command);
    });
    connect(m_engine, &PlayerEngine::bufferingShown, m_form.PosDone, &QWidget::setVisible);
    connect(m_engine, &PlayerEngine::rangeChanged, this, [this](int endMark) {
        // A negative end mark (no length) leaves a range of 0 .. 0.
        m_form.postime->setRange(0, std::max(0, endMark));
        m_form.postime->setValue(0);
    });
    connect(m_engine, &PlayerEngine::endCheckDue, this, [this] {
        if (m_form.postime->value() >= m_form.postime->maximum())
            ArmNextTrack();
    });
    connect(m_engine, &PlayerEngine::finished, this, [this] {
        m_form.nowplay->clear();
        SetBarPosition(m_form.postime, 0);
        m_form.time->clear();
        SendMsnStatus(true);
        m_form.PosDone->hide();
        ArmNextTrack();
    });
    connect(m_engine, &PlayerEngine::bufferingProgress, m_form.PosDone, &QSlider::setValue);
}

void PlayerController::StartPlayer(const QString &address, const QString &artist, const QString &title)
{
    m_engine->StartPlayer(address, artist, title);
}

void PlayerController::StopPlayer() { m_engine->StopPlayer(); }

audio::StreamHandle PlayerController::PlayerStream() const { return m_engine->PlayerStream(); }

void PlayerController::ArmNextTrack()
{
    if (!m_form.timernext->isActive())
        m_form.timernext->start();
}
