#include "ui/main/QueueController.h"

#include "playback/AlbumArtCache.h"
#include "playback/NowPlaying.h"
#include "playback/QueueChoice.h"
#include "service/TrackRecords.h"
#include "ui/main/PlayerController.h"
#include "ui/main/PlaylistController.h"
#include "ui/main/TForm1.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/Tray.h"

#include <QLabel>
#include <QTimer>

#include <cstdlib>

using namespace tw;

QueueController::QueueController(TForm1 &form) : QObject(&form), m_form(form)
{
    for (TrackListView *list : {form.listres, form.listPlayList}) {
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list] { ListDoubleClick(list); });
        connect(list, &TrackListView::spacePressed, this, [this] { m_form.transport->PlayPauseClick(nullptr); });
    }
    connect(form.playlistController, &PlaylistController::playRequested, this,
            [this] { ListDoubleClick(m_form.listPlayList); });
    connect(form.Next, &ImageBox::clicked, this, &QueueController::NextClick);
    connect(form.Previous, &ImageBox::clicked, this, &QueueController::PreviousClick);
    connect(form.Tray, &TrayIcon::nextRequested, this, &QueueController::playNext);
    connect(form.Tray, &TrayIcon::previousRequested, this, &QueueController::playPrevious);
    connect(form.timernext, &QTimer::timeout, this, &QueueController::timernextTimer);
    connect(form.shuffle, &ImageBox::clicked, this, &QueueController::shuffleClick);
    connect(form.repet, &ImageBox::clicked, this, &QueueController::repetClick);
}

QTreeWidgetItem *QueueController::SelectedRow(const QTreeWidget *list)
{
    QTreeWidgetItem *first = nullptr;
    int firstPosition = -1;
    for (QTreeWidgetItem *row : list->selectedItems()) {
        const int position = list->indexOfTopLevelItem(row);
        if (position >= 0 && (!first || position < firstPosition)) {
            first = row;
            firstPosition = position;
        }
    }
    return first;
}

void QueueController::redrawActiveList()
{
    if (m_form.ActiveList)
        m_form.ActiveList->viewport()->repaint();
}

void QueueController::StartRow(QTreeWidgetItem *row) { StartRow(row, StartOptions{}); }

void QueueController::StartRow(QTreeWidgetItem *row, const StartOptions &options)
{
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    if (!list)
        return;
    const T_track &track = list->TrackOf(row);
    const QString artist = row->text(ColArtist);
    const QString title = row->text(ColTitle);
    m_form.PlayingRow.Set(row);
    m_form.player->StartPlayer(track.Url, artist, title);
    m_form.nowplay->setText(NowPlayingLine(artist, title));
    SendMsnStatus(!TForm6::Current().showInMsn, artist, title, row->text(ColGenre));
    redrawActiveList();
    if (options.afterFirstRedraw)
        options.afterFirstRedraw();
    if (!ShowTrackArt(row) && options.reportArtFailure)
        m_form.Status->setText(QStringLiteral("Could not load albumart.."));
    redrawActiveList();
}

bool QueueController::ShowTrackArt(QTreeWidgetItem *row)
{
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    if (!list)
        return false;
    const TrackArt art = LoadTrackArt(row->text(ColGenre), row->text(ColArtist), list->TrackOf(row).AlbumArt);
    switch (art.kind) {
    case TrackArt::Picture:
        m_form.albumart->setPixmap(QPixmap::fromImage(art.picture));
        return true;
    case TrackArt::NoAlbum:
        m_form.albumart->showPictureOf(m_form.noalbum);
        return true;
    case TrackArt::Failed:
        break;
    }
    return false;
}

namespace {

QueueState stateOf(const TForm1 &form, bool repeat, bool shuffle)
{
    QueueState s;
    s.hasActiveList = form.ActiveList != nullptr;
    s.rows = form.ActiveList ? form.ActiveList->topLevelItemCount() : 0;
    if (QTreeWidgetItem *playing = form.PlayingRow.Row()) {
        s.playingPosition = form.PlayingRow.List()->indexOfTopLevelItem(playing);
        s.playingInActiveList = form.PlayingRow.List() == form.ActiveList;
    }
    s.repeat = repeat;
    s.shuffle = shuffle;
    return s;
}

} // namespace

void QueueController::playNext()
{
    const QueueChoice choice = ChooseNext(stateOf(m_form, RepeatMode, ShuffleMode), [] { return std::rand(); }, RAND_MAX);
    switch (choice.kind) {
    case QueueChoice::Nothing:
        break;
    case QueueChoice::PlayingRow:
        StartRow(m_form.PlayingRow.Row());
        break;
    case QueueChoice::RowAt:
        StartRow(m_form.ActiveList->topLevelItem(choice.position));
        break;
    }
}

void QueueController::playPrevious()
{
    const QueueChoice choice = ChoosePrevious(stateOf(m_form, RepeatMode, ShuffleMode));
    if (choice.kind == QueueChoice::RowAt)
        StartRow(m_form.ActiveList->topLevelItem(choice.position));
}

void QueueController::ListDoubleClick(TrackListView *list)
{
    QTreeWidgetItem *selected = SelectedRow(list);
    if (!selected)
        return;
    m_form.ActiveList = list;
    m_form.PlayingRow.Clear();
    m_form.transport->PlayPauseClick(nullptr);
    m_form.transport->Playing = true;
    m_form.PlayingRow.Set(selected);
}

void QueueController::NextClick()
{
    playNext();
    m_form.listres->viewport()->repaint();
}

void QueueController::PreviousClick()
{
    playPrevious();
    m_form.listres->viewport()->repaint();
}

void QueueController::timernextTimer()
{
    playNext();
    m_form.timernext->stop();
}

void QueueController::shuffleClick()
{
    ShuffleMode = !ShuffleMode;
    m_form.shuffle->showPictureOf(ShuffleMode ? m_form.shuffON : m_form.shuffOff);
    m_form.shuffle->repaint();
}

void QueueController::repetClick()
{
    RepeatMode = !RepeatMode;
    m_form.repet->showPictureOf(RepeatMode ? m_form.repeatOn : m_form.repeatOff);
    m_form.repet->repaint();
}
