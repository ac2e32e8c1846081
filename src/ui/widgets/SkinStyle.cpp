/*
 * Adds the skin's looks on top of Fusion. setLook records a look for each widget in a hash, and
 * every override first asks look(widget), handles only that look's elements and passes all others
 * to Fusion through QProxyStyle. Scroll bars with a bar look have no arrows: subControlRect lays
 * the handle over the whole bar, sized from the page step with a floor from pixelMetric, and
 * drawComplexControl paints the groove and handle from those rectangles. Level bars get a
 * one-pixel edge and a shaded fill, and menus a flat panel whose item sizes in sizeFromContents
 * match what drawMenuItem draws.
 */
#include "ui/widgets/SkinStyle.h"

#include "ui/widgets/Skin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace {

using Look = SkinStyle::Look;

// The flat scroll bars: no arrows, a plain groove and a plain handle.
struct BarLook {
    // The bar's thickness, returned as PM_ScrollBarExtent.
    int extent;
    // The handle's least length along the bar, returned as PM_ScrollBarSliderMin.
    int shortestHandle;
    // `hovered` is used while the mouse is over the handle.
    QColor groove, handle, hovered;
};
const BarLook ListBar{11, 28, QColor(0x26, 0x26, 0x26), QColor(0x4B, 0x4B, 0x4B), QColor(0x5E, 0x5E, 0x5E)};
// With no least length, the header bar's handle keeps its proportional share however small that
// is; a handle of zero length gives an invalid rectangle and is not painted.
const BarLook HeaderBar{8, 0, skin::HeaderScrollBar, QColor(0x8A, 0x8A, 0x8A), QColor(0x8A, 0x8A, 0x8A)};

const QColor LevelBackground = skin::Window, LevelEdge(Qt::black), LevelText = skin::BarText;
const QColor LevelTop(0x9A, 0x9A, 0x9A), LevelBottom(0x6E, 0x6E, 0x6E);

const QColor MenuBackground = skin::Window, MenuEdge(0x48, 0x48, 0x48), MenuText(0xDA, 0xDA, 0xDA);
const QColor MenuSelected = skin::Highlight, MenuSelectedText(Qt::white), MenuDisabledText(0x6A, 0x6A, 0x6A);
const QColor MenuSeparator(0x44, 0x44, 0x44);
// One pixel of panel, matching the one-pixel edge drawEdge paints.
constexpr int MenuPanelWidth = 1, MenuVerticalMargin = 3;
// Left, top, right and bottom padding of an item; the 22 on the right leaves room for the 13-pixel
// submenu arrow.
const QMargins MenuItemPadding(18, 4, 22, 4);
const QMargins MenuSeparatorMargin(6, 3, 6, 3);
constexpr int MenuArrowSize = 13;  // a submenu's arrow, at the item's right end

constexpr int SearchPadding = 2;  // left and right of the search box's text

// Null for every look that is not a bar look; the other functions rely on that null to tell a
// skinned scroll bar from any other control.
const BarLook *barLook(Look look)
{
    if (look == Look::ListScrollBar)
        return &ListBar;
    if (look == Look::HeaderScrollBar)
        return &HeaderBar;
    return nullptr;
}

// A one-pixel frame just inside `rect`.
void drawEdge(QPainter *painter, const QRect &rect, const QColor &colour)
{
    // The top and bottom rows span the full width, and the sides fill only the rows between them
    // (height − 2), so no corner is painted twice.
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2), colour);
    painter->fillRect(QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2), colour);
}

} // namespace

// QProxyStyle takes ownership of the Fusion style it is given.
SkinStyle::SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void SkinStyle::setLook(QWidget *widget, Look look)
{
    if (look == Look::Plain) {
        // With no entry left, look() falls back to Plain, so Fusion draws the widget again.
        m_looks.remove(widget);
    } else {
        // The connection is made only on the first look a widget receives, so it exists once per
        // widget. It is tied to this style, so it goes away if the style is destroyed first.
        if (!m_looks.contains(widget))
            connect(widget, &QObject::destroyed, this, [this](QObject *gone) { m_looks.remove(gone); });
        m_looks.insert(widget, look);
    }
    // Metrics such as the bar extent change size hints, so the layout is asked to recompute them
    // before the repaint.
    widget->updateGeometry();
    widget->update();
}

