#include "ui/widgets/DrawnControls.h"

#include "ui/widgets/Skin.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

ImageBox::ImageBox(QWidget *parent, Fit fit) : QWidget(parent), m_fit(fit)
{
    setMouseTracking(true);
}

void ImageBox::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    m_picture.clear();
    update();
}

void ImageBox::setPicture(const QString &name)
{
    m_pixmap = QPixmap();
    m_picture = name;
    update();
}

QPixmap ImageBox::pixmap() const
{
    if (m_picture.isEmpty())
        return m_pixmap;
    const bool whole = !m_pixmap.isNull() && m_pixmap.deviceIndependentSize() == skin::PictureSize(m_picture);
    return whole ? m_pixmap : skin::Picture(m_picture);
}

void ImageBox::showPictureOf(const ImageBox *source)
{
    if (source->m_picture.isEmpty())
        setPixmap(source->m_pixmap);
    else
        setPicture(source->m_picture);
}

void ImageBox::drawPicture(int width)
{
    if (m_picture.isEmpty())
        return;
    if (m_fit != Fit::Natural) {
        if (m_pixmap.isNull())
            m_pixmap = skin::Picture(m_picture);
        return;
    }
    // At its own size only the part seen is drawn; the box may be far wider than its parent
    // (the top bar's strip). Grown in steps, so that widening the window seldom draws again.
    constexpr int Step = 256;
    if (!m_pixmap.isNull() && m_pixmap.deviceIndependentSize().width() >= qMin(width, skin::PictureSize(m_picture).width()))
        return;
    m_pixmap = skin::PictureLeft(m_picture, (width + Step - 1) / Step * Step);
}

void ImageBox::paintEvent(QPaintEvent *event)
{
    drawPicture(event->rect().right() + 1);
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
    case Fit::Tiled: {
        const int tile = qRound(m_pixmap.deviceIndependentSize().width());
        const qint64 tiles = tile > 0 ? (qint64(m_tilingLimit) + tile - 1) / tile : 0;
        painter.drawTiledPixmap(QRect(0, 0, int(qMin<qint64>(width(), tiles * tile)), height()), m_pixmap);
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
