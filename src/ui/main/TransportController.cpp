/*
 * Connects the bottom bar's drawn controls and the left column to a Player. Clicks, drags and keys
 * become Player commands (PlayPause, SeekTo, SetVolume). The Player's signals come back as button
 * pictures, bar values and a modal note. The seek bar, the buffering bar over it and the volume
 * bar all share one m_dragging flag. A mouse seek moves only the bar until release, and then hands
 * the target to the Player. A repeating timer steps the now-playing text and clears the status
 * line. It stops itself once both lines are empty, and wakeTimer1 starts it again when either
 * label reports new text.
 */
#include "ui/main/TransportController.h"

#include "playback/TransportRules.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

using namespace tw;

TransportController::TransportController(Player &player, const BottomBar &bar, const LeftColumn &left,
                                         QWidget *window, QObject *parent)
    : QObject(parent), m_player(player), m_bar(bar), m_left(left), m_window(window)
{
    // The Button origin lets showPlaying pick the hover picture, since the pointer is then on the
    // button.
    connect(bar.PlayPause, &ImageBox::clicked, this, [this] { m_player.PlayPause(Player::From::Button); });
    connect(&player, &Player::playPauseAsked, this, [this] { BringToFront(m_left.panAlbum); });
    connect(&player, &Player::playingChanged, this, &TransportController::showPlaying);
    connect(&player, &Player::startFailed, this, &TransportController::tellCouldNotPlay);
    connect(bar.PlayPause, &ImageBox::pressed, this, &TransportController::PlayPauseMouseDown);
    connect(bar.PlayPause, &ImageBox::released, this, &TransportController::PlayPauseMouseUp);
    // Leaving counts as a release, so the pressed picture does not stay after the pointer slips
    // off the button while held.
    connect(bar.PlayPause, &ImageBox::left, this, &TransportController::PlayPauseMouseUp);

    // Next keeps its pressed picture only until the pointer moves over it or leaves; Previous goes
    // back on release or leave.
    connect(bar.Next, &ImageBox::pressed, this, [this] { show(m_bar.Next, m_bar.Next_on); });
    connect(bar.Next, &ImageBox::moved, this, [this] { show(m_bar.Next, m_bar.next_off); });
    connect(bar.Next, &ImageBox::left, this, [this] { show(m_bar.Next, m_bar.next_off); });
    connect(bar.Previous, &ImageBox::pressed, this, [this] { show(m_bar.Previous, m_bar.Prev_on); });
    connect(bar.Previous, &ImageBox::released, this, [this] { show(m_bar.Previous, m_bar.Prev_Off); });
    connect(bar.Previous, &ImageBox::left, this, [this] { show(m_bar.Previous, m_bar.Prev_Off); });

    // Only x is used, as the offset within the bar that got the press.
    connect(bar.postime, &LevelBar::pressed, this, [this](QPoint p) { postimeMouseDown(p.x()); });
    connect(bar.postime, &LevelBar::moved, this, [this](QPoint p) { postimeMouseMove(p.x()); });
    connect(bar.postime, &LevelBar::released, this, &TransportController::postimeMouseUp);
    // The buffering bar covers part of the seek bar, so its mouse events are caught in eventFilter
    // and handled as seek-bar events.
    bar.PosDone->installEventFilter(this);
    // "%v" prints the bare value, seen only while a volume drag makes the text visible.
    bar.vol->setFormat(QStringLiteral("%v"));
    connect(bar.vol, &LevelBar::pressed, this, &TransportController::volMouseDown);
    connect(bar.vol, &LevelBar::moved, this, [this](QPoint p) { volMouseMove(p.x()); });
    connect(bar.vol, &LevelBar::released, this, &TransportController::volMouseUp);
    // The keyboard and screen readers move the bars by value.
    connect(bar.vol, &LevelBar::valueRequested, &player, &Player::SetVolume);
    // Bar values and Player positions are both whole seconds, as the seeked handler below also
    // relies on; these seeks skip the drag.
    connect(bar.postime, &LevelBar::valueRequested, &player, &Player::SeekTo);
    // The bar takes the Player's volume once here; after that it follows volumeChanged.
    bar.vol->setValue(player.Volume());
    connect(&player, &Player::volumeChanged, bar.vol, &QProgressBar::setValue);
    connect(&player, &Player::seeked, this, [this](int seconds) {
        SetBarPosition(m_bar.postime, seconds);
        // The target is read back from the bar, so it stays in range: seeked(500) on a bar whose
        // maximum is 300 leaves the target at 300.
        m_seekTarget = m_bar.postime->value();
    });

    // Sends the picture the album art shows now, drawn from its source if it has been let go.
    connect(left.albumart, &ImageBox::clicked, this, [this] { emit albumArtClicked(m_left.albumart->pixmap()); });

    connect(bar.Timer1, &QTimer::timeout, this, &TransportController::Timer1Timer);
    // The timer starts running and may later rest; see Timer1Timer and wakeTimer1.
    bar.Timer1->start();
    // Any new text on either line is a chance to wake a resting timer.
    connect(left.nowplay, &NoticeLabel::textSet, this, &TransportController::wakeTimer1);
    connect(bar.Status, &NoticeLabel::textSet, this, &TransportController::wakeTimer1);
}

