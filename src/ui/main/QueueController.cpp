/*
 * Ties the two track lists, the Next and Previous buttons, the next-track timer and the shuffle
 * and repeat switches to the Player and its PlayQueue, and shows what comes back. Player's
 * rowStarted drives the now-playing line, a repaint of the active list and a request to the
 * AlbumArtLoader, whose loaded signal later arrives at showLoadedArt. The switches only flip the
 * queue's modes; their pictures change when the queue reports the new mode. m_reportArtFailure is
 * shared by ShowTrackArt and showLoadedArt, so the flag of the latest request applies to the reply
 * that comes.
 */
#include "ui/main/QueueController.h"

#include "playback/AlbumArtCache.h"
#include "playback/AlbumArtLoader.h"
#include "playback/QueueChoice.h"
#include "service/TrackRecords.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QLabel>
#include <QTimer>

using namespace tw;

QueueController::QueueController(Player &player, const BottomBar &bar, const LeftColumn &left,
                                 const RightArea &lists, QObject *parent)
    : QObject(parent), m_player(player), m_queue(player.Queue()), m_bar(bar), m_left(left), m_lists(lists),
      m_art(new AlbumArtLoader(this))
{
    connect(m_art, &AlbumArtLoader::loaded, this, &QueueController::showLoadedArt);
    connect(&player, &Player::rowStarted, this, &QueueController::showStarted);
    for (TrackListView *list : {lists.listres, lists.listPlayList}) {
        // Each list's lambda captures that list, so a double-click plays the row in the list it
        // happened in.
        connect(list, &QTreeWidget::itemDoubleClicked, &player, [&player, list] { player.PlayRow(list); });
        connect(list, &TrackListView::spacePressed, &player, [&player] { player.PlayPause(Player::From::Elsewhere); });
    }
    connect(bar.Next, &ImageBox::clicked, this, &QueueController::NextClick);
    connect(bar.Previous, &ImageBox::clicked, this, &QueueController::PreviousClick);
    connect(bar.timernext, &QTimer::timeout, this, &QueueController::timernextTimer);
    connect(bar.shuffle, &ImageBox::clicked, this, &QueueController::shuffleClick);
    connect(bar.repet, &ImageBox::clicked, this, &QueueController::repetClick);
    // The picture and checked state follow the queue's signal rather than the click, so a mode set
    // from anywhere else shows here too.
    connect(&m_queue, &PlayQueue::shuffleModeChanged, this, [this](bool on) {
        showSwitch(m_bar.shuffle, on ? m_bar.shuffON : m_bar.shuffOff);
        m_bar.shuffle->setChecked(on);
    });
    connect(&m_queue, &PlayQueue::repeatModeChanged, this, [this](bool on) {
        showSwitch(m_bar.repet, on ? m_bar.repeatOn : m_bar.repeatOff);
        m_bar.repet->setChecked(on);
    });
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

void QueueController::showStarted(QTreeWidgetItem *row, bool chosen)
{
    m_left.nowplay->setText(NowPlayingLine(row->text(ColArtist), row->text(ColTitle)));
    // Repainted before the art request so the list's mark for the new row shows without waiting
    // for the picture.
    redrawActiveList();
    ShowTrackArt(row, chosen);
    redrawActiveList();
}

void QueueController::ShowTrackArt(QTreeWidgetItem *row, bool reportFailure)
{
    // A null row, or one outside a TrackListView, has no track record to read, so nothing loads
    // and the failure flag keeps its earlier value.
    auto *list = row ? qobject_cast<TrackListView *>(row->treeWidget()) : nullptr;
    if (!list)
        return;
    // Stored for the reply: showLoadedArt reads it when the loader answers.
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
    // Returns before the repaint and leaves albumart showing whatever it showed.
    case TrackArt::Failed:
        if (m_reportArtFailure)
            m_bar.Status->setText(QStringLiteral("Could not load albumart.."));
        return;
    }
    redrawActiveList();
}

void QueueController::NextClick()
{
    m_player.Next();
    m_lists.listres->viewport()->repaint();
}

void QueueController::PreviousClick()
{
    m_player.Previous();
    m_lists.listres->viewport()->repaint();
}

void QueueController::timernextTimer()
{
    m_player.Next();
    // Stopped after Next so the tick plays exactly one following row until someone starts the
    // timer again.
    m_bar.timernext->stop();
}

void QueueController::shuffleClick()
{
    // Only the queue changes here; the button follows through shuffleModeChanged.
    m_queue.SetShuffleMode(!m_queue.ShuffleMode());
}

void QueueController::repetClick()
{
    m_queue.SetRepeatMode(!m_queue.RepeatMode());
}
