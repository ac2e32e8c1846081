#include "ui/main/QueueController.h"

#include "playback/AlbumArtCache.h"
#include "playback/AlbumArtLoader.h"
#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "playback/QueueChoice.h"
#include "service/TrackRecords.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QLabel>
#include <QTimer>

#include <cstdlib>

using namespace tw;

QueueController::QueueController(PlayQueue &queue, PlayerEngine &engine, Options options, const BottomBar &bar,
                                 const LeftColumn &left, const RightArea &lists, QObject *parent)
    : QObject(parent), m_queue(queue), m_engine(engine), m_options(std::move(options)), m_bar(bar), m_left(left),
      m_lists(lists), m_art(new AlbumArtLoader(this))
{
    connect(m_art, &AlbumArtLoader::loaded, this, &QueueController::showLoadedArt);
    for (TrackListView *list : {lists.listres, lists.listPlayList}) {
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list] { ListDoubleClick(list); });
        connect(list, &TrackListView::spacePressed, this, &QueueController::playPauseRequested);
    }
    connect(bar.Next, &ImageBox::clicked, this, &QueueController::NextClick);
    connect(bar.Previous, &ImageBox::clicked, this, &QueueController::PreviousClick);
    connect(bar.timernext, &QTimer::timeout, this, &QueueController::timernextTimer);
    connect(bar.shuffle, &ImageBox::clicked, this, &QueueController::shuffleClick);
    connect(bar.repet, &ImageBox::clicked, this, &QueueController::repetClick);
    connect(&queue, &PlayQueue::shuffleModeChanged, this, [this](bool on) {
        showSwitch(m_bar.shuffle, on ? m_bar.shuffON : m_bar.shuffOff);
        m_bar.shuffle->setChecked(on);
    });
    connect(&queue, &PlayQueue::repeatModeChanged, this, [this](bool on) {
        showSwitch(m_bar.repet, on ? m_bar.repeatOn : m_bar.repeatOff);
        m_bar.repet->setChecked(on);
    });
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
    if (TrackListView *list = m_queue.ActiveList())
        list->viewport()->repaint();
}

void QueueController::showSwitch(ImageBox *button, const ImageBox *picture)
{
    button->showPictureOf(picture);
    button->repaint();
}

void QueueController::StartRow(QTreeWidgetItem *row) { StartRow(row, RowStart{}); }

void QueueController::StartRow(QTreeWidgetItem *row, const RowStart &options)
{
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    if (!list)
        return;
    const T_track &track = list->TrackOf(row);
    const QString artist = row->text(ColArtist);
    const QString title = row->text(ColTitle);
    m_queue.SetPlayingRow(row);
    m_engine.StartPlayer(track.Url, artist, title);
    m_left.nowplay->setText(NowPlayingLine(artist, title));
    SendMsnStatus(!m_options().showInMsn, artist, title, row->text(ColGenre));
    redrawActiveList();
    if (options.afterFirstRedraw)
        options.afterFirstRedraw();
    ShowTrackArt(row, options.reportArtFailure);
    redrawActiveList();
}

void QueueController::ShowTrackArt(QTreeWidgetItem *row, bool reportFailure)
{
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    if (!list)
        return;
    m_reportArtFailure = reportFailure;
    m_art->Load(row->text(ColGenre), row->text(ColArtist), list->TrackOf(row).AlbumArt);
}

void QueueController::showLoadedArt(const TrackArt &art)
{
    switch (art.kind) {
    case TrackArt::Picture:
        m_left.albumart->setPixmap(QPixmap::fromImage(art.picture));
        break;
    case TrackArt::NoAlbum:
        m_left.albumart->showPictureOf(m_left.noalbum);
        break;
    case TrackArt::Failed:
        if (m_reportArtFailure)
            m_bar.Status->setText(QStringLiteral("Could not load albumart.."));
        return;
    }
    redrawActiveList();
}

namespace {

QueueState stateOf(const PlayQueue &queue)
{
    QueueState s;
    TrackListView *active = queue.ActiveList();
    s.hasActiveList = active != nullptr;
    s.rows = active ? active->topLevelItemCount() : 0;
    const RowRef &playingRow = queue.PlayingRow();
    if (QTreeWidgetItem *playing = playingRow.Row()) {
        s.playingPosition = playingRow.List()->indexOfTopLevelItem(playing);
        s.playingInActiveList = playingRow.List() == active;
    }
    s.repeat = queue.RepeatMode();
    s.shuffle = queue.ShuffleMode();
    return s;
}

} // namespace

void QueueController::playNext()
{
    const QueueChoice choice = ChooseNext(stateOf(m_queue), [] { return std::rand(); }, RAND_MAX);
    switch (choice.kind) {
    case QueueChoice::Nothing:
        break;
    case QueueChoice::PlayingRow:
        StartRow(m_queue.PlayingRow().Row());
        break;
    case QueueChoice::RowAt:
        StartRow(m_queue.ActiveList()->topLevelItem(choice.position));
        break;
    }
}

void QueueController::playPrevious()
{
    const QueueChoice choice = ChoosePrevious(stateOf(m_queue));
    if (choice.kind == QueueChoice::RowAt)
        StartRow(m_queue.ActiveList()->topLevelItem(choice.position));
}

void QueueController::ListDoubleClick(TrackListView *list)
{
    QTreeWidgetItem *selected = SelectedRow(list);
    if (!selected)
        return;
    m_queue.SetActiveList(list);
    m_queue.ClearPlayingRow();
    emit playPauseRequested();  // starts the selected row, which is then Playing
    m_queue.SetPlayingRow(selected);
}

void QueueController::NextClick()
{
    playNext();
    m_lists.listres->viewport()->repaint();
}

void QueueController::PreviousClick()
{
    playPrevious();
    m_lists.listres->viewport()->repaint();
}

void QueueController::timernextTimer()
{
    playNext();
    m_bar.timernext->stop();
}

void QueueController::shuffleClick()
{
    m_queue.SetShuffleMode(!m_queue.ShuffleMode());
}

void QueueController::repetClick()
{
    m_queue.SetRepeatMode(!m_queue.RepeatMode());
}
