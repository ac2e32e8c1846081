/*
 * Builds the main window in a fixed order: palette, then the PlayQueue the track lists follow, the
 * layout, control looks, icon and centring, header widths and the recent searches, with
 * ConnectMainWindow last because the controllers take the finished controls. After that it answers
 * hand-offs from a second start, forwards playlist and player calls to their controllers and turns
 * a search reply into the summary line and the listres rows. Service requests go through
 * m_queries.
 */
#include "ui/main/TForm1.h"
#include "ui/widgets/PlainBox.h"

#include "service/HandOff.h"
#include "service/Settings.h"
#include "service/TrackReplies.h"
#include "ui/main/MainWindowLayout.h"
#include "ui/main/Player.h"
#include "ui/main/PlaylistController.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Switchboard.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/ListDrawing.h"
#include "ui/widgets/Skin.h"
#include "ui/windows/TForm2.h"
#include "ui/windows/WindowRegistry.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Tunewren"));
    skin::ApplyPalette();
    playQueue = new PlayQueue(this);  // the track lists follow its PlayingRow
    BuildMainWindowLayout(*this);
    skin::ApplyControlLooks(this);
    setWindowIcon(TRay->icon());
    // Without a primary screen the window keeps its position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Applies the current widths once before connecting, so only later resizes arrive through the
    // signal.
    FixCollumheaders();
    connect(Headeer, &QHeaderView::sectionResized, this,
            [this](int section, int, int width) { FollowHeaderSection(section, width); });

    // An earlier version kept the file in the folder it was started from: taken over once.
    tw::RecentSearches::MoveFrom(QDir::currentPath() + u'/' + QLatin1String(tw::RecentSearches::FileName),
                                 RecentSearchesPath());
    RecentSearches.Load(RecentSearchesPath());
    ConnectMainWindow(*this);
}

TForm1::~TForm1() = default;

qint32 TForm1::ReceiveHandOff(const QByteArray &data, quint32 cbData)
{
    // A "song" command searches for the single track with the given id, "URL" goes to the Form2
    // window when one exists, and any other word is ignored; every case gives the same reply.
    const tw::HandOffCommand command = tw::ParseHandOff(tw::HandOffText(data, cbData));
    if (command.word == u"song") {
        BringToFront(listres);
        GetSearch({{"search", QStringLiteral("/single")}, {"id", command.argument}});
    } else if (command.word == u"URL") {
        if (TForm2 *form2 = AppWindows().Form2)
            form2->AddRemote(command.argument);
    }
    return tw::HandOffReply;
}

QStringList TForm1::SendPostData(const QString &script, const tw::FormFields &fields, bool *ok)
{
    return m_queries.SendPostData(script, fields, ok);
}

void TForm1::GetMyPlayList(int mode, const QString &playlist) { playlistController->GetMyPlayList(mode, playlist); }

void TForm1::GetArtistOfTheMonth() { playlistController->GetArtistOfTheMonth(); }

void TForm1::StopPlayer() { player->StopPlayer(); }

void TForm1::GetSearch(const tw::FormFields &fields)
{
    // Post rather than SendPostData, so the box can carry the client's own error text.
    const tw::PostClient::Reply reply = m_queries.Post(QStringLiteral("search.php"), fields);
    if (!reply.ok)
        ShowPlainBox(this, QMessageBox::Information, windowTitle(),
                     QStringLiteral("Error encountered during POST: ") + reply.errorText);
    // The lines are shown even after a failure; with none, the summary empties and the web link
    // comes forward.
    ShowSearchReply(reply.lines());
}

void TForm1::ShowSearchReply(const QStringList &lines)
{
    SearchReply = lines;
    labresults->setText(SearchReply.value(0));
    // A reply of the summary line alone, or none, leaves listres and its table as they were.
    if (SearchReply.size() < 2) {
        BringToFront(LabTryWeb);  // the results stay as they were
        return;
    }
    AddResults();
}

void TForm1::AddResults()
{
    listres->clear();
    // listres's rows are gone after clear(), and the playing row is dropped whichever list held
    // it.
    playQueue->ClearPlayingRow();  // whichever list it was in
    ResultTracks.Empty();
    listres->AppendTracks(tw::ReadSearchReply(SearchReply));
}

void TForm1::AddSongs(const QStringList &lines, TrackListView *target) { target->ReplaceWithSongs(lines); }

void TForm1::FixCollumheaders()
{
    // With five columns, sections 0 to 3 are copied and section 4 is skipped by
    // FollowHeaderSection.
    for (int i = 0; i < tw::TrackColumns; ++i)
        FollowHeaderSection(i, Headeer->sectionSize(i));
}

void TForm1::FollowHeaderSection(int section, int width)
{
    // The last column fills the rest of each list, whatever the section's width.
    if (section >= tw::TrackColumns - 1)
        return;
    listres->setColumnWidth(section, width);
    listPlayList->setColumnWidth(section, width);
}

QString TForm1::RecentSearchesPath() { return tw::AppFolder() + QLatin1String(tw::RecentSearches::FileName); }

bool TForm1::SaveRecentSearches(QString *error) const { return RecentSearches.Save(RecentSearchesPath(), error); }

// Qualified with :: because the member of the same name would otherwise call itself.
void TForm1::BringToFront(QWidget *control) { ::BringToFront(control); }

void TForm1::SendToBack(QWidget *control) { ::SendToBack(control); }
