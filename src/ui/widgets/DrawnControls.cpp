#include "ui/widgets/DrawnControls.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ImageBox::ImageBox(QWidget *parent, Fit fit) : QWidget(parent), m_fit(fit)
{
    setMouseTracking(true);
}

void ImageBox::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void ImageBox::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (m_fit) {
    case Fit::Natural:
        painter.drawPixmap(0, 0, m_pixmap);
        break;
    case Fit::Stretch:
        painter.drawPixmap(rect(), m_pixmap);
        break;
    case Fit::Proportional: {
        const QSize size = m_pixmap.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, m_pixmap);
        break;
    }
    }
}

void ImageBox::mousePressEvent(QMouseEvent *event)
{
    emit pressed(event->position().toPoint(), event->button());
}

void ImageBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(pos))
        emit clicked();
    emit released(pos, event->button());
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    emit pressed(event->position().toPoint(), event->button());
}

void ImageBox::mouseMoveEvent(QMouseEvent *event) { emit moved(event->position().toPoint()); }

void ImageBox::enterEvent(QEnterEvent *) { emit entered(); }

void ImageBox::leaveEvent(QEvent *) { emit left(); }

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

LevelBar::LevelBar(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(false);
    setMouseTracking(true);
}

void LevelBar::mousePressEvent(QMouseEvent *event) { emit pressed(event->position().toPoint()); }

void LevelBar::mouseMoveEvent(QMouseEvent *event) { emit moved(event->position().toPoint()); }

void LevelBar::mouseReleaseEvent(QMouseEvent *event) { emit released(event->position().toPoint()); }

void SetBarPosition(QProgressBar *bar, int value)
{
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void BringToFront(QWidget *control)
{
    control->show();
    control->raise();
}

void SendToBack(QWidget *control)
{
    control->lower();
    control->hide();
}
