#pragma once
#include <QHeaderView>
#include <QIcon>
#include <QStyledItemDelegate>

class RowRef;
class QStandardItemModel;

// Background of a row by its position as shown, and of the playing row.
QColor RowShade(int position, bool playing);

// Rows of listres and listPlayList: shades by position, the playing row in its own shade with the
// now-playing mark in the icon slot (every other row shows no icon), the list's own text colour.
class TrackRowDelegate : public QStyledItemDelegate
{
public:
    TrackRowDelegate(const RowRef &playingRow, const QIcon &nowPlayingMark, bool selectionWithoutFocus,
                     QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Only the caption is edited in place.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const RowRef &m_playingRow;
    QIcon m_mark;
    bool m_selectionWithoutFocus;
};

// Rows of Playlist: shades by position; icons as the rows carry them.
class ShadedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Rows as wide as the list, so the shades make even bands.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Headeer: the header above both track lists, drawing its own sections.
class SectionHeader : public QHeaderView
{
    Q_OBJECT
public:
    SectionHeader(const QStringList &texts, const QList<int> &widths, QWidget *parent = nullptr);

    QString sectionText(int section) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    QStandardItemModel *m_sections;
};
