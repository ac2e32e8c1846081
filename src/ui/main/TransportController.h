#pragma once
#include <QObject>
#include <QPoint>

class ImageBox;
class TForm1;

// The bottom bar's transport controls: the play/pause action with its button pictures, the Next
// and Previous pictures, seeking with the seek bar (and the buffering bar over it), the volume bar,
// and the running now-playing text with the status line.
class TransportController : public QObject
{
    Q_OBJECT
public:
    explicit TransportController(TForm1 &form);

    bool Playing = false;
    bool Dragging = false;  // one flag for the seek, buffering and volume bars
    int SeekTarget = 0;     // whole seconds

    // The play/pause action: the button passes itself; a double-click, Space and the tray pass none.
    void PlayPauseClick(QObject *Sender);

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(ImageBox *button, const ImageBox *picture);
    // Starts the selected row of the ActiveList; false when there is none.
    bool startSelectedRow(const ImageBox *picture);
    void halt();
    void seekBarTo(int x);

    TForm1 &m_form;
};
