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
    : QObject(&form), m_form(form),
      m_engine(new PlayerEngine(audio::AudioEngine::shared(), [this](const PlayerNotice &n) { HandleNotice(n); }, this))
{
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

void PlayerController::HandleNotice(const PlayerNotice &notice)
{
    if (notice.Msg == NoticeError) {
        const qint32 code = notice.LParam;
        if (TForm6::Current().notifyUnplayable && code != audio::ErrorFileForm) {
            PopUpTray(FileUnavailableTitle(), FileUnavailableText(code));
            m_form.queue->playNext();
        }
        return;
    }
    if (!notice.HasRecord())
        return;
    const TMsgData &data = notice.Data;
    switch (notice.Msg) {
    case NoticeCaption:
        m_form.setWindowTitle(data.Text);
        break;
    case NoticeTick:
        SetBarPosition(m_form.postime, data.Value);
        TForm1::BringToFront(m_form.time);
        m_form.time->setText(data.Text);
        break;
    case NoticeIrc:
        if (TForm6::Current().announceInMirc)
            SendMircStatus(data.Text);
        break;
    case NoticeProgressShown:
        m_form.PosDone->setVisible(data.Value != 0);
        break;
    case NoticeRange:
        // A negative end mark (no length) leaves a range of 0 .. 0.
        m_form.postime->setRange(0, std::max(0, data.Value));
        m_form.postime->setValue(0);
        break;
    case NoticeEndCheck:
        if (m_form.postime->value() >= m_form.postime->maximum())
            ArmNextTrack();
        break;
    case NoticeFinished:
        m_form.nowplay->clear();
        SetBarPosition(m_form.postime, 0);
        m_form.time->clear();
        SendMsnStatus(true);
        m_form.PosDone->hide();
        ArmNextTrack();
        break;
    case NoticeProgress:
        m_form.PosDone->setValue(data.Value);
        break;
    default:
        break;
    }
}
