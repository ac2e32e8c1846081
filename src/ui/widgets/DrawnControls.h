#pragma once
#include "ui/widgets/RunningTextStrip.h"

#include <climits>
#include <functional>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QWidget>

// Small controls of the main window that report the mouse, so the handlers of other parts of the
// program attach by signals.

// A picture: drawn at its own size from the top left corner (clipped), stretched over the whole
// control, fitted into it keeping its proportions and centred, or repeated from the left edge
// (tiles starting below a limit, see setTilingLimit).
class ImageBox : public QWidget
{
    Q_OBJECT
public:
    enum class Fit { Natural, Stretch, Proportional, Tiled };

    explicit ImageBox(QWidget *parent = nullptr, Fit fit = Fit::Natural);

    void setPixmap(const QPixmap &pixmap);
    // One of the skin's pictures by name, drawn when it is first painted or asked for: a window's
    // pictures cost nothing until it shows. At its own size only as far as the box was ever seen.
    void setPicture(const QString &name);
    // A picture drawn by `draw` whenever the box needs it: let go between repaints as a large skin
    // picture is, so that the box keeps only what it is drawn from (a compressed picture, say).
    // `first` is what draw gives now.
    void setPictureSource(const QPixmap &first, std::function<QPixmap()> draw);
    QPixmap pixmap() const;
    // The same picture as another box (the transport buttons take theirs from hidden holders).
    void showPictureOf(const ImageBox *source);
    Fit fit() const { return m_fit; }
    // Tiled: a tile is drawn at each multiple of the picture's width below this x.
    void setTilingLimit(int x) { m_tilingLimit = x; }

    // A large skin picture is needed only to paint (the window keeps the pixels in between): it is
    // let go once the box has not been painted for LetGoAfterMs, and drawn again when next painted.
    static constexpr int LetGoAfterMs = 5000;
    void letPictureGo();
    bool holdsPicture() const { return !m_pixmap.isNull(); }

    // A picture that works as a button: reached with Tab (a click does not take the focus, so the
    // mouse changes nothing on screen), pressed with Enter or Space, and told to screen readers by
    // what it does. A toggle also tells whether it is on (the picture shows it to the eye).
    enum class Button { None, Push, Toggle };
    void makeButton(const QString &accessibleName, Button kind = Button::Push);
    Button button() const { return m_button; }
    void setChecked(bool on);
    bool isChecked() const { return m_checked; }
    // What a click does, from the keyboard or a screen reader.
    void press() { emit clicked(); }

signals:
    void clicked();          // before released() of the same press
    void doubleClicked();
    void pressed(QPoint pos, Qt::MouseButton button);
    void released(QPoint pos, Qt::MouseButton button);
    void moved(QPoint pos);
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void drawPicture(int width);
    bool canDrawAgain() const { return !m_picture.isEmpty() || m_source; }

    QPixmap m_pixmap;
    QString m_picture;  // the skin picture's name, when set by name
    std::function<QPixmap()> m_source;  // or what draws it
    int m_drawnWidth = 0;  // at its own size: how much of it was drawn, again so after letting go
    QBasicTimer m_letGo;
    QElapsedTimer m_sincePaint;
    Fit m_fit;
    int m_tilingLimit = INT_MAX;
    Button m_button = Button::None;
    bool m_checked = false;
};

// A label that reports clicks; a link for the keyboard and screen readers too.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A label that says when its text is set or cleared, so a timer that only has work while there is
// text can rest in between. (Set through this type; QLabel's own setText does not report.)
// Screen readers hear each new text once, without the blanks it may be padded with; a step of the
// running text (the same text turned) is a look only and tells them nothing.
// Opaque over one plain colour, a step is drawn from one layout of its text (RunningTextStrip).
class NoticeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit NoticeLabel(QWidget *parent = nullptr);

    // The name is told first: then the label has one and sends nothing of its own.
    void setText(const QString &text)
    {
        announce(text);
        QLabel::setText(text);
        startTurns(text);
        emit textSet();
    }
    void clear()
    {
        announce({});
        QLabel::clear();
        startTurns({});
        emit textSet();
    }
    // The text last set, turned by one more character, painted at once.
    void setRunningStep(const QString &text);
    // Steps of the present text drawn from its layout so far (see RunningTextStrip).
    int stepsFromLayout() const { return m_fromLayout; }

signals:
    void textSet();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void announce(const QString &text);
    void startTurns(const QString &text);
    void forgetLayout();
    bool showsTurn() const;
    bool layoutReady();
    QRect textArea() const;
    int textFlags() const;
    void drawText(QPainter &painter, const QRect &area, const QString &text) const;

    QString m_text;  // as last set; a step shows it turned by m_turn characters
    qsizetype m_turn = 0;
    RunningTextStrip m_strip;
    bool m_layoutTried = false;
    int m_fromLayout = 0;
};

// The look of the volume and position bars, with the mouse reported in the bar's own pixels.
// For the keyboard and screen readers a slider: reached with Tab, moved with the arrow keys (a
// step), Page Up and Page Down (a page), Home and End; it asks for the new value and its owner
// decides (the bar shows what the player does).
class LevelBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit LevelBar(QWidget *parent = nullptr);

    void setSteps(int single, int page);
    int singleStep() const { return m_singleStep; }
    // Asks for a value, kept within the range.
    void requestValue(int value);

signals:
    void pressed(QPoint pos);
    void moved(QPoint pos);
    void released(QPoint pos);
    void valueRequested(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_singleStep = 1;
    int m_pageStep = 10;
};

// Value of a progress bar kept within its range (a value beyond it is taken as the nearer end).
void SetBarPosition(QProgressBar *bar, int value);

// Of two controls sharing one place, makes this one the one seen. The one it covers is hidden
// too, so that neither Tab nor a screen reader finds what the eye cannot (see ShareOnePlace).
void BringToFront(QWidget *control);
// Makes two controls the two of one place, each covering the other when brought to the front.
void ShareOnePlace(QWidget *a, QWidget *b);
// Puts a control beneath the others of its place, where it is not seen.
void SendToBack(QWidget *control);
