/*
 * Builds the four bundles of the main window's controls, makes the controllers, the engine and the
 * Player with the window as parent, and wires their signals to one another and to the tray and the
 * preview window. The order is required: the engine exists before Player and PlayerController take
 * it, and form.player before QueueController and TransportController take *player. Each controller
 * is kept in a field of the window, and the connections further down read those fields.
 */
#include "ui/main/Switchboard.h"

#include "playback/PlayerEngine.h"
#include "playback/audio/AudioEngine.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/main/PlayerController.h"
#include "ui/main/PlaylistController.h"
#include "ui/main/QueueController.h"
#include "ui/main/SearchController.h"
#include "ui/main/TForm1.h"
#include "ui/main/TransportController.h"
#include "ui/main/TrayFallback.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/TForm7.h"
#include "ui/windows/Tray.h"
#include "ui/windows/WindowRegistry.h"

namespace {

BottomBar bottomBarOf(const TForm1 &f)
{
    // Values land by position, so this order has to follow BottomBar's own.
    return {f.Previous, f.PlayPause, f.Next, f.vol, f.postime, f.PosDone, f.time, f.Status, f.shuffle, f.repet,
            f.playoff, f.PlayOver, f.Stop_Off, f.Stop_Over, f.Next_on, f.next_off, f.Prev_on, f.Prev_Off,
            f.shuffON, f.shuffOff, f.repeatOn, f.repeatOff, f.Timer1, f.timernext};
}

TopBar topBarOf(const TForm1 &f)
{
    return {f.search, f.Image5, f.Image6, f.labresults, f.LabTryWeb, f.ScrollSuggestions, f.ListSug};
}

LeftColumn leftColumnOf(const TForm1 &f)
{
    return {f.panAlbum, f.albumart, f.noalbum, f.nowplay, f.AOWImage, f.Image4, f.Playlist,
            f.Play1, f.New1, f.Rename1, f.Delete1};
}

RightArea rightAreaOf(const TForm1 &f) { return {f.listres, f.listPlayList}; }

} // namespace

void ConnectMainWindow(TForm1 &form)
{
    const TopBar top = topBarOf(form);
    const BottomBar bar = bottomBarOf(form);
    const LeftColumn left = leftColumnOf(form);
    const RightArea lists = rightAreaOf(form);
    PlayQueue &queue = *form.playQueue;
    // The Options window's switches, read at the moment of use.
    const auto options = [] { return TForm6::Current(); };

    form.searchController = new SearchController(top, form.listres, form.RecentSearches, &form, &form);
    // The name is read through a function so a later setUsername is seen; the two pointers reach
    // into the window, which parents the controller.
    PlaylistController::WindowState lent{[&form] { return form.getUsername(); }, &form.ArtistOfTheWeek,
                                         &form.OtherUser};
    form.playlistController =
        new PlaylistController(top, left, lists, form.Queries(), lent, form.ImageList1[1], &form, &form);
    auto *engine = new tw::PlayerEngine(tw::audio::AudioEngine::shared(), &form);
    form.player = new Player(queue, *engine, options, &form);
    Player *player = form.player;
    form.playerView = new PlayerController(*engine, options, bar, left, &form, &form);
    form.queue = new QueueController(*player, bar, left, lists, &form);
    form.transport = new TransportController(*player, bar, left, &form, &form);

    // Clicking in a list or choosing a row in it by keyboard makes that list the queue's active
    // one.
    for (TrackListView *list : {form.listres, form.listPlayList}) {
        QObject::connect(list, &TrackListView::clickedAnywhere, &queue, [&queue, list] { queue.SetActiveList(list); });
        QObject::connect(list, &TrackListView::chosenByKeyboard, &queue, [&queue, list] { queue.SetActiveList(list); });
    }

    // A direct connection between objects of one thread, so GetSearch has run by the time
    // searchRequested returns.
    QObject::connect(form.searchController, &SearchController::searchRequested, &form, &TForm1::GetSearch);

    // The player's commands from the engine's end of a track, the playlists and the tray.
    QObject::connect(form.playerView, &PlayerController::nextTrackWanted, player, &Player::Next);
    QObject::connect(form.playlistController, &PlaylistController::playRequested, player,
                     [player, list = form.listPlayList] { player->PlayRow(list); });
    TransportController *transport = form.transport;
    QObject::connect(transport, &TransportController::albumArtClicked, transport, [](const QPixmap &picture) {
        // Without a preview window the click does nothing.
        if (TForm7 *preview = AppWindows().Form7)
            preview->ShowPicture(picture);
    });

    // The tray menu's items of the main window.
    QObject::connect(form.trayMenu, &TrayIcon::newPlaylistRequested, form.playlistController,
                     &PlaylistController::NewPlaylist);
    QObject::connect(form.trayMenu, &TrayIcon::playStopRequested, player,
                     [player] { player->PlayPause(Player::From::Elsewhere); });
    QObject::connect(form.trayMenu, &TrayIcon::nextRequested, player, &Player::Next);
    QObject::connect(form.trayMenu, &TrayIcon::previousRequested, player, &Player::Previous);
    // Gives PopupMenu1 a way in through the top bar while no tray is available.
    form.trayFallback = new TrayFallback(*form.trayMenu, form.PanTop, form.btn_Menu, form.labresults, &form);
}
