/*
 * Builds the track and playlist views. TrackListView keeps one TrackRow per track, each holding an
 * entry number into a TrackTable; when ordered by caption its rows are editable, take drops and
 * sort by the system locale's collation. CollatedRow caches its first column's collation sort key
 * until that text changes, and RowRef holds a weak reference to one row through its list and a
 * persistent index. Clicks, keys, keyboard focus and drops are passed on as signals.
 */
#include "ui/widgets/TrackLists.h"

#include "service/TrackReplies.h"

#include "ui/widgets/ListDrawing.h"
#include "ui/widgets/Skin.h"

#include <QCollator>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>

namespace {

const QCollator &userCollator()
{
    // One collator for the system locale, built on first use and shared, so CaptionLess and the
    // cached sort keys give the same order.
    static const QCollator collator(QLocale::system());
    return collator;
}

void acceptAnyDrag(QDropEvent *event)
{
    // Any drag is accepted as a copy, whatever data it carries.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace

bool CaptionLess(const QString &a, const QString &b) { return userCollator().compare(a, b) < 0; }

void RowRef::Set(QTreeWidgetItem *row)
{
    QTreeWidget *list = row ? row->treeWidget() : nullptr;
    m_list = list;
    // A null row, or one not in a list, leaves the reference empty. The persistent index follows
    // the row through sorting and insertions.
    m_index = list ? QPersistentModelIndex(list->indexFromItem(row)) : QPersistentModelIndex();
}

void RowRef::Clear()
{
    m_list.clear();
    m_index = QPersistentModelIndex();
}

QTreeWidgetItem *RowRef::Row() const
{
    if (!m_list || !m_index.isValid())
        return nullptr;
    // Null once the list is gone or the row has been removed, since the persistent index is then
    // invalid.
    return m_list->itemFromIndex(m_index);
}

QTreeWidget *RowRef::List() const { return Row() ? m_list.data() : nullptr; }

bool RowRef::Is(const QModelIndex &index) const
{
    // Model, row and parent are compared but the column is not, so any cell of the referenced row
    // matches.
    return m_index.isValid() && index.model() == m_index.model() && index.row() == m_index.row()
        && index.parent() == m_index.parent();
}

const QCollatorSortKey &CollatedRow::key() const
{
    // Built on first use and kept until setData resets it.
    if (!m_key)
        m_key = userCollator().sortKey(text(0));
    return *m_key;
}

bool CollatedRow::operator<(const QTreeWidgetItem &other) const
{
    // Two collated rows compare their cached keys; any other row is compared through the collator
    // on its text.
    if (const auto *row = dynamic_cast<const CollatedRow *>(&other))
        return key().compare(row->key()) < 0;
    return CaptionLess(text(0), other.text(0));
}

void CollatedRow::setData(int column, int role, const QVariant &value)
{
    // Only a new display or edit text in column 0 changes the key.
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
        m_key.reset();
    QTreeWidgetItem::setData(column, role, value);
}

TrackRow::TrackRow(const QStringList &cells, int entry) : CollatedRow(cells, QTreeWidgetItem::UserType), m_entry(entry)
{
}

// ByCaption lists are editable, take drops and stay sorted by the first column; any other order
// gives a drag-only list with no editing. The delegate receives the playing row, its mark and
// whether the selection keeps its look when focus leaves.
TrackListView::TrackListView(tw::TrackTable &table, const RowRef &playingRow, const QIcon &nowPlayingMark,
                             Order order, SelectionLook selection, QWidget *parent)
    : QTreeWidget(parent), m_table(table), m_order(order)
{
    setColumnCount(tw::TrackColumns);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(1);
    setFont(skin::Tahoma(11));
    QPalette p = palette();
    p.setColor(QPalette::Base, skin::ListBase);
    p.setColor(QPalette::Text, skin::TrackText);
    p.setColor(QPalette::Window, skin::ListBase);
    setPalette(p);
    setItemDelegate(new TrackRowDelegate(playingRow, nowPlayingMark,
                                         selection == SelectionLook::KeptWithoutFocus, this));
    setDragEnabled(true);
    setDefaultDropAction(Qt::CopyAction);
    if (order == Order::ByCaption) {
        setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        setDragDropMode(QAbstractItemView::DragDrop);
        setAcceptDrops(true);
        setSortingEnabled(true);
        sortByColumn(0, Qt::AscendingOrder);
    } else {
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragDropMode(QAbstractItemView::DragOnly);
    }
}

void TrackListView::ReplaceWithSongs(const QStringList &lines)
{
    // The callers clear the list before asking; clearing again here makes sure no row is left
    // pointing at an entry that is emptied now.
    clear();
    // The table's entries are emptied together with the rows, so entry numbers start over.
    Table().Empty();
    AppendTracks(tw::ReadSongsReply(lines));
}

int TrackListView::AppendTracks(const std::vector<tw::ReplyTrack> &tracks)
{
    QList<QTreeWidgetItem *> rows;
    rows.reserve(qsizetype(tracks.size()));
    for (const tw::ReplyTrack &t : tracks) {
        // A negative entry means the table is full; the remaining tracks are dropped, so the count
        // returned can be smaller than `tracks`.
        const int entry = m_table.Add(t.track);
        if (entry < 0)
            break;  // the table is full: every row shown must have its own entry
        auto *row = new TrackRow(t.cells, entry);
        if (m_order == Order::ByCaption)
            row->setFlags(row->flags() | Qt::ItemIsEditable);
        rows << row;
    }
    // All rows are added in one call, then sorted once for ByCaption lists.
    addTopLevelItems(rows);
    if (m_order == Order::ByCaption)
        sortItems(0, Qt::AscendingOrder);
    return int(rows.size());
}

const tw::T_track &TrackListView::TrackOf(const QTreeWidgetItem *row) const
{
    const auto *track = dynamic_cast<const TrackRow *>(row);
    // Null rows, and rows that are not TrackRows, get a shared empty track.
    static const tw::T_track none;
    return track ? m_table.Entry(track->Entry()) : none;
}

// Assumes each top-level row is a TrackRow, as AppendTracks makes them.
TrackRow *TrackListView::RowAt(int position) const { return static_cast<TrackRow *>(topLevelItem(position)); }

QTreeWidgetItem *TrackListView::SelectedRow() const
{
    QTreeWidgetItem *first = nullptr;
    int firstPosition = -1;
    // selectedItems() is not in list order, so the topmost selected row is found by position; rows
    // that are not top-level give −1 and are skipped, and an empty selection gives null.
    for (QTreeWidgetItem *row : selectedItems()) {
        const int position = indexOfTopLevelItem(row);
        if (position >= 0 && (!first || position < firstPosition)) {
            first = row;
            firstPosition = position;
        }
    }
    return first;
}

void TrackListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class runs first, so the selection is up to date when the signal goes out.
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clickedAnywhere();
}

void TrackListView::keyPressEvent(QKeyEvent *event)
{
    // A plain space is not passed to the base class: it counts as choosing and then as a space
    // press, in that order.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit chosenByKeyboard();
        emit spacePressed();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    // After the base class, any key it accepted while there is a current row counts as choosing.
    if (event->isAccepted() && currentItem())
        emit chosenByKeyboard();
}

void TrackListView::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Only tab, backtab and shortcut focus count; focus from a click is covered by
    // mouseReleaseEvent.
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
        return;
    // Coming in with the keyboard is choosing the row the keyboard lands on, as a click on it is.
    if (selectedItems().isEmpty() && currentItem())
        currentItem()->setSelected(true);
    emit chosenByKeyboard();
}

void TrackListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only lists that accept drops (ByCaption) take drags.
    if (acceptDrops())
        acceptAnyDrag(event);
    else
        event->ignore();
}

void TrackListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptDrops())
        acceptAnyDrag(event);
    else
        event->ignore();
}

void TrackListView::dropEvent(QDropEvent *event)
{
    // The base drop handling never runs: the drop is accepted as a copy and left to whoever
    // handles dropReceived.
    acceptAnyDrag(event);
    emit dropReceived(event);
}

PlaylistRow::PlaylistRow(const QString &name, const QIcon &icon) : QListWidgetItem(icon, name, nullptr, UserType)
{
    // Playlist rows can be renamed in place.
    setFlags(flags() | Qt::ItemIsEditable);
}

// Playlists sort by name through the same collator used for tracks.
bool PlaylistRow::operator<(const QListWidgetItem &other) const { return CaptionLess(text(), other.text()); }

PlaylistView::PlaylistView(QWidget *parent) : QListWidget(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    // Items flow top to bottom and wrap into columns, laid out again whenever the view is resized.
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setSortingEnabled(true);
    setFont(skin::Tahoma(11));
    QPalette p = palette();
    p.setColor(QPalette::Base, skin::ListBase);
    p.setColor(QPalette::Text, skin::PlaylistText);
    setPalette(p);
    setItemDelegate(new ShadedRowDelegate(this));
}

// Unlike track lists, the playlist view accepts every drag.
void PlaylistView::dragEnterEvent(QDragEnterEvent *event) { acceptAnyDrag(event); }

void PlaylistView::dragMoveEvent(QDragMoveEvent *event) { acceptAnyDrag(event); }

void PlaylistView::dropEvent(QDropEvent *event)
{
    acceptAnyDrag(event);
    emit dropReceived(event);
}
