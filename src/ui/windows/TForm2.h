#pragma once
#include "contribute/AlbumArtFinder.h"
#include "contribute/TrackIntake.h"
#include "service/FormBody.h"
#include "service/PostClient.h"
#include "service/WindowHandOver.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// "Add a new track": takes an MP3 address, lets the intake gather what it can while the waiting
// panel shows, then the member checks and completes the entry panel and submits it.
class TForm2 : public QWidget, private tw::IntakeView
{
    Q_OBJECT
public:
    // memberName gives the signed-in member's name at the moment of a Submit; boxParent (the main
    // window) parents the input box and the boxes that are not about this window's entries.
    explicit TForm2(std::function<QString()> memberName = {}, QWidget *boxParent = nullptr, QWidget *parent = nullptr);
    ~TForm2() override;

    // Asks for an MP3 address ("Add new track") and starts an intake for it.
    void StartAdding();
    // Starts an intake for the given address (the "URL" command of a second start).
    void AddRemote(const QString &address);
    QString NewTrackUrl() const { return m_newTrackUrl; }

    // Sends a new track to addnewsong.php through this window's client and returns the reply;
    // it shows nothing itself.
    tw::PostClient::Reply SendPostData(const tw::FormFields &fields);

    // Whether an intake is still working (a stopped one counts as done).
    bool IntakeRunning() const;

    // The waiting panel.
    QWidget *Panel2;
    QLabel *Label8;
    QLabel *Image1;   // the banner
    QPushButton *Button4;
    QTimer *Timer1;
    // The entry panel.
    QWidget *Panel1;
    QLineEdit *artist;
    QLineEdit *title;
    QLineEdit *album;
    QComboBox *genre;
    QPushButton *Button5;
    QLineEdit *albumart;
    QPushButton *Button3;
    QLabel *Image2;   // album-art thumbnail
    QLineEdit *tracklength;
    QLineEdit *url;
    QPushButton *Button1;
    QPushButton *Button2;

    void Button1Click();  // Submit
    void Button3Click();  // Find albumart
    void Button4Click();  // Cancel on the waiting panel
    void Button5Click();  // Add a genre
    void Timer1Timer();
    void Image2Click();
    // Clears the boxes and hides the window (which stays for the next use); ends an intake.
    void Closing();

    // Whether a search of Find albumart has not come back yet.
    bool FindingAlbumArt() const { return m_albumArtSearching; }
    // The whole album-art picture behind the thumbnail (null when there is none).
    QPixmap AlbumPicture() const { return m_albumPicture; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWaitingPanel();
    void buildEntryPanel();
    void startIntake();
    void stopIntake();
    void albumArtFound(quint64 search, const tw::AlbumArtFound &found);

    // The intake's view of this window.
    void SetBannerRunning(bool on) override;
    void ShowBox(Box box) override;
    void PopUpTray(const QString &title, const QString &text) override;
    void SetUrl(const QString &address) override;
    void SetTrackLength(const QString &length) override;
    void FillFromTag(const QString &tagTitle, const QString &tagArtist, const QString &tagAlbum,
                     const QString &tagGenre) override;
    QString ArtistText() const override;
    QString AlbumText() const override;
    QString AlbumArtText() const override;
    void SetAlbumArtText(const QString &address) override;
    void ShowAlbumPicture(const QImage &picture) override;
    void SetFindAlbumArtEnabled(bool on) override;
    void ShowEntryPanel() override;

    tw::PostClient web{tw::PostClient::Redirects::Follow};
    QString m_newTrackUrl;
    bool m_warningOpen = false;
    std::optional<QString> m_waitingRemote;  // a link's address that came while a warning was open
    std::shared_ptr<tw::TrackIntake> m_intake;
    QImage m_banner;
    QPixmap m_albumPicture;

    const std::function<QString()> m_memberName;
    QWidget *const m_boxParent;
    // Lets the thread of a Find albumart search reach the window while it exists.
    const tw::WindowHandOver m_finder{this};
    quint64 m_albumArtSearch = 0;  // the search whose result is awaited; any other is dropped
    bool m_albumArtSearching = false;
    quint64 m_closings = 0;  // counts Closing, so a Submit can tell the window was reset meanwhile
};
