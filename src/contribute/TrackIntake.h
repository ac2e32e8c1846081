#pragma once
// The intake of a new track: on a thread of its own it gathers what the MP3's address tells by
// itself (duration, ID3v2 tag, album art) into the add-track window. Every change to the window
// is carried out on the window thread, and the intake waits for it. A stopped intake changes
// nothing more and shows nothing.
#include "service/WindowHandOver.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tw {

class Mp3DurationMeter;

// What the intake does to the add-track window; called on the window thread only.
class IntakeView
{
public:
    enum class Box { NotMp3Address, MissingTag };

    virtual ~IntakeView() = default;
    virtual void SetBannerRunning(bool on) = 0;       // Timer1
    virtual void ShowBox(Box box) = 0;                // modal
    virtual void PopUpTray(const QString &title, const QString &text) = 0;
    virtual void SetUrl(const QString &url) = 0;
    virtual void SetTrackLength(const QString &length) = 0;
    // The tag's texts, trimmed; an empty genre clears the genre selection.
    virtual void FillFromTag(const QString &title, const QString &artist, const QString &album, const QString &genre) = 0;
    virtual QString ArtistText() const = 0;
    virtual QString AlbumText() const = 0;
    virtual QString AlbumArtText() const = 0;
    virtual void SetAlbumArtText(const QString &address) = 0;
    virtual void ShowAlbumPicture(const QImage &picture) = 0;  // never a null image
    virtual void SetFindAlbumArtEnabled(bool on) = 0;         // Button3
    virtual void ShowEntryPanel() = 0;                        // Panel1 to the front
};

struct IntakeSetup {
    QString newTrackUrl;
    QString workFolder;       // with a trailing "/": the head file goes here
    QString coverSearchRoot;
    std::chrono::milliseconds notePause{2000};  // after the balloon about adding
};

class TrackIntake : public std::enable_shared_from_this<TrackIntake>
{
public:
    // `window` lives on the window thread and outlives the intake's view, or the intake is stopped first.
    TrackIntake(QObject *window, IntakeView &view, Mp3DurationMeter &meter, IntakeSetup setup);

    // Runs RetrieveSongInfo on a detached thread of its own.
    void Launch();
    // From the window thread: takes effect at once, never waits for the intake.
    void Stop();
    bool Finished() const;

    // The path of this intake's head file (unique among the intakes alive).
    QString HeadFilePath() const { return m_headPath; }

private:
    void RetrieveSongInfo();
    void ReadTag();
    void FindAlbumArt();
    // Runs f on the window thread and waits for it; false once stopped (f then does not run).
    bool OnWindow(const std::function<void(IntakeView &)> &f);
    bool Sleep(std::chrono::milliseconds time) { return m_window.Sleep(time); }
    bool Stopped() const { return m_window.Ended(); }

    const WindowHandOver m_window;  // ended by Stop
    IntakeView &m_view;
    Mp3DurationMeter &m_meter;
    const IntakeSetup m_setup;
    QString m_headPath;
    std::atomic<bool> m_finished{false};
};

} // namespace tw
