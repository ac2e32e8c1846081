/*
 * Runs the "Add a new track" window as two panels, each covering the whole client area. The
 * waiting panel is raised, with its scrolling banner, while a TrackIntake gathers details for an
 * MP3 address. The entry panel is where the member checks those details and submits them. The
 * window is the intake's IntakeView, so the intake drives it through the overrides at the end: it
 * fills boxes, shows warnings, runs the banner and raises the entry panel. Closing is the single
 * reset. Its counters m_closings and m_albumArtSearch let a Submit reply or an album-art result
 * that arrives after a reset find out it is stale and drop itself.
 */
#include "ui/windows/TForm2.h"

#include "contribute/AddTrackRules.h"
#include "contribute/AlbumArtFinder.h"
#include "contribute/Mp3Duration.h"
#include "service/Settings.h"
#include "ui/widgets/PlainBox.h"
#include "ui/widgets/Skin.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm7.h"
#include "ui/windows/WindowRegistry.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <thread>
#include <utility>

namespace {

constexpr QSize ClientSize(316, 205);
constexpr QSize ThumbnailSize(72, 68);
constexpr int BannerStep = 4;

// A label at its place, as high as its text needs in the desktop's font.
QLabel *label(QWidget *parent, const QString &text, const QRect &place)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(place);
    // An empty place skips this sizing. The caller then places and sizes the label itself, as with
    // Label8.
    if (place.isValid())
        l->resize(place.width(), qMax(place.height(), l->sizeHint().height()));
    return l;
}

// Returns the same pointer with its own type, so a control can be created, named and placed in one
// expression.
template <typename Control>
Control *named(Control *control, const char *name, const QRect &place)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(place);
    return control;
}

// Every pixel column moves `step` columns to the right; the rightmost ones come back at the left.
QImage rotatedRight(const QImage &picture, int step)
{
    // The copy lengths below need the step to be under the width.
    if (picture.width() <= step)
        return picture;
    QImage out(picture.size(), picture.format());
    out.setDevicePixelRatio(picture.devicePixelRatio());
    const int w = picture.width();
    const int bytesPerPixel = picture.depth() / 8;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *in = picture.constScanLine(y);
        uchar *line = out.scanLine(y);
        memcpy(line + step * bytesPerPixel, in, size_t(w - step) * bytesPerPixel);
        memcpy(line, in + (w - step) * bytesPerPixel, size_t(step) * bytesPerPixel);
    }
    return out;
}

} // namespace

TForm2::TForm2(std::function<QString()> memberName, QWidget *boxParent, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), m_memberName(std::move(memberName)),
      m_boxParent(boxParent)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Add a new track"));
    setFixedSize(ClientSize);
    buildEntryPanel();
    buildWaitingPanel();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm2::~TForm2()
{
    // The intake is stopped before the finder ends. Ending the finder lets a running album-art
    // search see Ended() turn true.
    stopIntake();
    m_finder.End();
}

void TForm2::buildWaitingPanel()
{
    // Both panels cover the whole window; whichever was raised last is the one seen. Filling the
    // background keeps the other from showing through.
    Panel2 = named(new QWidget(this), "Panel2", rect());
    Panel2->setAutoFillBackground(true);
    Label8 = named(label(Panel2, QStringLiteral("Trying to retrieve song info.."), {}), "Label8", {10, 50, 296, 16});
    // Needed here because the label helper skipped its sizing for the empty place.
    Label8->resize(Label8->width(), qMax(Label8->height(), Label8->sizeHint().height()));
    Label8->setAlignment(Qt::AlignHCenter);
    Image1 = named(new QLabel(Panel2), "Image1", {-1, 80, 318, 34});
    m_banner = skin::Picture(QStringLiteral("add_banner"), Image1->size())
                   .toImage()
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Image1->setPixmap(QPixmap::fromImage(m_banner));
    Button4 = named(new QPushButton(QStringLiteral("Cancel"), Panel2), "Button4", {120, 150, 75, 25});
    connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(7);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
}

