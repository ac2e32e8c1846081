/*
 * Shows a single picture at its own size in a label fixed at the top-left, with the window sized
 * exactly to it. A release of the mouse on the picture, seen through an event filter, hides the
 * window. Closing it also hides it and drops the picture.
 */
#include "ui/windows/TForm7.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>

TForm7::TForm7(QWidget *parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QStringLiteral("Album Preview"));
    resize(518, 398);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(0, 0);
    Image1->installEventFilter(this);
}

void TForm7::ShowPicture(const QPixmap &picture)
{
    // copy() gives the label its own pixels, independent of the caller's pixmap.
    Image1->setPixmap(picture.copy());
    Image1->resize(picture.size());
    // The client area is the picture; the window manager adds its own frame around it.
    setFixedSize(picture.size());
    show();
    raise();
}

void TForm7::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
    // Only closing drops the pixmap; a click hides the window and keeps it.
    Image1->clear();
}

bool TForm7::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease)
        hide();
    // The base result is returned, so the release still reaches the label.
    return QWidget::eventFilter(watched, event);
}
