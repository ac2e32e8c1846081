#pragma once
#include "service/TrackRecords.h"

#include <QCollatorSortKey>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>

#include <optional>
#include <vector>

// Orders two captions as the user's locale does.
bool CaptionLess(const QString &a, const QString &b);

// A reference to one row of a track list, or none. It follows its row when the list re-sorts and
// becomes none by itself when the row is removed or its list is cleared.
class RowRef
{
public:
    void Set(QTreeWidgetItem *row);
    void Clear();
    QTreeWidgetItem *Row() const;
    QTreeWidget *List() const;
    bool IsNone() const { return Row() == nullptr; }
    bool Is(const QModelIndex &index) const;   // the row of this index (any column)
    bool Is(const QTreeWidgetItem *row) const { return row && row == Row(); }

private:
    QPointer<QTreeWidget> m_list;
    QPersistentModelIndex m_index;
};

// A row that sorts by its caption in the user locale's collation (the sort key is kept).
class CollatedRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
    void setData(int column, int role, const QVariant &value) override;

private:
    const QCollatorSortKey &key() const;
    mutable std::optional<QCollatorSortKey> m_key;
};

// A row of a track list: the five cells as the reply sent them and the index of its own entry in
// the table behind its list (the link; the row's position is not).
class TrackRow : public CollatedRow
{
public:
    TrackRow(const QStringList &cells, int entry);
    int Entry() const { return m_entry; }

private:
    int m_entry;
};

class TrackRowDelegate;

// listres and listPlayList: report lists of track rows, each standing in front of its table.
class TrackListView : public QTreeWidget
{
    Q_OBJECT
public:
    enum class Order { AsAdded, ByCaption };
    enum class SelectionLook { KeptWithoutFocus, HiddenWithoutFocus };

    TrackListView(tw::TrackTable &table, const RowRef &playingRow, const QIcon &nowPlayingMark, Order order,
                  SelectionLook selection, QWidget *parent = nullptr);

    tw::TrackTable &Table() const { return m_table; }
    // Adds a row for each track, each filling the next entry of the table; a track that finds the
    // table full gets no row. Returns the number of rows added.
    int AppendTracks(const std::vector<tw::ReplyTrack> &tracks);
    // Replaces the rows and the table behind them with the tracks of a songs reply.
    void ReplaceWithSongs(const QStringList &lines);
    // The entry a row of this list refers to.
    const tw::T_track &TrackOf(const QTreeWidgetItem *row) const;
    TrackRow *RowAt(int position) const;
    // The first selected row in the order shown; none when nothing is selected.
    QTreeWidgetItem *SelectedRow() const;

signals:
    void clickedAnywhere();         // a single left click on the list
    // Tab into the list (which selects the row it lands on when none is), a key the list took
    // (moving among its rows) or Space: the keyboard's way of working in this list, as a click is
    // the mouse's. Sent before spacePressed.
    void chosenByKeyboard();
    void spacePressed();
    void dropReceived(QDropEvent *event);   // a drop from anywhere; nothing is added by the list itself

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    tw::TrackTable &m_table;
    Order m_order;
};

// A row of the playlist names, sorted by caption in the same collation.
class PlaylistRow : public QListWidgetItem
{
public:
    PlaylistRow(const QString &name, const QIcon &icon);
    bool operator<(const QListWidgetItem &other) const override;
};

// Playlist: the member's playlist names, flowing top to bottom and then into further columns.
class PlaylistView : public QListWidget
{
    Q_OBJECT
public:
    explicit PlaylistView(QWidget *parent = nullptr);

signals:
    void dropReceived(QDropEvent *event);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};