void TransportController::showPlaying(bool playing, Player::From from)
{
    // Every change of play state raises the album panel, which hides the panel that shares its
    // place.
    BringToFront(m_left.panAlbum);
    // Screen readers hear what the button does now.
    m_bar.PlayPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Asked as the button asks, the pointer is taken to be over it.
    show(m_bar.PlayPause, !playing                       ? m_bar.PlayOver
                          : from == Player::From::Button ? m_bar.Stop_Over
                                                         : m_bar.Stop_Off);
}

void TransportController::tellCouldNotPlay()
{
    BringToFront(m_left.panAlbum);
    // exec runs a modal loop until OK is pressed, which is why screen-reader presses are queued
    // rather than made inside the request.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Note"), QStringLiteral("Couldn\u00B4t play song"),
                    QMessageBox::Ok, m_window);
    box.exec();
}

void TransportController::setDragging(bool dragging)
{
    // draggingChanged fires only on a real change, so a second release of the shared flag emits
    // nothing.
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    emit draggingChanged(dragging);
}

void TransportController::show(ImageBox *button, const ImageBox *picture)
{
    button->showPictureOf(picture);
    // repaint paints at once instead of waiting for the event loop, so the picture changes within
    // the mouse handler itself.
    button->repaint();
}

void TransportController::PlayPauseMouseDown()
{
    show(m_bar.PlayPause, m_player.Playing() ? m_bar.Stop_Over : m_bar.PlayOver);
}

void TransportController::PlayPauseMouseUp()
{
    show(m_bar.PlayPause, m_player.Playing() ? m_bar.Stop_Off : m_bar.playoff);
}

void TransportController::seekBarTo(int x)
{
    LevelBar *bar = m_bar.postime;
    // BarPosition maps x over the bar's width onto 0..maximum, and SetBarPosition clamps the
    // result to the bar's range.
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
    // While halted, moves are ignored: the bar stays where it was pressed until release.
    if (m_dragging && m_player.Playing())
        seekBarTo(x);
}

void TransportController::postimeMouseUp()
{
    // The target is read again at release, and the Player seeks even when no move came after the
    // press.
    m_seekTarget = m_bar.postime->value();
    setDragging(false);
    // A halted stream is moved too, and stays halted.
    m_player.SeekTo(m_seekTarget);
}

void TransportController::volMouseDown()
{
    setDragging(true);
    m_bar.vol->setTextVisible(true);
}

void TransportController::volMouseMove(int x)
{
    // Mouse tracking sends moves without a press; only a drag started by volMouseDown sets the
    // volume.
    if (!m_dragging)
        return;
    m_bar.vol->setCursor(Qt::UpArrowCursor);
    // The pointer is mapped onto 0..100 by the bar's width, whatever the bar's own maximum is.
    m_player.SetVolume(BarPosition(x, 100, m_bar.vol->width()));
}

void TransportController::volMouseUp()
{
    // This clears the flag the seek bar shares, so a volume release also ends any seek drag.
    setDragging(false);
    m_bar.vol->unsetCursor();
    m_bar.vol->setTextVisible(false);
}

void TransportController::Timer1Timer()
{
    // Only what changes is repainted: a label repaints the bar beneath it on every set.
    const QString running = RunningTextStep(m_left.nowplay->text());
    // The label is touched only when the step changed, so a short or empty text costs no repaint.
    if (running != m_left.nowplay->text())
        m_left.nowplay->setRunningStep(running);
    // A status text lasts only until the next tick.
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
    // m_timer1Resting restarts only a timer that stopped itself, never one stopped elsewhere.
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
    // The event is not consumed, so the buffering bar still handles it as usual.
    return QObject::eventFilter(watched, event);
}