// A null widget counts as Plain, so calls made without a widget get Fusion's answers.
SkinStyle::Look SkinStyle::look(const QWidget *widget) const { return widget ? m_looks.value(widget, Look::Plain) : Look::Plain; }

int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    const Look seen = look(widget);
    // Only the extent and the least handle length change for bars; every other metric comes from
    // Fusion.
    if (const BarLook *bar = barLook(seen)) {
        if (metric == PM_ScrollBarExtent)
            return bar->extent;
        if (metric == PM_ScrollBarSliderMin)
            return bar->shortestHandle;
    } else if (seen == Look::Menu) {
        switch (metric) {
        case PM_MenuPanelWidth:
            return MenuPanelWidth;
        case PM_MenuHMargin:
            // No horizontal margin, so items and their selection fill the width between the
            // one-pixel panel edges.
            return 0;
        case PM_MenuVMargin:
            return MenuVerticalMargin;
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize SkinStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                  const QWidget *widget) const
{
    const Look seen = look(widget);
    switch (type) {
    case CT_ScrollBar:
        // The size asked for is returned as it is; nothing is added for arrow buttons, since these
        // bars have none.
        if (barLook(seen))
            return contents;
        break;
    case CT_LineEdit:
        if (seen == Look::SearchBox)
            return contents + QSize(2 * SearchPadding, 0);
        break;
    case CT_ProgressBar:
        if (seen == Look::LevelBar)
            return QProxyStyle::sizeFromContents(type, option, contents, widget) + QSize(2, 2);  // the edge
        break;
    case CT_Menu:
        if (seen == Look::Menu)
            return contents;
        break;
    case CT_MenuItem:
        if (seen == Look::Menu) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                if (item->menuItemType == QStyleOptionMenuItem::Separator)
                    return QSize(contents.width(), 1 + MenuSeparatorMargin.top() + MenuSeparatorMargin.bottom());
                QSize size = contents;
                // A caption of 100×16 with a tab grows to 112, then 128 with a 16-pixel icon
                // column, then 168×24 after the padding.
                if (item->text.contains(u'\t'))
                    size.rwidth() += 12;  // between the caption and its shortcut, as Qt's own styles
                size.rwidth() += item->maxIconWidth;
                return size.grownBy(MenuItemPadding);
            }
        }
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

QRect SkinStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    const Look seen = look(widget);
    if (element == SE_LineEditContents && seen == Look::SearchBox)
        return option->rect.adjusted(SearchPadding, 0, -SearchPadding, 0);
    if (seen == Look::LevelBar) {
        switch (element) {
        case SE_ProgressBarGroove:
            return option->rect;
        case SE_ProgressBarContents:
            // The filled part sits inside the one-pixel edge.
            return option->rect.adjusted(1, 1, -1, -1);
        case SE_ProgressBarLabel:
            if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option))
                return alignedRect(Qt::LeftToRight, Qt::AlignCenter, bar->fontMetrics.size(0, bar->text), bar->rect);
            break;
        default:
            break;
        }
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect SkinStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    // Fusion handles every control that is not a slider-based scroll bar with a bar look.
    if (control != CC_ScrollBar || !bar || !barLook(look(widget)))
        return QProxyStyle::subControlRect(control, option, sub, widget);

    // The handle and the pages share the whole bar: there are no arrow buttons.
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    int handle = length;
    // With no range, the handle fills the whole bar.
    if (bar->maximum != bar->minimum) {
        const uint range = uint(bar->maximum - bar->minimum);
        // The handle's length is the page's share of the content. Minimum 0, maximum 90, page step
        // 10 on a 200-pixel bar gives 10·200/100 = 20, raised to 28 for a list bar; the range is
        // unsigned and the product 64-bit so neither overflows.
        handle = int((qint64(bar->pageStep) * length) / (range + uint(bar->pageStep)));
        const int shortest = pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        // A range over INT_MAX / 2 also falls back to the least length.
        if (handle < shortest || range > INT_MAX / 2)
            handle = shortest;
        handle = qMin(handle, length);
    }
    // The handle's start runs from 0 to length − handle; upsideDown reverses the direction.
    const int start = (horizontal ? whole.left() : whole.top())
                      + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                                bar->upsideDown);
    const QRect slider = horizontal ? QRect(start, whole.top(), handle, whole.height())
                                    : QRect(whole.left(), start, whole.width(), handle);
    QRect r;
    switch (sub) {
    case SC_ScrollBarGroove:
        r = whole;
        break;
    case SC_ScrollBarSlider:
        r = slider;
        break;
    case SC_ScrollBarSubPage:
        // The sub page runs from the bar's start up to the handle and the add page from the handle
        // to the bar's end.
        r = QRect(whole.topLeft(), horizontal ? slider.bottomLeft() : slider.topRight());
        break;
    case SC_ScrollBarAddPage:
        r = QRect(horizontal ? slider.topRight() : slider.bottomLeft(), whole.bottomRight());
        break;
    default:  // no arrow buttons, no first and last
        // Arrow buttons and first/last controls get an empty rectangle.
        return QRect();
    }
    // Mirrored for right-to-left bars.
    return visualRect(bar->direction, whole, r);
}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const Look seen = look(widget);
    if (element == PE_PanelLineEdit && seen == Look::SearchBox) {
        // Borderless, no focus frame: the text on the box's colour.
        painter->fillRect(option->rect, option->palette.base());
        return;
    }
    if (seen == Look::Menu) {
        if (element == PE_PanelMenu) {
            // The panel's background and its edge; PE_FrameMenu below draws the edge alone.
            painter->fillRect(option->rect, MenuBackground);
            drawEdge(painter, option->rect, MenuEdge);
            return;
        }
        if (element == PE_FrameMenu) {
            drawEdge(painter, option->rect, MenuEdge);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void SkinStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    const Look seen = look(widget);
    if (seen == Look::LevelBar && element == CE_ProgressBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
            painter->fillRect(bar->rect, LevelBackground);
            drawEdge(painter, bar->rect, LevelEdge);
            const QRect inside = bar->rect.adjusted(1, 1, -1, -1);
            // Computed in 64 bits so extreme minimum and maximum values cannot overflow. An empty
            // range shows half full; minimum 0, maximum 100 and progress 25 on an inside width of
            // 98 fill 24 pixels.
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            const double filled = range == 0 ? 0.5 : double(qint64(bar->progress) - bar->minimum) / double(range);
            const int width = int(inside.width() * filled);
            // Progress below the minimum gives a negative width and nothing is filled.
            if (width > 0) {
                QRect chunk(inside.left(), inside.top(), width, inside.height());
                // Right-to-left bars fill from the right edge.
                if (bar->direction == Qt::RightToLeft)
                    chunk.moveRight(inside.right());
                QLinearGradient shade(0, 0, 0, 1);
                // Gradient coordinates 0 to 1 span the chunk's own height, from top to bottom.
                shade.setCoordinateMode(QGradient::ObjectBoundingMode);
                shade.setColorAt(0, LevelTop);
                shade.setColorAt(1, LevelBottom);
                // Clipped to the inside, so progress above the maximum cannot spill over the edge.
                painter->fillRect(chunk & inside, shade);
            }
            if (bar->textVisible) {
                QPalette text = bar->palette;
                // A copy of the palette with the level text colour, so the bar's own palette stays
                // unchanged.
                text.setColor(QPalette::Text, LevelText);
                drawItemText(painter, subElementRect(SE_ProgressBarLabel, bar, widget),
                             int(bar->textAlignment | Qt::TextSingleLine), text, bar->state & State_Enabled, bar->text,
                             QPalette::Text);
            }
            return;
        }
    }
    if (seen == Look::Menu) {
        // Nothing is drawn here, since PE_PanelMenu has already filled the panel.
        if (element == CE_MenuEmptyArea)
            return;  // the panel's colour is already there
        if (element == CE_MenuItem) {
            // Menu items whose option is not a menu-item option go to Fusion.
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                drawMenuItem(item, painter, widget);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SkinStyle::drawMenuItem(const QStyleOptionMenuItem *item, QPainter *painter, const QWidget *widget) const
{
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // The rectangle without its margins is the separator's one-pixel line.
        painter->fillRect(item->rect.marginsRemoved(MenuSeparatorMargin), MenuSeparator);
        return;
    }
    const bool selected = item->state & State_Selected;
    const bool enabled = item->state & State_Enabled;
    if (selected)
        painter->fillRect(item->rect, MenuSelected);
    // Disabled wins over selected, so a selected disabled item keeps the dimmed text.
    const QColor text = !enabled ? MenuDisabledText : selected ? MenuSelectedText : MenuText;

    QRect textRect = item->rect.marginsRemoved(MenuItemPadding);
    textRect.setLeft(textRect.left() + item->maxIconWidth);
    // The text area lies inside the padding, after the icon column and before the reserved
    // shortcut column.
    textRect.setWidth(textRect.width() - item->reservedShortcutWidth);
    QStringView caption(item->text);
    painter->save();
    painter->setFont(item->font);
    painter->setPen(text);
    if (!caption.isEmpty()) {
        // TextShowMnemonic turns "&" into an underline; TextHideMnemonic hides that underline when
        // the style hint says not to show it.
        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        if (!proxy()->styleHint(SH_UnderlineShortcut, item, widget))
            flags |= Qt::TextHideMnemonic;
        // For "Open\tCtrl+O", "Ctrl+O" is drawn from the end of the text area to the item's right
        // edge, and then "Open" is drawn as the caption.
        const qsizetype tab = caption.indexOf(u'\t');
        if (tab >= 0) {
            const QRect shortcut(textRect.topRight(), QPoint(item->rect.right(), textRect.bottom()));
            // visualRect mirrors both parts for right-to-left menus.
            painter->drawText(visualRect(item->direction, item->rect, shortcut), flags, caption.mid(tab + 1).toString());
            caption = caption.left(tab);
        }
        painter->drawText(visualRect(item->direction, item->rect, textRect), flags, caption.toString());
    }
    painter->restore();
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // A copy of the item's option, carrying the item's text colour, lets Fusion draw the arrow
        // in that colour; a left-pointing arrow is used for right-to-left menus.
        QStyleOptionMenuItem arrow(*item);
        arrow.rect = alignedRect(item->direction, Qt::AlignRight | Qt::AlignVCenter, QSize(MenuArrowSize, MenuArrowSize),
                                 item->rect);
        arrow.palette.setColor(QPalette::WindowText, text);
        arrow.palette.setColor(QPalette::ButtonText, text);
        QProxyStyle::drawPrimitive(item->direction == Qt::RightToLeft ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight,
                                   &arrow, painter, widget);
    }
}

void SkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                   const QWidget *widget) const
{
    // `this->` is needed because the local `look` hides the member function.
    const BarLook *look = control == CC_ScrollBar ? barLook(this->look(widget)) : nullptr;
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!look || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove covers the whole bar; the handle is painted over it only when the option asks for
    // the slider.
    painter->fillRect(bar->rect, look->groove);
    if (bar->subControls & SC_ScrollBarSlider) {
        const QRect slider = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        // The hover colour is used only while the mouse is over the bar and the handle is its
        // active part.
        const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
        if (slider.isValid())
            painter->fillRect(slider, hovered ? look->hovered : look->handle);
    }
}
