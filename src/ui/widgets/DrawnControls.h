#pragma once
#include <climits>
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
    QPixmap pixmap() const;
    // The same picture as another box (the transport buttons take theirs from hidden holders).
    void showPictureOf(const ImageBox *source);
    Fit fit() const { return m_fit; }
    // Tiled: a tile is drawn at each multiple of the picture's width below this x.
    void setTilingLimit(int x) { m_tilingLimit = x; }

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

private:
    void drawPicture(int width);

    QPixmap m_pixmap;
    QString m_picture;  // the skin picture's name, when set by name
    Fit m_fit;
    int m_tilingLimit = INT_MAX;
};

// A label that reports clicks.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A label that says when its text is set or cleared, so a timer that only has work while there is
// text can rest in between. (Set through this type; QLabel's own setText does not report.)
class NoticeLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setText(const QString &text)
    {
        QLabel::setText(text);
        emit textSet();
    }
    void clear()
    {
        QLabel::clear();
        emit textSet();
    }

signals:
    void textSet();
};

// The look of the volume and position bars, with the mouse reported in the bar's own pixels.
class LevelBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit LevelBar(QWidget *parent = nullptr);

signals:
    void pressed(QPoint pos);
    void moved(QPoint pos);
    void released(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Value of a progress bar kept within its range (a value beyond it is taken as the nearer end).
void SetBarPosition(QProgressBar *bar, int value);

// Of two controls sharing one place, makes this one the one seen.
void BringToFront(QWidget *control);
// Puts a control beneath the others of its place, where it is not seen.
void SendToBack(QWidget *control);
