#pragma once
#include "ui/main/MainWindowAreas.h"
#include "ui/main/Player.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>

// The bottom bar's transport controls: the play/pause button and its pictures, the Next and
// Previous pictures, seeking with the seek bar (and the buffering bar over it), the volume bar,
// and the running now-playing text with the status line. Each control asks the Player for its
// command; the Player's signals come back here as pictures. Owns the drag of the bars.
class TransportController : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the note that a song could not be played.
    TransportController(Player &player, const BottomBar &bar, const LeftColumn &left, QWidget *window,
                        QObject *parent);

    bool Dragging() const { return m_dragging; }  // one flag for the seek, buffering and volume bars
    int SeekTarget() const { return m_seekTarget; }  // whole seconds

    void PlayPauseMouseDown();
    void PlayPauseMouseUp();  // also when the pointer leaves
    // Seeking: x is the pointer's offset within the bar that got the event.
    void postimeMouseDown(int x);
    void postimeMouseMove(int x);
    void postimeMouseUp();
    void volMouseDown();
    void volMouseMove(int x);
    void volMouseUp();
    void Timer1Timer();

signals:
    void draggingChanged(bool dragging);
    void albumArtClicked(const QPixmap &picture);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(ImageBox *button, const ImageBox *picture);
    void showPlaying(bool playing, Player::From from);
    void tellCouldNotPlay();
    // Starts the running-text timer again once either line has text.
    void wakeTimer1();
    void seekBarTo(int x);
    void setDragging(bool dragging);

    Player &m_player;
    BottomBar m_bar;
    LeftColumn m_left;
    QWidget *m_window;
    bool m_dragging = false;
    bool m_timer1Resting = false;  // stopped by its own tick for want of text, not by anyone else
    int m_seekTarget = 0;
};
