/*
 * Runs the main window. The constructor builds its controls through BuildMainWindowLayout, centres
 * it, keeps both track lists' columns in step with the shown header, and records which list was
 * clicked last. It then loads the recent searches and creates the controllers, each given the
 * whole window. Searches are posted through the window's PostClient. ShowSearchReply keeps the
 * reply, shows its first line as the summary and fills the results list from it. A second start's
 * hand-off becomes either a search or a remote added to Form2.
 */
#include "ui/TForm1.h"

#include "app/HandOff.h"
#include "app/Windows.h"
#include "catalogue/PlaylistController.h"
#include "catalogue/SearchController.h"
#include "ui/windows/TForm2.h"
#include "playback/PlayerController.h"
#include "playback/QueueController.h"
#include "playback/TransportController.h"
#include "service/Settings.h"
#include "service/TrackReplies.h"
#include "ui/ListDrawing.h"
#include "ui/MainWindowLayout.h"
#include "ui/MouseControls.h"
#include "ui/Skin.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Tunewren"));
    // The skin's palette is applied before the layout is built, because the layout takes one
    // line's colour from the window's palette.
    skin::ApplyPalette();
    BuildMainWindowLayout(*this);
    skin::ApplyStyleSheet(this);
    // TRay is set while the layout builds the menus (buildMenus), so this line must stay after
    // BuildMainWindowLayout.
    setWindowIcon(TRay->icon());
    // rect() has the layout's starting size, 977×625. On a 1920×1040 available area centred near
    // (959, 519), the top left lands at about (471, 207). With no primary screen the window keeps
    // its position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Needs Headeer and both lists built. It overrides the widths the layout gave the columns the
    // header is followed for.
    FixCollumheaders();
    // The signal passes section, old width and new width; only the new width is forwarded.
    connect(Headeer, &QHeaderView::sectionResized, this,
            [this](int section, int, int width) { FollowHeaderSection(section, width); });
    // ActiveList records whichever of the two lists was clicked last.
    for (TrackListView *list : {listres, listPlayList})
        connect(list, &TrackListView::clickedAnywhere, this, [this, list] { ActiveList = list; });

    // Reads the same path that SaveRecentSearches writes to.
    RecentSearches.Load(RecentSearchesPath());
    // The controllers are created last, once every control of the layout exists; each receives the
    // window itself.
    searchController = new SearchController(*this);
    playlistController = new PlaylistController(*this);
    player = new PlayerController(*this);
    queue = new QueueController(*this);
    transport = new TransportController(*this);
}

TForm1::~TForm1() = default;

// The payload is cut to cbData and parsed into a word and an argument, and the word is compared
// case-sensitively. "song" raises the results list and searches for that single id. "URL" adds the
// argument as a remote to Form2 when that window exists. Any other word is ignored, and
// HandOffReply is returned in every case.
qint32 TForm1::ReceiveHandOff(const QByteArray &data, quint32 cbData)
{
    const HandOffCommand command = ParseHandOff(HandOffText(data, cbData));
    if (command.word == u"song") {
        BringToFront(listres);
        GetSearch({{"search", QStringLiteral("/single")}, {"id", command.argument}});
    } else if (command.word == u"URL") {
        if (TForm2 *form2 = AppWindows().Form2)
            form2->AddRemote(command.argument);
    }
    return HandOffReply;
}

QStringList TForm1::SendPostData(const QString &script, const tw::FormFields &fields, bool *ok)
{
    // ok may be null when the caller wants only the lines. On failure the member is told, and the
    // reply's lines are still returned.
    const tw::PostClient::Reply reply = web.post(tw::ScriptUrl(script), fields);
    if (ok)
        *ok = reply.ok;
    if (!reply.ok)
        QMessageBox::information(this, windowTitle(), QStringLiteral("Error encountered during query"));
    return reply.lines();
}

void TForm1::GetMyPlayList(int mode, const QString &playlist) { playlistController->GetMyPlayList(mode, playlist); }

void TForm1::GetArtistOfTheMonth() { playlistController->GetArtistOfTheMonth(); }

void TForm1::StartRow(QTreeWidgetItem *row) { queue->StartRow(row); }

void TForm1::StopPlayer() { player->StopPlayer(); }

void TForm1::GetSearch(const tw::FormFields &fields)
{
    // A failed post is reported with its error text, and whatever lines the reply holds still go
    // on to ShowSearchReply.
    const tw::PostClient::Reply reply = web.post(tw::ScriptUrl(QStringLiteral("search.php")), fields);
    if (!reply.ok)
        QMessageBox::information(this, windowTitle(), QStringLiteral("Error encountered during POST: ") + reply.errorText);
    ShowSearchReply(reply.lines());
}

// The first line is the summary. For example, {"No matches"} puts that text in labresults and
// raises LabTryWeb, leaving listres as it was. {"2 found", a, b} goes on to AddResults.
void TForm1::ShowSearchReply(const QStringList &lines)
{
    SearchReply = lines;
    labresults->setText(SearchReply.value(0));
    if (SearchReply.size() < 2) {
        BringToFront(LabTryWeb);  // the results stay as they were
        return;
    }
    AddResults();
}

// Replaces the results wholesale. The old rows, the playing mark and the track table are all
// dropped before the parsed reply is appended, so the list holds only the latest search.
void TForm1::AddResults()
{
    listres->clear();
    PlayingRow.Clear();  // whichever list it was in
    ResultTracks.Empty();
    listres->AppendTracks(tw::ReadSearchReply(SearchReply));
}

void TForm1::AddSongs(const QStringList &lines, TrackListView *target)
{
    // The callers clear the list before asking; clearing again here makes sure no row is left
    // pointing at an entry that is emptied now.
    target->clear();
    target->Table().Empty();
    target->AppendTracks(tw::ReadSongsReply(lines));
}

// Runs each section through FollowHeaderSection at its current size, so the lists match the header
// before anything is resized.
void TForm1::FixCollumheaders()
{
    for (int i = 0; i < tw::TrackColumns; ++i)
        FollowHeaderSection(i, Headeer->sectionSize(i));
}

// For example, section 0 resized to 200 sets column 0 of both listres and listPlayList to 200.
void TForm1::FollowHeaderSection(int section, int width)
{
    // The last column fills the rest of each list, whatever the section's width.
    if (section >= tw::TrackColumns - 1)
        return;
    listres->setColumnWidth(section, width);
    listPlayList->setColumnWidth(section, width);
}

// Joined by plain concatenation; no separator is added between the folder and the file name.
QString TForm1::RecentSearchesPath() { return tw::AppFolder() + QLatin1String(tw::RecentSearches::FileName); }

// Writes to the same path the constructor loads from and returns Save's result.
bool TForm1::SaveRecentSearches(QString *error) const { return RecentSearches.Save(RecentSearchesPath(), error); }

// Shown and then raised above its siblings, so it covers the other control in the same place.
void TForm1::BringToFront(QWidget *control)
{
    control->show();
    control->raise();
}

// The reverse of BringToFront: lowered beneath its siblings, then hidden.
void TForm1::SendToBack(QWidget *control)
{
    control->lower();
    control->hide();
}
