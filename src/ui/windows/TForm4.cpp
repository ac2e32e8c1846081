/*
 * Shows a fixed-size dialog listing downloads, driven entirely by signals from the DownloadManager
 * it owns. A queued download gets a row reading "waiting"; when its transfer begins, the row gets
 * a QProgressBar. Progress notices move the bar to its row and fill it, and removal deletes both
 * the row and its bar. m_rows maps each download id to its item, its bar and whether the bar is
 * sized. The bars are plain children of the list's viewport rather than item widgets, so LayBar
 * must place them by hand whenever rows may have moved. Completion and failure become tray
 * balloons.
 */
#include "ui/windows/TForm4.h"

#include "downloads/DownloadRules.h"
#include "ui/widgets/Skin.h"
#include "ui/windows/Balloons.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

// The manager is parented to this window, so it is deleted with it, after the destructor's
// StopAll.
TForm4::TForm4(QWidget *parent) : QWidget(parent, Qt::Dialog), m_downloads(new tw::DownloadManager(this))
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Downloads"));
    setFixedSize(736, 215);

    DownloadsList = new QTreeWidget(this);
    DownloadsList->setObjectName(QStringLiteral("DownloadsList"));
    DownloadsList->setColumnCount(2);
    DownloadsList->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Progress")});
    // Stretch splits the width evenly between the two columns; LayBar reads the column widths on
    // every call, so each bar follows them.
    DownloadsList->header()->setSectionResizeMode(QHeaderView::Stretch);
    DownloadsList->header()->setSectionsMovable(false);
    DownloadsList->setRootIsDecorated(false);
    DownloadsList->setIndentation(0);
    DownloadsList->setFrameShape(QFrame::NoFrame);
    // The rows only show state: nothing can be selected or focused.
    DownloadsList->setSelectionMode(QAbstractItemView::NoSelection);
    DownloadsList->setFocusPolicy(Qt::NoFocus);
    DownloadsList->setFont(skin::Tahoma(11));
    QPalette p = DownloadsList->palette();
    p.setColor(QPalette::Base, QColor(45, 45, 45));
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::Text, QColor(205, 205, 205));
    DownloadsList->setPalette(p);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DownloadsList);

    // rect() already has the fixed size, so the window is centred before it is first shown; with
    // no primary screen it stays where Qt puts it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The connections are made here, in the constructor, so they exist before AddDownload can hand
    // the manager any work.
    connect(m_downloads, &tw::DownloadManager::waiting, this, &TForm4::AddWaitingRow);
    connect(m_downloads, &tw::DownloadManager::rowAdded, this, &TForm4::AddRow);
    connect(m_downloads, &tw::DownloadManager::progress, this, &TForm4::ShowProgress);
    connect(m_downloads, &tw::DownloadManager::rowRemoved, this, &TForm4::RemoveRow);
    // The lambdas capture nothing, so they depend only on the path and reason the signal carries.
    connect(m_downloads, &tw::DownloadManager::completed, this,
            [](const QString &path) { PopUpTray(tw::CompletedTitle(), tw::CompletedText(path)); });
    connect(m_downloads, &tw::DownloadManager::failed, this, [](const QString &path, const QString &reason) {
        PopUpTray(tw::FailedTitle(), tw::FailedText(path, reason));
    });
}

TForm4::~TForm4()
{
    // Downloads still running stop here and take their temporary files with them.
    m_downloads->StopAll();
}

// The row does not appear here; it comes later, through the manager's waiting or rowAdded signal.
void TForm4::AddDownload(const QString &sourceUrl, const QString &targetPath)
{
    m_downloads->AddDownload(sourceUrl, targetPath);
}

void TForm4::ShowWindow()
{
    show();
    raise();
}

// This is a linear search by item pointer. It returns null for an item that is not in the map and
// for a row still waiting.
QProgressBar *TForm4::BarOf(const QTreeWidgetItem *row) const
{
    for (const auto &[id, entry] : m_rows)
        if (entry.item == row)
            return entry.bar;
    return nullptr;
}

void TForm4::AddWaitingRow(tw::DownloadId id, const QString &caption)
{
    // The tree takes ownership of the item and appends it at the bottom; the map keeps only
    // pointers.
    auto *item = new QTreeWidgetItem(DownloadsList, QStringList{caption, QStringLiteral("waiting")});
    m_rows[id] = Row{item, nullptr, false};
}

void TForm4::AddRow(tw::DownloadId id, const QString &caption, int kibRange)
{
    // The waiting row is reused if there is one; a download that never waited gets a new row
    // holding only its caption.
    auto found = m_rows.find(id);
    if (found == m_rows.end())
        found = m_rows.emplace(id, Row{new QTreeWidgetItem(DownloadsList, QStringList{caption}), nullptr, false}).first;
    Row &row = found->second;
    // This clears the "waiting" text under the cell the bar will cover.
    row.item->setText(1, QString());
    // A repeated rowAdded for the same id replaces the old bar; deleting null does nothing.
    delete row.bar;
    // The bar is parented to the viewport so that it uses the same coordinates as visualItemRect
    // and is clipped to the list area.
    row.bar = new QProgressBar(DownloadsList->viewport());
    row.bar->setObjectName(QStringLiteral("DownloadBar"));
    row.bar->setTextVisible(false);
    row.bar->setAccessibleName(caption);
    // A range of 0 to 0 would be Qt's busy bar, which reads as done: without a size the bar
    // stays empty instead.
    row.sized = kibRange > 0;
    // For example, kibRange 2048 gives a range of 0 to 2048 that fills with progress, while
    // kibRange 0 gives 0 to 1 held at 0.
    row.bar->setRange(0, row.sized ? kibRange : 1);
    row.bar->setValue(0);
    // The bar is placed before it is shown, so it never appears at the viewport's corner.
    LayBar(row);
    row.bar->show();
}

void TForm4::ShowProgress(tw::DownloadId id, int kib)
{
    const auto found = m_rows.find(id);
    // Progress for an unknown id, or for a row that has no bar yet, is dropped.
    if (found == m_rows.end() || !found->second.bar)
        return;
    // The bar is laid out again on every notice, because rows above it may have been added or
    // removed since.
    LayBar(found->second);
    // An unsized bar is only repositioned and stays empty.
    if (found->second.sized)
        found->second.bar->setValue(kib);
}

void TForm4::RemoveRow(tw::DownloadId id)
{
    const auto found = m_rows.find(id);
    if (found == m_rows.end())
        return;
    // The bar is deleted here because the tree does not own it; deleting the item also takes it
    // out of the list.
    delete found->second.bar;
    delete found->second.item;
    m_rows.erase(found);
    // The rows below moved up; their bars follow now, not only at their next notice (a download
    // that waits to try again sends none).
    for (const auto &[other, row] : m_rows)
        if (row.bar)
            LayBar(row);
}

// This needs row.bar to be set. visualItemRect gives the row's rectangle in viewport coordinates,
// and the bar starts where column 0 ends. For instance, with columns 368 px wide and a row at x 0,
// the bar spans x 368 to 736 at the row's height.
void TForm4::LayBar(const Row &row)
{
    const QRect cell = DownloadsList->visualItemRect(row.item);
    row.bar->setGeometry(cell.left() + DownloadsList->columnWidth(0), cell.top(), DownloadsList->columnWidth(1),
                         cell.height());
}
