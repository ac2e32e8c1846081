#include "ui/main/TransportController.h"

#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "playback/TransportRules.h"
#include "ui/main/QueueController.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

using namespace tw;

TransportController::TransportController(PlayQueue &queue, PlayerEngine &engine, const BottomBar &bar,
                                         const LeftColumn &left, QWidget *window, QObject *parent)
    : QObject(parent), m_queue(queue), m_engine(engine), m_bar(bar), m_left(left), m_window(window)
{
    connect(bar.PlayPause, &ImageBox::clicked, this, [this] { PlayPauseClick(m_bar.PlayPause); });
    connect(bar.PlayPause, &ImageBox::pressed, this, &TransportController::PlayPauseMouseDown);
    connect(bar.PlayPause, &ImageBox::released, this, &TransportController::PlayPauseMouseUp);
    connect(bar.PlayPause, &ImageBox::left, this, &TransportController::PlayPauseMouseUp);

    connect(bar.Next, &ImageBox::pressed, this, [this] { show(m_bar.Next, m_bar.Next_on); });
    connect(bar.Next, &ImageBox::moved, this, [this] { show(m_bar.Next, m_bar.next_off); });
    connect(bar.Next, &ImageBox::left, this, [this] { show(m_bar.Next, m_bar.next_off); });
    connect(bar.Previous, &ImageBox::pressed, this, [this] { show(m_bar.Previous, m_bar.Prev_on); });
    connect(bar.Previous, &ImageBox::released, this, [this] { show(m_bar.Previous, m_bar.Prev_Off); });
    connect(bar.Previous, &ImageBox::left, this, [this] { show(m_bar.Previous, m_bar.Prev_Off); });

    connect(bar.postime, &LevelBar::pressed, this, [this](QPoint p) { postimeMouseDown(p.x()); });
    connect(bar.postime, &LevelBar::moved, this, [this](QPoint p) { postimeMouseMove(p.x()); });
    connect(bar.postime, &LevelBar::released, this, &TransportController::postimeMouseUp);
    bar.PosDone->installEventFilter(this);
    bar.vol->setFormat(QStringLiteral("%v"));
    connect(bar.vol, &LevelBar::pressed, this, &TransportController::volMouseDown);
    connect(bar.vol, &LevelBar::moved, this, [this](QPoint p) { volMouseMove(p.x()); });
    connect(bar.vol, &LevelBar::released, this, &TransportController::volMouseUp);
    // The keyboard and screen readers move the bars by value.
    connect(bar.vol, &LevelBar::valueRequested, this, &TransportController::SetVolume);
    connect(bar.postime, &LevelBar::valueRequested, this, &TransportController::SeekTo);

    connect(left.albumart, &ImageBox::clicked, this, [this] { emit albumArtClicked(m_left.albumart->pixmap()); });

    connect(bar.Timer1, &QTimer::timeout, this, &TransportController::Timer1Timer);
    bar.Timer1->start();
    connect(left.nowplay, &NoticeLabel::textSet, this, &TransportController::wakeTimer1);
    connect(bar.Status, &NoticeLabel::textSet, this, &TransportController::wakeTimer1);
}

void TransportController::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    // Screen readers hear what the button does now.
    m_bar.PlayPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    emit playingChanged(playing);
}

void TransportController::setDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    emit draggingChanged(dragging);
}

void TransportController::show(ImageBox *button, const ImageBox *picture)
{
    button->showPictureOf(picture);
    button->repaint();
}

void TransportController::Halt()
{
    m_engine.Halt();
    setPlaying(false);
    show(m_bar.PlayPause, m_bar.PlayOver);
}

bool TransportController::startSelectedRow(const ImageBox *picture)
{
    m_queue.ClearPlayingRow();
    QTreeWidgetItem *row = QueueController::SelectedRow(m_queue.ActiveList());
    if (!row)
        return false;
    RowStart options;
    options.afterFirstRedraw = [this, picture] {
        setPlaying(true);
        show(m_bar.PlayPause, picture);
    };
    options.reportArtFailure = true;
    emit startRowRequested(row, options);
    return true;
}

