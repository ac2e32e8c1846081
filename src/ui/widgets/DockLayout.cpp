/*
 * Lays out items in the order they were added. setGeometry carves each visible edge dock out of
 * the rectangle that remains, and every Fill item then gets whatever is left. Items from addItem
 * count as Fill with extent 0. The layout deletes the items it still holds when destroyed, and
 * takeAt hands an item's ownership to the caller.
 */
#include "ui/widgets/DockLayout.h"

#include <QWidget>

DockLayout::DockLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

DockLayout::~DockLayout()
{
    // Only the layout items are deleted; their widgets belong to the parent widget.
    for (Item &i : m_items)
        delete i.item;
}

void DockLayout::dock(QWidget *widget, Dock where, int extent)
{
    // addChildWidget reparents the widget onto the layout's parent as needed.
    addChildWidget(widget);
    m_items.push_back({new QWidgetItem(widget), where, extent});
    invalidate();
}

void DockLayout::addItem(QLayoutItem *item) { m_items.push_back({item, Dock::Fill, 0}); }

QLayoutItem *DockLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].item : nullptr;
}

QLayoutItem *DockLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[size_t(index)].item;
    m_items.erase(m_items.begin() + index);
    return item;
}

void DockLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QRect rest = rect;
    for (const Item &i : m_items) {
        QWidget *w = i.item->widget();
        // A hidden docked widget takes no strip, and the space goes to what follows.
        if (i.where == Dock::Fill || (w && w->isHidden()))
            continue;
        switch (i.where) {
        case Dock::Top:
            w->setGeometry(rest.left(), rest.top(), rest.width(), i.extent);
            rest.setTop(rest.top() + i.extent);
            break;
        case Dock::Bottom:
            // With rest.bottom() at 599 and an extent of 40, the widget gets y 560 and height 40,
            // and rest.bottom() becomes 559.
            w->setGeometry(rest.left(), rest.bottom() + 1 - i.extent, rest.width(), i.extent);
            rest.setBottom(rest.bottom() - i.extent);
            break;
        case Dock::Left:
            w->setGeometry(rest.left(), rest.top(), i.extent, rest.height());
            rest.setLeft(rest.left() + i.extent);
            break;
        case Dock::Right:
            w->setGeometry(rest.right() + 1 - i.extent, rest.top(), i.extent, rest.height());
            rest.setRight(rest.right() - i.extent);
            break;
        case Dock::Fill:
            break;
        }
    }
    // A second pass gives Fill items the space left after every edge dock, wherever they appear in
    // the list.
    for (const Item &i : m_items) {
        if (i.where == Dock::Fill)
            i.item->widget() ? i.item->widget()->setGeometry(rest) : i.item->setGeometry(rest);
    }
}

QSize DockLayout::sizeHint() const
{
    // The hint is the parent's current size, so the layout never asks its parent to grow or
    // shrink.
    return parentWidget() ? parentWidget()->size() : QSize();
}
