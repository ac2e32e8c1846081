/*
 * Handles the member's playlists in the left column and the two track lists. Every operation posts
 * form fields to the playlist script through ServiceQueries and fills a control from the reply
 * lines; GetMyPlayList is the hub, its mode choosing which fields go out and which control the
 * reply fills, and the click, menu and picture handlers clear and raise a list before calling it.
 * m_openPlaylist remembers the member's playlist whose songs listPlayList shows, so renames,
 * deletes and drops onto the songs list stay aligned with it. Drops are resolved to a playlist
 * name at once but sent later through addTracks.
 */
#include "ui/main/PlaylistController.h"

#include "catalogue/Playlists.h"
#include "service/JpegDecoder.h"
#include "service/Settings.h"
#include "service/WebGet.h"
#include "ui/main/ServiceQueries.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/MappedImage.h"
#include "ui/widgets/PlainBox.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm5.h"
#include "ui/windows/WindowRegistry.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Built once and used for every playlist request.
const QString Script = QLatin1String(tw::PlaylistScript);

} // namespace

PlaylistController::PlaylistController(const TopBar &top, const LeftColumn &left, const RightArea &lists,
                                       ServiceQueries &queries, WindowState state, const QIcon &playlistIcon,
                                       QWidget *window, QObject *parent)
    : QObject(parent), m_top(top), m_left(left), m_lists(lists), m_queries(queries), m_state(std::move(state)),
      m_playlistIcon(playlistIcon), m_window(window)
{
    connect(left.Playlist, &QListWidget::itemClicked, this, &PlaylistController::PlaylistClick);
    connect(left.Image4, &ImageBox::clicked, this, &PlaylistController::NewPlaylist);
    connect(left.New1, &QAction::triggered, this, &PlaylistController::NewPlaylist);
    connect(left.Rename1, &QAction::triggered, this, &PlaylistController::Rename1Click);
    connect(left.Delete1, &QAction::triggered, this, &PlaylistController::Delete1Click);
    connect(left.Play1, &QAction::triggered, this, &PlaylistController::Play1Click);
    connect(top.Image6, &ImageBox::clicked, this, &PlaylistController::Image6Click);
    connect(left.AOWImage, &ImageBox::clicked, this, &PlaylistController::AOWImageClick);

    // The requests of a drop are sent once the drag has ended: a message box must not open while
    // the drag still holds the mouse.
    auto sendLater = [this](const QObject *source, const QString &playlist) {
        // An empty name means the drop has no target, so nothing is queued.
        if (playlist.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, source = QPointer<const QObject>(source), playlist] {
                if (source)
                    addTracks(source, playlist);
            },
            Qt::QueuedConnection);
    };
    connect(left.Playlist, &PlaylistView::dropReceived, this, [this, sendLater](QDropEvent *event) {
        // Null when dropped on empty space, which gives an empty target.
        const QListWidgetItem *row = m_left.Playlist->itemAt(event->position().toPoint());
        sendLater(event->source(), dropOnPlaylistTarget(event->source(), row));
    });
    connect(lists.listPlayList, &TrackListView::dropReceived, this, [this, sendLater](QDropEvent *event) {
        // Only rows from listres count, and they go to the open playlist.
        sendLater(event->source(), dropOnSongsTarget(event->source()));
    });
}