void TForm2::buildEntryPanel()
{
    Panel1 = named(new QWidget(this), "Panel1", rect());
    Panel1->setAutoFillBackground(true);
    // Each caption is its box's buddy: screen readers name the box by it.
    QLabel *caption = label(Panel1, QStringLiteral("Artist"), {8, 11, 50, 16});
    artist = named(new QLineEdit(Panel1), "artist", {60, 8, 248, 22});
    caption->setBuddy(artist);
    caption = label(Panel1, QStringLiteral("Song"), {8, 37, 50, 16});
    title = named(new QLineEdit(Panel1), "title", {60, 34, 248, 22});
    caption->setBuddy(title);
    caption = label(Panel1, QStringLiteral("Album"), {8, 63, 50, 16});
    album = named(new QLineEdit(Panel1), "album", {60, 60, 248, 22});
    caption->setBuddy(album);
    caption = label(Panel1, QStringLiteral("Genre"), {8, 89, 50, 16});
    genre = named(new QComboBox(Panel1), "genre", {60, 86, 190, 22});
    caption->setBuddy(genre);
    genre->addItems(tw::GenreNames());
    genre->setCurrentIndex(-1);
    Button5 = named(new QPushButton(QStringLiteral("Add"), Panel1), "Button5", {256, 86, 52, 22});
    // In a large font the example wraps and the address row moves down under it, and the button
    // grows to the left, taking room from the address box.
    QLabel *example = new QLabel(QStringLiteral("Albumart (e.g. http://host/cover.jpg)"), Panel1);
    example->setTextFormat(Qt::PlainText);
    example->setWordWrap(true);
    example->setGeometry(8, 112, 226, qMax(16, example->heightForWidth(226)));
    // The address row starts at 130 or just below the wrapped example. A 16-high example ends at
    // 127, so 130 is used.
    const int addressTop = qMax(130, example->geometry().bottom() + 1);
    Button3 = new QPushButton(QStringLiteral("Find albumart"), Panel1);
    const int findWidth = qMax(92, Button3->sizeHint().width());
    // The button's right edge stays at 234 and it grows to the left. At width 92 it starts at 142,
    // and the address box then spans 8 to 139.
    named(Button3, "Button3", {234 - findWidth, addressTop, findWidth, 22});
    albumart = named(new QLineEdit(Panel1), "albumart", {8, addressTop, Button3->x() - 10, 22});
    example->setBuddy(albumart);
    Image2 = named(new QLabel(Panel1), "Image2", {236, 112, ThumbnailSize.width(), ThumbnailSize.height()});
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image2->setCursor(Qt::PointingHandCursor);
    tracklength = named(new QLineEdit(Panel1), "tracklength", {});
    // Never shown: the intake fills these through SetTrackLength and SetUrl, and Submit sends
    // their text.
    tracklength->hide();
    url = named(new QLineEdit(Panel1), "url", {});
    url->hide();
    Button1 = named(new QPushButton(QStringLiteral("Submit"), Panel1), "Button1", {8, 176, 75, 25});
    Button2 = named(new QPushButton(QStringLiteral("Cancel"), Panel1), "Button2", {88, 176, 75, 25});

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Closing);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
    connect(album, &QLineEdit::textChanged, Button3, [this] { Button3->setEnabled(true); });
    // Enter in any of these boxes submits the entry.
    for (QLineEdit *box : {artist, title, album, albumart})
        connect(box, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    albumart->installEventFilter(this);
    Image2->installEventFilter(this);
}

void TForm2::StartAdding()
{
    // Resets the window first. The waiting panel is then on top when the intake shows the window.
    Closing();
    Panel2->raise();
    // Returns an empty text when the box is cancelled, and startIntake then does nothing.
    m_newTrackUrl = QInputDialog::getText(m_boxParent, QStringLiteral("Add new track"),
                                          QStringLiteral("Please type in or paste your mp3 link here"));
    startIntake();
}

void TForm2::AddRemote(const QString &address)
{
    // One warning at a time: an address that comes while one is open waits for it to close,
    // replacing any that waited before.
    if (m_warningOpen) {
        m_waitingRemote = address;
        return;
    }
    Closing();
    Panel2->raise();
    m_newTrackUrl = address;
    startIntake();
}

