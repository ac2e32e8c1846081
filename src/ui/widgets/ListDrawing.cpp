/*
 * Draws the rows and header of the track lists. Each delegate fills its row with a shade chosen by
 * RowShade and then lets the style draw the item's text and icon on top, with the focus frame
 * removed. TrackRowDelegate also marks the row that RowRef reports as playing, and allows editing
 * in column 0 only. SectionHeader owns an empty model whose header labels give the section texts,
 * and paints every section itself.
 */
#include "ui/widgets/ListDrawing.h"

#include "ui/widgets/Skin.h"
#include "ui/widgets/TrackLists.h"

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>

namespace {

// Text inset of a header section: the border height plus the dialog-frame width of the classic
// desktop metrics (1 and 3 pixels).
constexpr int BorderHeight = 1;
constexpr int DialogFrameWidth = 3;
// Fixed row height in pixels. TrackRowDelegate uses exactly this height, and ShadedRowDelegate
// uses at least this.
constexpr int RowHeight = 18;

} // namespace

QColor RowShade(int position, bool playing)
{
    if (playing)
        return skin::PlayingRow;
    // Playing wins over position. Otherwise position 0 gets ListBase, 1 gets OddRow, 2 gets
    // ListBase, and so on.
    return position % 2 ? skin::OddRow : skin::ListBase;
}

TrackRowDelegate::TrackRowDelegate(const RowRef &playingRow, const QIcon &nowPlayingMark,
                                   bool selectionWithoutFocus, QObject *parent)
    : QStyledItemDelegate(parent), m_playingRow(playingRow), m_mark(nowPlayingMark),
      m_selectionWithoutFocus(selectionWithoutFocus)
{
}

void TrackRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The shade is filled by paint itself, so the style must not draw a background of its own over
    // it.
    option->backgroundBrush = Qt::NoBrush;
    option->palette.setColor(QPalette::Text, skin::TrackText);
    if (index.column() == 0) {
        // The icon slot is always there; only the playing row shows the mark in it.
        option->features |= QStyleOptionViewItem::HasDecoration;
        // A fixed slot is used even where there is no icon, so the text of column 0 starts at the
        // same x on every row.
        option->decorationSize = QSize(16, 16);
        option->icon = m_playingRow.Is(index) ? m_mark : QIcon();
    }
}

void TrackRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The shade goes down first; the style then draws text and icon over it.
    painter->fillRect(opt.rect, RowShade(index.row(), m_playingRow.Is(index)));
    const QWidget *view = opt.widget;
    // Unless asked otherwise, a view without focus shows its selected rows like unselected ones.
    if (!m_selectionWithoutFocus && view && !view->hasFocus())
        opt.state &= ~QStyle::State_Selected;
    opt.state &= ~QStyle::State_HasFocus;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, view);
}

QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width comes from the base class, but the height stays RowHeight whatever the font.
    return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
}

QWidget *TrackRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    // Returning no editor for any other column keeps in-place edits to column 0.
    if (index.column() != 0)
        return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void ShadedRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->fillRect(opt.rect, RowShade(index.row(), false));
    // This clears the background brush after initStyleOption has set it from the row's data, so
    // the shade filled above stays visible.
    opt.backgroundBrush = Qt::NoBrush;
    opt.state &= ~QStyle::State_HasFocus;
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}

QSize ShadedRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // This is 0 when the widget is not an item view, so the natural width is used. For example,
    // natural 120 and a viewport of 400 give 400.
    const int full = view ? view->viewport()->width() : 0;
    return {qMax(natural.width(), full), qMax(natural.height(), RowHeight)};
}

SectionHeader::SectionHeader(const QStringList &texts, const QList<int> &widths, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_sections(new QStandardItemModel(0, int(texts.size()), this))
{
    m_sections->setHorizontalHeaderLabels(texts);
    setModel(m_sections);
    setFont(skin::Tahoma(11));
    // Lets widths as small as 1 pixel be applied.
    setMinimumSectionSize(1);
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(true);
    for (int i = 0; i < widths.size(); ++i)
        resizeSection(i, widths[i]);
}

QString SectionHeader::sectionText(int section) const
{
    return m_sections->headerData(section, Qt::Horizontal).toString();
}

void SectionHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, skin::Window);
    painter->setPen(skin::HeaderText);
    painter->setFont(font());
    // The text sits 4 pixels from the left (1 + 3) and 1 pixel from the top.
    const QRect text = rect.adjusted(BorderHeight + DialogFrameWidth, BorderHeight, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, sectionText(logicalIndex));
    painter->restore();
}