void PlaylistController::GetMyPlayList(int mode, const QString &playlist)
{
    const QString user = m_state.username();
    switch (mode) {
    case tw::MyPlaylistNames: {
        // Existing names are kept and only names from the reply that are not yet listed are
        // appended; this case never removes a row.
        const QStringList lines = m_queries.SendPostData(Script, tw::PlaylistNamesFields(user));
        QStringList listed;
        for (int i = 0; i < m_left.Playlist->count(); ++i)
            listed << m_left.Playlist->item(i)->text();
        for (const QString &name : tw::NamesToAdd(listed, lines))
            m_left.Playlist->addItem(new PlaylistRow(name, m_playlistIcon));
        break;
    }
    case tw::MyPlaylistSongs: {
        // Cleared before the request, so a failed reply leaves the list empty.
        m_lists.listPlayList->clear();
        const QStringList lines = m_queries.SendPostData(Script, tw::PlaylistSongsFields(user, playlist));
        m_lists.listPlayList->ReplaceWithSongs(lines);
        // Remembered for drops onto the songs list and for rename and delete.
        m_openPlaylist = playlist;
        break;
    }
    case tw::ArtistOfWeekSongs: {
        // The artist GetArtistOfTheMonth last stored in the shared state.
        const tw::TArtistOfTheMonth &artist = *m_state.artistOfTheWeek;
        const QStringList lines =
            m_queries.SendPostData(Script, tw::PlaylistSongsFields(artist.ArtistName, artist.PlaylistName));
        m_lists.listPlayList->ReplaceWithSongs(lines);
        // These songs are not one of the member's playlists, so drops onto the songs list are
        // ignored while they show.
        m_openPlaylist.clear();
        m_top.labresults->setText(tw::ArtistOfTheWeekLine(artist));
        break;
    }
    case tw::OtherUserNames: {
        const QStringList lines = m_queries.SendPostData(Script, tw::PlaylistNamesFields(*m_state.otherUser));
        // The request is sent even when the window is missing; its reply is then dropped.
        TForm5 *window = userPlaylistWindow();
        if (!window)
            break;
        QStringList listed;
        for (int i = 0; i < window->List->topLevelItemCount(); ++i)
            listed << window->List->topLevelItem(i)->text(0);
        QList<QTreeWidgetItem *> rows;
        for (const QString &name : tw::NamesToAdd(listed, lines))
            rows << new QTreeWidgetItem(QStringList{name});
        window->List->addTopLevelItems(rows);
        break;
    }
    case tw::OtherUserSongs: {
        const QStringList lines = m_queries.SendPostData(Script, tw::PlaylistSongsFields(*m_state.otherUser, playlist));
        // Another member's songs fill listres, leaving listPlayList and m_openPlaylist as they
        // are.
        m_lists.listres->ReplaceWithSongs(lines);
        break;
    }
    default:
        break;
    }
}

void PlaylistController::GetArtistOfTheMonth()
{
    m_lists.listPlayList->clear();
    BringToFront(m_lists.listPlayList);
    m_openPlaylist.clear();
    const QStringList lines = m_queries.SendPostData(QLatin1String(tw::ArtistOfTheWeekScript), {});
    const std::optional<tw::TArtistOfTheMonth> artist = tw::ReadArtistOfTheWeek(lines);
    // An unreadable reply leaves the list cleared and the stored artist and picture unchanged.
    if (!artist)
        return;
    *m_state.artistOfTheWeek = *artist;
    showArtistPicture(artist->PictureUrl);
}

void PlaylistController::showArtistPicture(const QString &address)
{
    // A picture that does not arrive or does not decode leaves the old one, without a word; one
    // that cannot be stored is the system's trouble, and the member is told why.
    const QString path = tw::ImagesFolder() + QLatin1String(tw::ArtistOfTheWeekPicture);
    try {
        if (!tw::DownloadFile(address, path))
            return;
    } catch (const tw::FileWriteError &error) {
        ShowPlainBox(m_window, QMessageBox::Critical, m_window->windowTitle(), QString::fromStdString(error.what()));
        return;
    }
    // Kept as the file's bytes, compressed: the box decodes them again when it repaints after
    // letting the pixels go. (read(max) would keep a buffer of the largest size allowed.)
    QFile file(path);
    // A file over MaxPictureDownload is ignored and the old picture stays.
    if (!file.open(QIODevice::ReadOnly) || file.size() > tw::MaxPictureDownload)
        return;
    // The lambda owns the bytes; it draws now and is kept for later repaints.
    const auto draw = [jpeg = file.readAll()] { return MappedPixmap(tw::DecodeJpegBytes(jpeg)); };
    const QPixmap picture = draw();
    // A null pixmap means the bytes did not decode.
    if (!picture.isNull())
        m_left.AOWImage->setPictureSource(picture, draw);
}