void TForm2::startIntake()
{
    if (m_newTrackUrl.isEmpty())
        return;
    if (m_intake) {
        // Another start came in while the input box was open: it gives way to this one.
        Closing();
        Panel2->raise();
    }
    show();
    raise();
    tw::IntakeSetup setup;
    setup.newTrackUrl = m_newTrackUrl;
    // Not the working folder: a link planted at the head file's name there would be followed.
    setup.workFolder = tw::PrivateTempFolder();
    setup.coverSearchRoot = tw::CoverSearchRoot();
    tw::IntakeView &view = *this;
    // The window hands itself over through its private IntakeView base. m_intake owns the intake
    // until stopIntake drops it.
    m_intake = std::make_shared<tw::TrackIntake>(this, view, tw::Mp3DurationMeter::shared(), setup);
    m_intake->Launch();
}

void TForm2::stopIntake()
{
    if (m_intake)
        m_intake->Stop();
    m_intake.reset();
}

bool TForm2::IntakeRunning() const { return m_intake && !m_intake->Finished(); }

void TForm2::Closing()
{
    // A window that is closed has nothing left to gather for.
    ++m_closings;
    stopIntake();
    ++m_albumArtSearch;
    m_albumArtSearching = false;
    Timer1->stop();
    for (QLineEdit *box : {artist, title, album, albumart, url, tracklength})
        box->clear();
    Image2->clear();
    m_albumPicture = {};
    hide();
}

void TForm2::Button4Click()
{
    Closing();
    Panel1->raise();
}

tw::PostClient::Reply TForm2::SendPostData(const tw::FormFields &fields)
{
    return web.post(tw::ScriptUrl(QStringLiteral("addnewsong.php")), fields);
}

void TForm2::Button1Click()
{
    // Genre is sent empty while nothing is selected in the combo box.
    const tw::NewTrackEntry entry{artist->text(), title->text(), album->text(),
                                  genre->currentIndex() >= 0 ? genre->currentText() : QString(),
                                  tracklength->text(),  url->text(),   albumart->text()};
    const QString problem = tw::SubmitProblem(entry);
    if (!problem.isEmpty()) {
        ShowPlainBox(m_boxParent, QMessageBox::Information, tw::addtrack::WarningCaption, problem);
        return;
    }
    const quint64 closings = m_closings;
    // The member's name is read at the moment of the Submit, and is empty when no provider was
    // given.
    const tw::PostClient::Reply reply = SendPostData(tw::SubmitFields(entry, m_memberName ? m_memberName() : QString()));
    if (closings != m_closings)
        return;  // a new start came in while the service was answering; the window is no longer this entry's
    // Anything but the service's word that the track was added keeps the window and what was typed.
    const QString refusal = tw::SubmitRefusal(reply);
    if (!refusal.isEmpty()) {
        ShowPlainBox(this, QMessageBox::Warning, tw::addtrack::WarningCaption, refusal);
        return;
    }
    Closing();
}

// The cover site is an outside party: its answer is awaited on a thread of its own, so a slow
// site never holds up the window.
void TForm2::Button3Click()
{
    const QString query = tw::CoverQueryUrl(tw::CoverSearchRoot(), artist->text(), album->text());
    const QString current = albumart->text();
    Button3->setEnabled(false);
    // Each search gets a new number; only the result of the latest one is applied.
    const quint64 search = ++m_albumArtSearch;
    m_albumArtSearching = true;
    // The thread holds only copies: of the finder, the strings and the number. It touches no
    // widget and reaches the window only through finder.Post.
    std::thread([finder = m_finder, window = this, query, current, search] {
        const tw::AlbumArtFound found = tw::SearchAlbumArt(query, current, true, [finder] { return finder.Ended(); });
        finder.Post([window, search, found] { window->albumArtFound(search, found); });
    }).detach();
}

void TForm2::albumArtFound(quint64 search, const tw::AlbumArtFound &found)
{
    if (search != m_albumArtSearch)
        return;  // a later search, or the window was closed meanwhile
    m_albumArtSearching = false;
    albumart->setText(found.address);
    // The address is filled in even when no usable picture came back. The thumbnail is then left
    // as it was.
    if (found.picture && !found.picture->isNull())
        ShowAlbumPicture(*found.picture);
}

void TForm2::Button5Click()
{
    const QString name = QInputDialog::getText(this, QStringLiteral("Add Genre"),
                                               QStringLiteral("Please type the genre you want to insert into the list of genres"));
    if (name.isEmpty())
        return;
    const int selected = genre->currentIndex();
    genre->insertItem(0, name);
    // The selection stays on the entry it was on (or none).
    genre->setCurrentIndex(selected < 0 ? -1 : selected + 1);
}