void TransportController::PlayPauseClick(QObject *Sender)
{
    BringToFront(m_left.panAlbum);
    TrackListView *active = m_queue.ActiveList();
    if (!active)
        return;
    bool ok = true;
    if (Sender) {
        if (m_playing) {
            Halt();
            SendMsnStatus(true);
        } else if (!m_queue.PlayingRow().IsNone()) {
            m_engine.Resume();
            setPlaying(true);
            show(m_bar.PlayPause, m_bar.Stop_Over);
        } else if (QueueController::SelectedRow(active)) {
            ok = startSelectedRow(m_bar.Stop_Over);
        }
    } else {
        // No selected row and no PlayingRow count as the same row.
        if (QueueController::SelectedRow(active) == m_queue.PlayingRow().Row())
            Halt();
        else
            ok = startSelectedRow(m_bar.Stop_Off);
    }
    if (!ok) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Note"), QStringLiteral("Couldn\u00B4t play song"),
                        QMessageBox::Ok, m_window);
        box.exec();
    }
}

void TransportController::PlayPauseMouseDown() { show(m_bar.PlayPause, m_playing ? m_bar.Stop_Over : m_bar.PlayOver); }

void TransportController::PlayPauseMouseUp() { show(m_bar.PlayPause, m_playing ? m_bar.Stop_Off : m_bar.playoff); }

void TransportController::seekBarTo(int x)
{
    LevelBar *bar = m_bar.postime;
    SetBarPosition(bar, BarPosition(x, bar->maximum(), bar->width()));
    m_seekTarget = bar->value();
}

void TransportController::postimeMouseDown(int x)
{
    setDragging(true);
    seekBarTo(x);
}

void TransportController::postimeMouseMove(int x)
{
    if (m_dragging && m_playing)
        seekBarTo(x);
}

void TransportController::postimeMouseUp()
{
    m_seekTarget = m_bar.postime->value();
    setDragging(false);
    // A halted stream is moved too, and stays halted.
    m_engine.SeekTo(m_seekTarget);
}

void TransportController::SeekTo(int seconds)
{
    SetBarPosition(m_bar.postime, seconds);
    m_seekTarget = m_bar.postime->value();
    m_engine.SeekTo(m_seekTarget);
}

void TransportController::volMouseDown()
{
    setDragging(true);
    m_bar.vol->setTextVisible(true);
}

void TransportController::volMouseMove(int x)
{
    if (!m_dragging)
        return;
    m_bar.vol->setCursor(Qt::UpArrowCursor);
    SetVolume(BarPosition(x, 100, m_bar.vol->width()));
}

void TransportController::SetVolume(int value)
{
    m_bar.vol->setValue(value);
    m_engine.SetVolume(quint16(m_bar.vol->value() * VolumeStep));
}

void TransportController::volMouseUp()
{
    setDragging(false);
    m_bar.vol->unsetCursor();
    m_bar.vol->setTextVisible(false);
}

void TransportController::Timer1Timer()
{
    // Only what changes is repainted: a label repaints the bar beneath it on every set.
    const QString running = RunningTextStep(m_left.nowplay->text());
    if (running != m_left.nowplay->text())
        m_left.nowplay->setRunningStep(running);
    if (!m_bar.Status->text().isEmpty())
        m_bar.Status->clear();
    // With both lines empty a tick has nothing to do: the timer rests until one gets text, so an
    // idle window does not wake five times a second.
    if (m_left.nowplay->text().isEmpty() && m_bar.Status->text().isEmpty()) {
        m_bar.Timer1->stop();
        m_timer1Resting = true;
    }
}

void TransportController::wakeTimer1()
{
    if (m_timer1Resting && !(m_left.nowplay->text().isEmpty() && m_bar.Status->text().isEmpty())) {
        m_timer1Resting = false;
        m_bar.Timer1->start();
    }
}

bool TransportController::eventFilter(QObject *watched, QEvent *event)
{
    // The buffering bar lies over the seek bar and seeks like it.
    if (watched == m_bar.PosDone) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            postimeMouseDown(static_cast<QMouseEvent *>(event)->position().toPoint().x());
            break;
        case QEvent::MouseMove:
            postimeMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint().x());
            break;
        case QEvent::MouseButtonRelease:
            postimeMouseUp();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