void PlaylistController::PlaylistClick(QListWidgetItem *row)
{
    // A click that leaves its row unselected loads nothing.
    if (!row || !row->isSelected())
        return;
    m_lists.listPlayList->clear();
    BringToFront(m_lists.listPlayList);
    GetMyPlayList(tw::MyPlaylistSongs, row->text());
}

QString PlaylistController::askName(const QString &title, const QString &prompt)
{
    QInputDialog box(m_window);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(QString());
    // Cancel gives an empty string, which every caller treats like an empty entry and stops.
    if (box.exec() != QDialog::Accepted)
        return {};
    return box.textValue();
}

QListWidgetItem *PlaylistController::selectedName() const
{
    const QList<QListWidgetItem *> selected = m_left.Playlist->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void PlaylistController::NewPlaylist()
{
    const QString name =
        askName(QStringLiteral("New Playlist"), QStringLiteral("Please assign a new name for your playlist"));
    if (name.isEmpty())
        return;
    // The reply is ignored; reloading the names appends the new one if the service took it.
    m_queries.SendPostData(Script, tw::CreatePlaylistFields(m_state.username(), name));
    GetMyPlayList(tw::MyPlaylistNames);
}

void PlaylistController::Rename1Click()
{
    const QListWidgetItem *row = selectedName();
    if (!row)
        return;
    const QString oldName = row->text();
    const QString newName = askName(QStringLiteral("Rename playlist"),
                                    QStringLiteral("Please choose a new name for the playlist(") + oldName + u')');
    if (newName.isEmpty())
        return;
    m_queries.SendPostData(Script, tw::RenamePlaylistFields(m_state.username(), oldName, newName));
    // Changed also when the request failed, as the member asked; the sorted list moves the row.
    if (QListWidgetItem *still = selectedName(); still && still->text() == oldName)
        still->setText(newName);
    // Keeps drops onto the songs list going to the renamed playlist.
    if (m_openPlaylist == oldName)
        m_openPlaylist = newName;
}

void PlaylistController::Delete1Click()
{
    const QListWidgetItem *row = selectedName();
    // A row with an empty name is never sent for removal.
    if (!row || row->text().isEmpty())
        return;
    const QString name = row->text();
    m_queries.SendPostData(Script, tw::RemovePlaylistFields(m_state.username(), name));
    // Reloading only adds names, so the deleted row must still be removed by hand below.
    GetMyPlayList(tw::MyPlaylistNames);
    // Removed also when the request failed; listPlayList keeps whatever it shows.
    if (QListWidgetItem *still = selectedName(); still && still->text() == name)
        delete m_left.Playlist->takeItem(m_left.Playlist->row(still));
    // Stops drops onto the songs list from going to the removed playlist.
    if (m_openPlaylist == name)
        m_openPlaylist.clear();
}

void PlaylistController::Play1Click()
{
    const QListWidgetItem *row = selectedName();
    if (!row)
        return;
    m_lists.listPlayList->clear();
    GetMyPlayList(tw::MyPlaylistSongs, row->text());
    BringToFront(m_lists.listPlayList);
    // An empty or failed load requests no play.
    if (m_lists.listPlayList->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *first = m_lists.listPlayList->topLevelItem(0);
    // The first song becomes the only selected and current row, so playing the selected row starts
    // the playlist from its top.
    m_lists.listPlayList->clearSelection();
    m_lists.listPlayList->setCurrentItem(first);
    first->setSelected(true);
    emit playRequested();
}

TForm5 *PlaylistController::userPlaylistWindow() const { return AppWindows().Form5; }

void PlaylistController::Image6Click()
{
    TForm5 *window = userPlaylistWindow();
    if (!window)
        return;
    window->hide();
    // Emptied and hidden before the prompt, so a cancel leaves the window hidden and empty.
    window->List->clear();
    // UniqueConnection keeps repeated clicks from delivering each choice more than once.
    connect(window, &TForm5::playlistChosen, this, &PlaylistController::OtherUserPlaylistClick,
            Qt::UniqueConnection);
    const QString user = askName(QStringLiteral("Get User Playlist"),
                                 QStringLiteral("Please type the username of which to get playlist from"));
    if (user.isEmpty())
        return;
    *m_state.otherUser = user;
    GetMyPlayList(tw::OtherUserNames);
    window->show();
}

void PlaylistController::OtherUserPlaylistClick(const QString &name)
{
    m_lists.listres->clear();
    BringToFront(m_lists.listres);
    GetMyPlayList(tw::OtherUserSongs, name);
}

void PlaylistController::AOWImageClick()
{
    m_lists.listPlayList->clear();
    BringToFront(m_lists.listPlayList);
    GetMyPlayList(tw::ArtistOfWeekSongs);
}

QString PlaylistController::dropOnPlaylistTarget(const QObject *source, const QListWidgetItem *target) const
{
    // Only rows from the two track lists, dropped onto a playlist row, give a target.
    if (!target || (source != m_lists.listres && source != m_lists.listPlayList))
        return {};
    return target->text();
}

QString PlaylistController::dropOnSongsTarget(const QObject *source) const
{
    // Onto the songs of one of the member's own playlists: the tracks join that playlist.
    if (source != m_lists.listres)
        return {};
    // Empty while no own playlist is open, so the drop sends nothing.
    return m_openPlaylist;
}

void PlaylistController::DropOnPlaylist(const QObject *source, const QListWidgetItem *target)
{
    // Unlike the drop signals, these send at once without waiting for the drag to end.
    if (const QString playlist = dropOnPlaylistTarget(source, target); !playlist.isEmpty())
        addTracks(source, playlist);
}

void PlaylistController::DropOnSongs(const QObject *source)
{
    if (const QString playlist = dropOnSongsTarget(source); !playlist.isEmpty())
        addTracks(source, playlist);
}

void PlaylistController::addTracks(const QObject *source, const QString &playlist)
{
    // A source that is not a track list adds nothing.
    const auto *list = qobject_cast<const TrackListView *>(source);
    if (!list)
        return;
    // Every request is formed before any is sent: a message box on the way lets other events run,
    // which may rebuild the source list.
    QList<QTreeWidgetItem *> rows = list->selectedItems();
    // selectedItems follows selection order; sorting by position sends the tracks in list order.
    std::sort(rows.begin(), rows.end(), [list](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return list->indexOfTopLevelItem(a) < list->indexOfTopLevelItem(b);
    });
    std::vector<tw::ReplyTrack> tracks;
    bool formed = true;
    for (const QTreeWidgetItem *row : rows) {
        const auto *track = dynamic_cast<const TrackRow *>(row);
        // Forming stops at the first row without a valid entry: the rows before it are still sent,
        // the rest are not.
        if (!track || track->Entry() < 0 || track->Entry() >= list->Table().Count()) {
            formed = false;  // a row without its entry cannot be sent
            break;
        }
        QStringList cells;
        for (int column = 0; column < tw::TrackColumns; ++column)
            cells << row->text(column);
        tracks.push_back({cells, list->Table().Entry(track->Entry())});
    }

    const QString user = m_state.username();
    // The open playlist's songs list shows what was added to it (when the service took it).
    const bool showInSongs = !m_openPlaylist.isEmpty() && playlist == m_openPlaylist;
    std::vector<tw::ReplyTrack> added;
    for (const tw::ReplyTrack &track : tracks) {
        bool ok = false;
        // ok is set per request, so one refused track does not stop the others; it just is not
        // shown.
        m_queries.SendPostData(Script, tw::AddToPlaylistFields(user, playlist, track.cells, track.track), &ok);
        if (ok && showInSongs)
            added.push_back(track);
    }
    // Checked again because the sends may let events open another playlist.
    if (!added.empty() && m_openPlaylist == playlist)
        m_lists.listPlayList->AppendTracks(added);
    // Shown once, after any rows formed before the bad one have been sent.
    if (!formed)
        PopUpTray(QStringLiteral("Playlist Error"), tw::PlaylistErrorText(tw::ServiceRoot()));
}