void TForm2::Timer1Timer()
{
    // Image pixels are device pixels: at a ratio of 2, the banner moves 8 columns per tick.
    m_banner = rotatedRight(m_banner, int(BannerStep * m_banner.devicePixelRatio()));
    Image1->setPixmap(QPixmap::fromImage(m_banner));
}

void TForm2::Image2Click()
{
    // A click on an empty thumbnail does nothing. Nothing happens either when the preview window
    // does not exist.
    if (m_albumPicture.isNull())
        return;
    if (TForm7 *preview = AppWindows().Form7)
        preview->ShowPicture(m_albumPicture);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The window is only reset and hidden, so the same object serves the next track.
    event->ignore();
    Closing();
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    // Escape acts like Cancel.
    if (event->key() == Qt::Key_Escape) {
        Closing();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == albumart && event->type() == QEvent::KeyRelease) {
        // Runs also while Button3 is disabled.
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Leaving the address box by Tab or Shift+Tab starts a search.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            Button3Click();
    } else if (watched == Image2 && event->type() == QEvent::MouseButtonRelease) {
        Image2Click();
    }
    // Both events are passed on, so the box still gets its key and the label its click.
    return QWidget::eventFilter(watched, event);
}

void TForm2::SetBannerRunning(bool on)
{
    if (on)
        Timer1->start();
    else
        Timer1->stop();
}

void TForm2::ShowBox(Box which)
{
    const bool notMp3 = which == Box::NotMp3Address;
    // True for the span of the ShowPlainBox call. Meanwhile AddRemote keeps a new address in
    // m_waitingRemote instead of starting it.
    m_warningOpen = true;
    // A not-MP3 address gets a critical box under the main window. A missing tag gets a plain box
    // under this window.
    ShowPlainBox(notMp3 ? m_boxParent : this,
                 notMp3 ? QMessageBox::Critical : QMessageBox::NoIcon, tw::addtrack::WarningCaption,
                 notMp3 ? tw::addtrack::NotMp3Text() : tw::addtrack::MissingTagText());
    m_warningOpen = false;
    if (m_waitingRemote) {
        // Taken once this call is back with the intake that showed the box.
        QMetaObject::invokeMethod(
            this, [this, address = *std::exchange(m_waitingRemote, std::nullopt)] { AddRemote(address); },
            Qt::QueuedConnection);
    }
}

// The :: picks the program-wide function; the unqualified name here would call this same member
// again.
void TForm2::PopUpTray(const QString &balloonTitle, const QString &text) { ::PopUpTray(balloonTitle, text); }

void TForm2::SetUrl(const QString &address) { url->setText(address); }

void TForm2::SetTrackLength(const QString &length) { tracklength->setText(length); }

void TForm2::FillFromTag(const QString &tagTitle, const QString &tagArtist, const QString &tagAlbum,
                         const QString &tagGenre)
{
    title->setText(tagTitle);
    artist->setText(tagArtist);
    album->setText(tagAlbum);
    // The tag's genre goes to the top and is selected, even when the list already holds it.
    // Without a tag genre, nothing is selected.
    genre->setCurrentIndex(-1);
    if (!tagGenre.isEmpty()) {
        genre->insertItem(0, tagGenre);
        genre->setCurrentIndex(0);
    }
}

QString TForm2::ArtistText() const { return artist->text(); }

QString TForm2::AlbumText() const { return album->text(); }

QString TForm2::AlbumArtText() const { return albumart->text(); }

void TForm2::SetAlbumArtText(const QString &address) { albumart->setText(address); }

void TForm2::ShowAlbumPicture(const QImage &picture)
{
    m_albumPicture = QPixmap::fromImage(picture);
    // The thumbnail is scaled into 72 by 68 keeping its proportions. The full picture is kept for
    // the preview window.
    Image2->setPixmap(m_albumPicture.scaled(ThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TForm2::SetFindAlbumArtEnabled(bool on) { Button3->setEnabled(on); }

// Raising the entry panel puts it over the waiting panel.
void TForm2::ShowEntryPanel() { Panel1->raise(); }
