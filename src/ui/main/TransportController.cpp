#include "ui/main/TransportController.h"

#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "playback/TransportRules.h"
#include "ui/main/PlayerController.h"
#include "ui/main/QueueController.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/TForm7.h"
#include "ui/windows/Tray.h"
#include "ui/windows/WindowRegistry.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

using namespace tw;

TransportController::TransportController(TForm1 &form) : QObject(&form), m_form(form)
{
    connect(form.PlayPause, &ImageBox::clicked, this, [this] { PlayPauseClick(m_form.PlayPause); });
    connect(form.PlayPause, &ImageBox::pressed, this, &TransportController::PlayPauseMouseDown);
    connect(form.PlayPause, &ImageBox::released, this, &TransportController::PlayPauseMouseUp);
    connect(form.PlayPause, &ImageBox::left, this, &TransportController::PlayPauseMouseUp);
    connect(form.Tray, &TrayIcon::playStopRequested, this, [this] { PlayPauseClick(nullptr); });

    connect(form.Next, &ImageBox::pressed, this, [this] { show(m_form.Next, m_form.Next_on); });
    connect(form.Next, &ImageBox::moved, this, [this] { show(m_form.Next, m_form.next_off); });
    connect(form.Next, &ImageBox::left, this, [this] { show(m_form.Next, m_form.next_off); });
    connect(form.Previous, &ImageBox::pressed, this, [this] { show(m_form.Previous, m_form.Prev_on); });
    connect(form.Previous, &ImageBox::released, this, [this] { show(m_form.Previous, m_form.Prev_Off); });
    connect(form.Previous, &ImageBox::left, this, [this] { show(m_form.Previous, m_form.Prev_Off); });

    connect(form.postime, &LevelBar::pressed, this, [this](QPoint p) { postimeMouseDown(p.x()); });
    connect(form.postime, &LevelBar::moved, this, [this](QPoint p) { postimeMouseMove(p.x()); });
    connect(form.postime, &LevelBar::released, this, &TransportController::postimeMouseUp);
    form.PosDone->installEventFilter(this);
    form.vol->setFormat(QStringLiteral("%v"));
    connect(form.vol, &LevelBar::pressed, this, &TransportController::volMouseDown);
    connect(form.vol, &LevelBar::moved, this, [this](QPoint p) { volMouseMove(p.x()); });
    connect(form.vol, &LevelBar::released, this, &TransportController::volMouseUp);

    connect(form.albumart, &ImageBox::clicked, this, [this] {
        if (TForm7 *preview = AppWindows().Form7)
            preview->ShowPicture(m_form.albumart->pixmap());
    });

    connect(form.Timer1, &QTimer::timeout, this, &TransportController::Timer1Timer);
    form.Timer1->start();
}

void TransportController::show(ImageBox *button, const ImageBox *picture)
{
    button->showPictureOf(picture);
    button->repaint();
}

void TransportController::halt()
{
    m_form.player->Engine().Halt();
    Playing = false;
    show(m_form.PlayPause, m_form.PlayOver);
}

bool TransportController::startSelectedRow(const ImageBox *picture)
{
    m_form.PlayingRow.Clear();
    QTreeWidgetItem *row = QueueController::SelectedRow(m_form.ActiveList);
    if (!row)
        return false;
    QueueController::StartOptions options;
    options.afterFirstRedraw = [this, picture] {
        Playing = true;
        show(m_form.PlayPause, picture);
    };
    options.reportArtFailure = true;
    m_form.queue->StartRow(row, options);
    return true;
}

void TransportController::PlayPauseClick(QObject *Sender)
{
    TForm1::BringToFront(m_form.panAlbum);
    if (!m_form.ActiveList)
        return;
    bool ok = true;
    if (Sender) {
        if (Playing) {
            halt();
            SendMsnStatus(true);
        } else if (!m_form.PlayingRow.IsNone()) {
            m_form.player->Engine().Resume();
            Playing = true;
            show(m_form.PlayPause, m_form.Stop_Over);
        } else if (QueueController::SelectedRow(m_form.ActiveList)) {
            ok = startSelectedRow(m_form.Stop_Over);
        }
    } else {
        // No selected row and no PlayingRow count as the same row.
        if (QueueController::SelectedRow(m_form.ActiveList) == m_form.PlayingRow.Row())
            halt();
        else
            ok = startSelectedRow(m_form.Stop_Off);
    }
    if (!ok) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Note"), QStringLiteral("Couldn\u00B4t play song"),
                        QMessageBox::Ok, &m_form);
        box.exec();
    }
}

void TransportController::PlayPauseMouseDown() { show(m_form.PlayPause, Playing ? m_form.Stop_Over : m_form.PlayOver); }

void TransportController::PlayPauseMouseUp() { show(m_form.PlayPause, Playing ? m_form.Stop_Off : m_form.playoff); }

void TransportController::seekBarTo(int x)
{
    LevelBar *bar = m_form.postime;
    SetBarPosition(bar, BarPosition(x, bar->maximum(), bar->width()));
    SeekTarget = bar->value();
}

void TransportController::postimeMouseDown(int x)
{
    Dragging = true;
    seekBarTo(x);
}

void TransportController::postimeMouseMove(int x)
{
    if (Dragging && Playing)
        seekBarTo(x);
}

void TransportController::postimeMouseUp()
{
    SeekTarget = m_form.postime->value();
    Dragging = false;
    // A halted stream is moved too, and stays halted.
    m_form.player->Engine().SeekTo(SeekTarget);
}

void TransportController::volMouseDown()
{
    Dragging = true;
    m_form.vol->setTextVisible(true);
}

void TransportController::volMouseMove(int x)
{
    if (!Dragging)
        return;
    m_form.vol->setCursor(Qt::UpArrowCursor);
    m_form.vol->setValue(BarPosition(x, 100, m_form.vol->width()));
    m_form.player->Engine().SetVolume(quint16(m_form.vol->value() * VolumeStep));
}

void TransportController::volMouseUp()
{
    Dragging = false;
    m_form.vol->unsetCursor();
    m_form.vol->setTextVisible(false);
}

void TransportController::Timer1Timer()
{
    m_form.nowplay->setText(RunningTextStep(m_form.nowplay->text()));
    m_form.Status->clear();
}

bool TransportController::eventFilter(QObject *watched, QEvent *event)
{
    // The buffering bar lies over the seek bar and seeks like it.
    if (watched == m_form.PosDone) {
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
