/*
 * Runs one track intake on a detached worker thread. The worker checks the address, measures the
 * MP3's length, downloads the head of the file to read its ID3v2 tag, and then searches for album
 * art. Every change to the view goes through OnWindow. A step ends the run when OnWindow returns
 * false or Stopped reports a stop. Each intake claims a head-file path when it is built and
 * releases it when its worker ends, so two live intakes never share a file.
 */
#include "contribute/TrackIntake.h"

#include "contribute/AddTrackRules.h"
#include "contribute/AlbumArtFinder.h"
#include "contribute/ID3v2.h"
#include "contribute/Mp3Duration.h"
#include "service/WebGet.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <set>
#include <thread>

namespace tw {
namespace {

// Head files of the intakes alive. A stopped intake may still be writing its file when a new
// one for the same address starts; the new one then takes another name, so neither touches the
// other's file.
std::mutex claimsMutex;
// Claimed full paths (folder plus file name), guarded by claimsMutex; an entry lives from
// construction until the worker ends.
std::set<QString> claims;

// The name must end in ".~temp", because that suffix is cut off to build the alternatives.
QString claimHeadFile(const QString &folder, const QString &name)
{
    std::lock_guard lock(claimsMutex);
    QString path = folder + name;
    const QString stem = name.chopped(int(qstrlen(".~temp")));
    // Tries numbered names until one is unclaimed. For example, if "a.~temp" is taken, the next
    // tries are "a-2.~temp", then "a-3.~temp".
    for (int n = 2; claims.count(path); ++n)
        path = folder + stem + u'-' + QString::number(n) + QStringLiteral(".~temp");
    claims.insert(path);
    return path;
}

void releaseHeadFile(const QString &path)
{
    std::lock_guard lock(claimsMutex);
    claims.erase(path);
}

QString tagText(const std::string &bytes) { return QString::fromUtf8(TrimTagText(bytes)); }

} // namespace

TrackIntake::TrackIntake(QObject *window, IntakeView &view, Mp3DurationMeter &meter, IntakeSetup setup)
    : m_window(window), m_view(view), m_meter(meter), m_setup(std::move(setup)),
      m_headPath(claimHeadFile(m_setup.workFolder, HeadFileName(m_setup.newTrackUrl)))
{
}

void TrackIntake::Launch()
{
    // The captured shared_ptr keeps the intake alive until the detached thread ends. Launch
    // therefore needs the object to be owned by a shared_ptr.
    std::thread([self = shared_from_this()] {
        self->RetrieveSongInfo();
        // The name is released before m_finished is set, so when Finished is true this intake's
        // claim is already gone.
        releaseHeadFile(self->m_headPath);
        self->m_finished = true;
    }).detach();
}

void TrackIntake::Stop() { m_window.End(); }

bool TrackIntake::Finished() const { return m_finished; }

bool TrackIntake::OnWindow(const std::function<void(IntakeView &)> &f)
{
    // The view is used on the window thread only, and only while the intake is not stopped.
    return m_window.Send([self = shared_from_this(), f] { f(self->m_view); });
}

void TrackIntake::RetrieveSongInfo()
{
    const QString url = m_setup.newTrackUrl;
    // 1, 2.
    if (!OnWindow([](IntakeView &v) { v.SetBannerRunning(true); }))
        return;
    if (!IsMp3Address(url)) {
        OnWindow([](IntakeView &v) { v.ShowBox(IntakeView::Box::NotMp3Address); });
        return;
    }
    // 3, 4.
    if (!OnWindow([](IntakeView &v) { v.PopUpTray(addtrack::AboutAddingTitle(), addtrack::AboutAddingText()); })
        || !Sleep(m_setup.notePause))
        return;
    // 5 to 7.
    const auto wait = [this](std::chrono::milliseconds time) { return Sleep(time); };
    if (!OnWindow([url](IntakeView &v) { v.SetUrl(url); }))
        return;
    // The meter frees its previous stream, so the stream opened here stays open until the next
    // measurement.
    const QString length = m_meter.GetMp3Duration(url, wait);
    if (!OnWindow([length](IntakeView &v) { v.SetTrackLength(length); }))
        return;
    // 8, 9.
    ReadTag();
    // 10 to 12.
    if (Stopped())
        return;
    FindAlbumArt();
}

void TrackIntake::ReadTag()
{
    const QString url = m_setup.newTrackUrl;
    const auto stop = [this] { return Stopped(); };
    bool fetched = false;
    try {
        fetched = DownloadFileHead(url, m_headPath, stop);
    } catch (const FileWriteError &) {
        fetched = true;  // the head file is missing or cut short: told below
    }
    // The stop is checked before the fetch result, so a stopped run removes any partial file and
    // shows nothing.
    if (Stopped()) {
        QFile::remove(m_headPath);
        return;
    }
    if (!fetched) {
        QFile::remove(m_headPath);  // a transfer that timed out may have left a part
        OnWindow([](IntakeView &v) { v.ShowBox(IntakeView::Box::MissingTag); });
        return;
    }
    TID3v2 reader;
    const auto balloon = [this](const char *title, const char *text) {
        OnWindow([title, text](IntakeView &v) { v.PopUpTray(QString::fromLatin1(title), QString::fromLatin1(text)); });
    };
    // Checks run in order: the head file is absent, the reader fails (the file cannot be opened or
    // holds fewer than 10 bytes), or no tag is found. Only a found tag fills the fields.
    if (!QFileInfo(m_headPath).isFile()) {
        balloon("Error: Access denied",
                "Could not get ID3V2 Tag headers from URL, please fill in artist,title,album etc..manually. ");
    } else if (!reader.LoadFromFile(QFile::encodeName(m_headPath).toStdString())) {
        balloon("ID3V2 Tags Not readable",
                "Could not read the ID3V2 Tag headers from URL, please fill in artist,title,album etc..manually. ");
    } else if (!reader.exists) {
        balloon("ID3V2 Tags Not Found",
                "Could not find the ID3V2 Tag headers from URL, please fill in artist,title,album etc..manually. ");
    } else if (OnWindow([&reader](IntakeView &v) {
                   v.FillFromTag(tagText(reader.title), tagText(reader.artist), tagText(reader.album),
                                 tagText(reader.genre));
               })) {
        // A second measurement frees the first one's stream and replaces the length shown.
        const QString length = m_meter.GetMp3Duration(url, [this](std::chrono::milliseconds t) { return Sleep(t); });
        OnWindow([length](IntakeView &v) { v.SetTrackLength(length); });
    }
    // Every path that gets past the early returns removes the head file here.
    QFile::remove(m_headPath);
}

void TrackIntake::FindAlbumArt()
{
    QString artist, album, current;
    if (!OnWindow([&](IntakeView &v) {
            artist = v.ArtistText();
            album = v.AlbumText();
            current = v.AlbumArtText();
        }))
        return;
    // The search runs only when the view holds an artist or an album.
    if (!album.isEmpty() || !artist.isEmpty()) {
        // The address found goes to the picture as it is, without the extension check.
        const AlbumArtFound found = SearchAlbumArt(CoverQueryUrl(m_setup.coverSearchRoot, artist, album), current,
                                                   false, [this] { return Stopped(); });
        if (!OnWindow([&](IntakeView &v) {
                v.SetAlbumArtText(found.address);
                if (found.picture && !found.picture->isNull())
                    v.ShowAlbumPicture(*found.picture);
                v.SetFindAlbumArtEnabled(false);
            }))
            return;
    }
    // Runs whether or not a search happened. The find button is re-enabled only when no album-art
    // address is present.
    OnWindow([](IntakeView &v) {
        if (v.AlbumArtText().isEmpty())
            v.SetFindAlbumArtEnabled(true);
        v.ShowEntryPanel();
        v.SetBannerRunning(false);
    });
}

} // namespace tw
