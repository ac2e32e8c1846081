#pragma once
#include "ui/main/MainWindowAreas.h"
#include "ui/main/PlayQueue.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>

namespace tw {
class PlayerEngine;
}

// The bottom bar's transport controls: the play/pause action with its button pictures, the Next
// and Previous pictures, seeking with the seek bar (and the buffering bar over it), the volume bar,
// and the running now-playing text with the status line. Owns Playing and the drag of the bars.
class TransportController : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the note that a song could not be played.
    TransportController(PlayQueue &queue, tw::PlayerEngine &engine, const BottomBar &bar, const LeftColumn &left,
                        QWidget *window, QObject *parent);

    bool Playing() const { return m_playing; }
    bool Dragging() const { return m_dragging; }  // one flag for the seek, buffering and volume bars
    int SeekTarget() const { return m_seekTarget; }  // whole seconds

    // The play/pause action: the button passes itself; a double-click, Space and the tray pass none.
    void PlayPauseClick(QObject *Sender);
    // Halts the stream where it is; the button shows its play picture.
    void Halt();

    void PlayPauseMouseDown();
    void PlayPauseMouseUp();  // also when the pointer leaves
    // Seeking: x is the pointer's offset within the bar that got the event.
    void postimeMouseDown(int x);
    void postimeMouseMove(int x);
    void postimeMouseUp();
    void volMouseDown();
    void volMouseMove(int x);
    void volMouseUp();
    // The volume bar's value 0..100 and the output volume with it.
    void SetVolume(int value);
    // The seek bar's position and the stream with it, as a release of the mouse on the bar does.
    void SeekTo(int seconds);
    void Timer1Timer();

signals:
    void playingChanged(bool playing);
    void draggingChanged(bool dragging);
    // The QueueController starts the row (synchronously: the options run within the start).
    void startRowRequested(QTreeWidgetItem *row, const RowStart &options);
    void albumArtClicked(const QPixmap &picture);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(ImageBox *button, const ImageBox *picture);
    // Starts the selected row of the ActiveList; false when there is none.
    bool startSelectedRow(const ImageBox *picture);
    // Starts the running-text timer again once either line has text.
    void wakeTimer1();
    void seekBarTo(int x);
    void setPlaying(bool playing);
    void setDragging(bool dragging);

    PlayQueue &m_queue;
    tw::PlayerEngine &m_engine;
    BottomBar m_bar;
    LeftColumn m_left;
    QWidget *m_window;
    bool m_playing = false;
    bool m_dragging = false;
    bool m_timer1Resting = false;  // stopped by its own tick for want of text, not by anyone else
    int m_seekTarget = 0;
};
