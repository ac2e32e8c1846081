/*
 * Creates every control of the main window and stores each in a public field of TForm1.
 * BuildMainWindowLayout sets the window's size and icons, then docks four panels: the top and
 * bottom bars, the left column and the right area. It then runs the builders in an order each one
 * relies on. The right area uses the icons, the menus need both lists and the playlist view, and
 * the accessibility step and the bottom bar's background need controls made earlier. It ends by
 * creating the timers, unstarted, and choosing which control of each shared place is shown.
 */
#include "ui/main/MainWindowLayout.h"

#include "ui/main/PlayQueue.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DockLayout.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/ListDrawing.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/Tray.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>

namespace {

using Dock = DockLayout::Dock;

// Far enough right for the bottom bar's tile. Img_Control spans 3187 pixels, so tiles drawn at
// each multiple of the tile's width below 3500 cover the whole control.
constexpr int BackgroundTilingLimit = 3500;

// Sets the object name and hands the widget back with its own type, so creating, naming and
// storing a control takes one expression.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A plain widget painted in one colour, used for the bars, the columns and the panels that hold
// other controls.
QWidget *panel(QWidget *parent, const char *name, const QColor &colour)
{
    auto *p = named(new QWidget(parent), name);
    skin::Fill(p, colour);
    return p;
}

// A thin coloured strip whose size comes from its dock or from a geometry set later. Clicks pass
// through to whatever lies beneath.
QLabel *line(QWidget *parent, const char *name, const QColor &colour)
{
    auto *l = named(new QLabel(parent), name);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    skin::Fill(l, colour);
    return l;
}

// Pictures keep their natural size unless another fit is asked for, and the geometry is set before
// the picture.
ImageBox *picture(QWidget *parent, const char *name, const QString &file, const QRect &geometry,
                  ImageBox::Fit fit = ImageBox::Fit::Natural)
{
    auto *p = named(new ImageBox(parent, fit), name);
    p->setGeometry(geometry);
    p->setPicture(file);
    return p;
}

// A picture showing the pointing hand; makeAccessible later gives each such control its accessible
// name and role.
ImageBox *button(QWidget *parent, const char *name, const QString &file, const QRect &geometry)
{
    ImageBox *b = picture(parent, name, file, geometry);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A picture that only serves as a source for others; never seen.
ImageBox *holder(QWidget *parent, const char *name, const QString &file)
{
    auto *p = named(new ImageBox(parent), name);
    p->setPicture(file);
    // With no geometry of its own, it takes the picture's size.
    p->resize(skin::PictureSize(file));
    p->hide();
    return p;
}

// Label is QLabel by default; the Status and now-playing lines are made as NoticeLabel through the
// same steps.
template <class Label = QLabel>
Label *label(QWidget *parent, const char *name, const QRect &geometry, const QFont &font, const QColor &colour)
{
    auto *l = named(new Label(parent), name);
    // Shows text from the service as it stands, and lets the mouse through to what lies beneath
    // (the Status line lies over the seek bar).
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty rect such as {} is not valid, so it gets no fixed size here. The now-playing line,
    // built that way, sets its own 213×19 afterwards.
    l->setGeometry(geometry);
    // A label's size never follows its text here; fixed, a new text does not ask the window to lay
    // itself out again (the time and the running text change several times a second).
    if (geometry.isValid())
        l->setFixedSize(geometry.size());
    l->setFont(font);
    // Only the text colour is set. With a translucent background and no fill, the bar's picture
    // beneath shows around the text.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
    return l;
}

// Both bars run from 0 to 100; the volume starts at 50 and the position at 0.
LevelBar *levelBar(QWidget *parent, const char *name, const QRect &geometry, int value)
{
    auto *bar = named(new LevelBar(parent), name);
    bar->setGeometry(geometry);
    bar->setRange(0, 100);
    bar->setValue(value);
    bar->setFont(skin::Verdana(11));
    return bar;
}

QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

// Only the interval is set. No timer is started here, and callers set single-shot where needed.
QTimer *timer(QObject *parent, const char *name, int interval)
{
    auto *t = named(new QTimer(parent), name);
    t->setInterval(interval);
    return t;
}

// Stacking follows creation order. The link, made first, lies under the 2500-pixel strip made
// next, and the search box and buttons made after that lie on top of the strip.
void buildTopBar(TForm1 &f)
{
    QWidget *bar = f.PanTop;
    // The link lies beneath the strip until a search finds nothing.
    f.LabTryWeb = named(new LinkLabel(QStringLiteral("Didn't found search? try the web"), bar), "LabTryWeb");
    // This width is only a floor; the link is later widened to its caption's size hint. A hint of
    // 170 gives 170 pixels, while a hint of 140 keeps 157.
    f.LabTryWeb->setGeometry(9, 35, 157, 13);
    f.LabTryWeb->setCursor(Qt::PointingHandCursor);
    QPalette link = f.LabTryWeb->palette();
    link.setColor(QPalette::WindowText, skin::LinkText);
    // The link's fill takes the highlight colour from its own palette, and it is painted because
    // autofill is on.
    link.setColor(QPalette::Window, f.LabTryWeb->palette().color(QPalette::Highlight));
    f.LabTryWeb->setPalette(link);
    f.LabTryWeb->setAutoFillBackground(true);
    // Sized to its caption, as the layout's width was; a wider fallback font must not cut it.
    f.LabTryWeb->resize(qMax(157, f.LabTryWeb->sizeHint().width()), 13);

    f.searchP = picture(bar, "searchP", QStringLiteral("top_strip"), {0, 0, 2500, 55});

    f.search = named(new QLineEdit(QStringLiteral("Search"), bar), "search");
    f.search->setGeometry(7, 11, 208, 25);
    f.search->setFrame(false);
    f.search->setFont(skin::Tahoma(20, true));

    // The buttons sit 3 pixels apart: 228 + 33 + 3 = 264, 264 + 33 + 3 = 300, 300 + 45 + 3 = 348,
    // and 348 + 45 + 3 = 396.
    f.Btn_Add = button(bar, "Btn_Add", QStringLiteral("btn_add"), {228, 15, 33, 21});
    f.btn_Download = button(bar, "btn_Download", QStringLiteral("btn_download"), {264, 15, 33, 21});
    f.Image5 = button(bar, "Image5", QStringLiteral("btn_news"), {300, 15, 45, 21});
    f.Image6 = button(bar, "Image6", QStringLiteral("btn_user"), {348, 15, 45, 21});
    // Shown only while the desktop has no tray (TrayFallback).
    f.btn_Menu = button(bar, "btn_Menu", QStringLiteral("btn_menu"), {396, 15, 33, 21});
    f.btn_Menu->hide();
    // Transparent and wide enough for any summary; the bar clips it.
    f.labresults = label(bar, "labresults", {407, 16, 2000, 17}, skin::Tahoma(13, true), skin::LabelText);
}

// The tiled background is created first, so every later control of the bar lies above it. Its
// picture is set at the end of BuildMainWindowLayout, from h_bg.
void buildBottomBar(TForm1 &f)
{
    QWidget *bar = f.BOttom;
    // The tile is drawn at x = 0 and at each further multiple of its width below the limit, when
    // the bar is painted: no canvas as wide as the control.
    f.Img_Control = named(new ImageBox(bar, ImageBox::Fit::Tiled), "Img_Control");
    f.Img_Control->setGeometry(-2, 0, 3187, 45);
    f.Img_Control->setTilingLimit(BackgroundTilingLimit);
    f.Previous = picture(bar, "Previous", QStringLiteral("prev_off"), {2, -1, 31, 50});
    f.PlayPause = picture(bar, "PlayPause", QStringLiteral("play_off"), {35, -1, 41, 50});
    f.Next = picture(bar, "Next", QStringLiteral("next_off"), {78, -1, 31, 50});
    f.Image2 = picture(bar, "Image2", QStringLiteral("volume_area"), {109, 0, 109, 88});
    f.vol = levelBar(bar, "vol", {121, 19, 75, 12}, 50);
    f.postime = levelBar(bar, "postime", {225, 18, 651, 12}, 0);
    // A 0 to 50 slider, hidden from the start. makeAccessible names it Buffering and keeps focus
    // off it.
    f.PosDone = named(new QSlider(Qt::Horizontal, bar), "PosDone");
    f.PosDone->setGeometry(224, -5, 97, 19);
    f.PosDone->setRange(0, 50);
    f.PosDone->hide();
    f.time = label(bar, "time", {228, 31, 100, 13}, skin::Tahoma(11, true), skin::TimeText);
    // Centred and word-wrapped inside its fixed 100×13 box.
    f.time->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    f.time->setWordWrap(true);
    f.Status = label<NoticeLabel>(bar, "Status", {327, 11, 540, 14}, skin::Tahoma(11), skin::LabelText);
    f.shuffle = picture(bar, "shuffle", QStringLiteral("shuffle_off"), {896, 0, 44, 45});
    f.repet = picture(bar, "repet", QStringLiteral("repeat_off"), {937, 0, 28, 45});
}

// Both panels fill PanCovers, one over the other, and BringToFront at the end shows panAOW. In
// each panel the frame is made before the picture, so the picture lies over the frame.
void buildCovers(TForm1 &f)
{
    auto *covers = new DockLayout(f.PanCovers);
    f.panAlbum = panel(f.PanCovers, "panAlbum", skin::Window);
    f.Image1 = picture(f.panAlbum, "Image1", QStringLiteral("frame_albumart"), {0, 0, 213, 213});
    // The album picture keeps its proportions, while the AOW picture below is stretched to its
    // box.
    f.albumart = picture(f.panAlbum, "albumart", QStringLiteral("disc"), {1, 27, 212, 193},
                         ImageBox::Fit::Proportional);
    f.panAOW = panel(f.PanCovers, "panAOW", skin::Window);
    f.Image7 = picture(f.panAOW, "Image7", QStringLiteral("frame_aow"), {0, 0, 213, 213});
    f.AOWImage = picture(f.panAOW, "AOWImage", QStringLiteral("disc"), {1, 26, 212, 190}, ImageBox::Fit::Stretch);
    f.AOWImage->setCursor(Qt::PointingHandCursor);
    covers->dock(f.panAlbum, Dock::Fill);
    covers->dock(f.panAOW, Dock::Fill);
}

// Docked in this order, the column's 225 pixels split as 2 and 1 for the edge lines and 9 for the
// separator on the right. That leaves 213 for Panel5, the width the covers, the playlist and the
// now-playing line are made for.
void buildLeftColumn(TForm1 &f)
{
    auto *column = new DockLayout(f.Panel2);
    f.Label2 = line(f.Panel2, "Label2", skin::EdgeLine);
    column->dock(f.Label2, Dock::Left, 2);
    // The inner line takes the window's Base colour as it stands when the layout is built.
    f.Label3 = line(f.Panel2, "Label3", f.palette().color(QPalette::Base));
    column->dock(f.Label3, Dock::Left, 1);
    f.Panel1 = panel(f.Panel2, "Panel1", skin::Window);
    column->dock(f.Panel1, Dock::Right, 9);
    auto *separator = new DockLayout(f.Panel1);
    f.Image8 = picture(f.Panel1, "Image8", QStringLiteral("separator"), {}, ImageBox::Fit::Stretch);
    separator->dock(f.Image8, Dock::Fill);
    f.Panel5 = panel(f.Panel2, "Panel5", skin::Window);
    column->dock(f.Panel5, Dock::Fill);

    auto *rest = new DockLayout(f.Panel5);
    f.PanCovers = panel(f.Panel5, "PanCovers", skin::Window);
    rest->dock(f.PanCovers, Dock::Top, 214);
    // Runs only after PanCovers is made and docked, since it fills that panel.
    buildCovers(f);

    f.Panel4 = panel(f.Panel5, "Panel4", skin::Window);
    rest->dock(f.Panel4, Dock::Fill);
    auto *names = new DockLayout(f.Panel4);
    f.Label1 = line(f.Panel4, "Label1", skin::InnerLine);
    names->dock(f.Label1, Dock::Left, 1);
    // The heading and its add button are placed by hand, over the docked inner line.
    f.Image3 = picture(f.Panel4, "Image3", QStringLiteral("playlist_heading"), {-1, 3, 222, 26});
    f.Image4 = button(f.Panel4, "Image4", QStringLiteral("btn_playlist_add"), {190, 4, 24, 24});
    f.Playlist = named(new PlaylistView(f.Panel4), "Playlist");
    // Placed at y = 29, under the 26-pixel heading, and 595 (625 - 30) pixels high. It is not
    // docked, so Panel4 clips whatever extends past it.
    f.Playlist->setGeometry(0, 29, 213, 625 - 30);

    f.Panel6 = panel(f.Panel5, "Panel6", skin::ListBase);
    // Panel6 takes the bottom 35 pixels, and the now-playing line is docked to its bottom 19.
    rest->dock(f.Panel6, Dock::Bottom, 35);
    auto *strip = new DockLayout(f.Panel6);
    f.Label4 = line(f.Panel6, "Label4", skin::InnerLine);
    // A 1×16 strip at the top left of the now-playing strip, set by hand rather than docked.
    f.Label4->setGeometry(0, 0, 1, 16);
    f.nowplay = label<NoticeLabel>(f.Panel6, "nowplay", {}, skin::Tahoma(12, true), skin::NowPlayingText);
    f.nowplay->setIndent(4);
    f.nowplay->setFixedSize(213, 19);  // the left column's width never changes
    // Opaque over its plain strip: a step of the running text repaints the line alone, not the
    // strip beneath too, and is drawn from one layout of its text (NoticeLabel).
    // Turning translucency off leaves WA_NoSystemBackground on: without its own background filled,
    // each step's text would be drawn over the last ones.
    f.nowplay->setAttribute(Qt::WA_TranslucentBackground, false);
    f.nowplay->setAttribute(Qt::WA_NoSystemBackground, false);
    // The fill matches the strip's own ListBase colour, so the opaque line looks no different from
    // the strip around it.
    skin::Fill(f.nowplay, skin::ListBase);
    strip->dock(f.nowplay, Dock::Bottom, 19);
}

// The header and both lists share Panel3. The header's scroll box is docked to the top 20 pixels,
// and both lists fill the rest, one over the other.
void buildRightArea(TForm1 &f)
{
    auto *area = new DockLayout(f.Panel3);
    f.ScrollBox1 = named(new QScrollArea(f.Panel3), "ScrollBox1");
    f.ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Not resized to the view, so the header keeps its fixed 752×18. That is the right area's
    // width at the window's starting 977 - 225 pixels, and the box shows only part of it when
    // narrower.
    f.ScrollBox1->setWidgetResizable(false);
    f.ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f.ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f.ScrollBox1->setFocusPolicy(Qt::NoFocus);  // the header is shown, not worked
    area->dock(f.ScrollBox1, Dock::Top, 20);
    f.Headeer = named(new SectionHeader({QStringLiteral("      Artist"), QStringLiteral("Title"),
                                         QStringLiteral("Duration"), QStringLiteral("Album"), QStringLiteral("Genre")},
                                        {200, 120, 80, 160, 192}),
                      "Headeer");
    f.Headeer->setFixedSize(752, 18);
    f.Headeer->setEnabled(false);  // its section borders cannot be dragged
    f.ScrollBox1->setWidget(f.Headeer);
    f.ScrollBox1->viewport()->setAutoFillBackground(false);

    // Both lists mark the playing track through the queue's one PlayingRow and draw it with the
    // first icon of ImageList1, which is filled before this runs. The playlist list orders rows by
    // caption and hides its selection without focus. The results list keeps rows as added and
    // keeps its selection shown.
    f.listPlayList = named(new TrackListView(f.PlaylistTracks, f.playQueue->PlayingRow(), f.ImageList1[0],
                                             TrackListView::Order::ByCaption,
                                             TrackListView::SelectionLook::HiddenWithoutFocus, f.Panel3),
                           "listPlayList");
    f.listPlayList->setHeaderLabels({QStringLiteral("  Artist"), QStringLiteral("Title"), QStringLiteral("Duration"),
                                     QStringLiteral("Album"), QStringLiteral("Genre")});
    // Widths for the first four columns only. The columns the header is followed for take the
    // header's widths later, in the TForm1 constructor.
    for (const auto &[column, width] : {std::pair{0, 140}, {1, 120}, {2, 80}, {3, 140}})
        f.listPlayList->setColumnWidth(column, width);
    f.listres = named(new TrackListView(f.ResultTracks, f.playQueue->PlayingRow(), f.ImageList1[0], TrackListView::Order::AsAdded,
                                        TrackListView::SelectionLook::KeptWithoutFocus, f.Panel3),
                      "listres");
    f.listres->setHeaderLabels({QStringLiteral("      Artist"), QStringLiteral("Title"), QStringLiteral("Time"),
                                QStringLiteral("Album"), QStringLiteral("Genre")});
    for (const auto &[column, width] : {std::pair{0, 120}, {1, 120}, {2, 100}, {3, 50}})
        f.listres->setColumnWidth(column, width);
    // Docked the same way as the playlist list; which of the two shows is chosen at the end of
    // BuildMainWindowLayout.
    area->dock(f.listPlayList, Dock::Fill);
    area->dock(f.listres, Dock::Fill);

    // Hidden picture sources, all kept in Panel3. The off pictures match those the bottom bar's
    // buttons start with, and Img_Control takes its tile from h_bg.
    f.playoff = holder(f.Panel3, "playoff", QStringLiteral("play_off"));
    f.PlayOver = holder(f.Panel3, "PlayOver", QStringLiteral("play_over"));
    f.Stop_Off = holder(f.Panel3, "Stop_Off", QStringLiteral("stop_off"));
    f.Stop_Over = holder(f.Panel3, "Stop_Over", QStringLiteral("stop_over"));
    f.Next_on = holder(f.Panel3, "Next_on", QStringLiteral("next_on"));
    f.next_off = holder(f.Panel3, "next_off", QStringLiteral("next_off"));
    f.Prev_on = holder(f.Panel3, "Prev_on", QStringLiteral("prev_on"));
    f.Prev_Off = holder(f.Panel3, "Prev_Off", QStringLiteral("prev_off"));
    f.shuffON = holder(f.Panel3, "shuffON", QStringLiteral("shuffle_on"));
    f.shuffOff = holder(f.Panel3, "shuffOff", QStringLiteral("shuffle_off"));
    f.repeatOn = holder(f.Panel3, "repeatOn", QStringLiteral("repeat_on"));
    f.repeatOff = holder(f.Panel3, "repeatOff", QStringLiteral("repeat_off"));
    f.h_bg = holder(f.Panel3, "h_bg", QStringLiteral("bottom_tile"));
    f.noalbum = holder(f.Panel3, "noalbum", QStringLiteral("noalbum"));
}

// Parented to the window itself rather than a bar, so the list can float over the left column. At
// (7, 36) it sits just under the search box, which spans y 11 to 35 at the same x and width 208.
void buildSuggestions(TForm1 &f)
{
    f.ScrollSuggestions = panel(&f, "ScrollSuggestions", skin::Suggestions);
    f.ScrollSuggestions->setGeometry(7, 36, 208, 99);
    f.ListSug = named(new QTreeWidget(f.ScrollSuggestions), "ListSug");
    // Inset by one pixel on the left, top and bottom, leaving an edge of the panel's Suggestions
    // colour.
    f.ListSug->setGeometry(1, 1, 207, 97);
    f.ListSug->setColumnCount(1);
    f.ListSug->setHeaderHidden(true);
    f.ListSug->setRootIsDecorated(false);
    f.ListSug->setIndentation(0);
    f.ListSug->setFrameShape(QFrame::NoFrame);
    f.ListSug->setEditTriggers(QAbstractItemView::NoEditTriggers);
    f.ListSug->setSelectionMode(QAbstractItemView::SingleSelection);
    // The single column stays 190 wide rather than stretching to the list's 207, so longer
    // suggestions are cut.
    f.ListSug->header()->setStretchLastSection(false);
    f.ListSug->header()->setMaximumSectionSize(190);
    f.ListSug->setColumnWidth(0, 190);
    // Suggestions appear in ascending order, whatever order they are added in.
    f.ListSug->setSortingEnabled(true);
    f.ListSug->sortByColumn(0, Qt::AscendingOrder);
    // A click on a suggestion leaves the keyboard in the search box.
    f.ListSug->setFocusPolicy(Qt::NoFocus);
    f.ListSug->setFont(skin::Tahoma(11));
    QPalette p = f.ListSug->palette();
    p.setColor(QPalette::Base, skin::ListBase);
    p.setColor(QPalette::Text, skin::SuggestionText);
    f.ListSug->setPalette(p);
}

// Needs both lists and the playlist view, so it runs after the right area and left column are
// built. The tray icon made here supplies TRay, whose icon the TForm1 constructor uses.
void buildMenus(TForm1 &f)
{
    f.SonglistPopup = named(new QMenu(&f), "SonglistPopup");
    f.Download1 = item(f.SonglistPopup, "Download1", QStringLiteral("Download"));

    f.PopupMenu2 = named(new QMenu(&f), "PopupMenu2");
    f.Play1 = item(f.PopupMenu2, "Play1", QStringLiteral("Play"));
    f.New1 = item(f.PopupMenu2, "New1", QStringLiteral("New"));
    f.Rename1 = item(f.PopupMenu2, "Rename1", QStringLiteral("Rename"));
    f.Delete1 = item(f.PopupMenu2, "Delete1", QStringLiteral("Delete"));

    // The popup menus open on a right click on their lists.
    for (TrackListView *list : {f.listres, f.listPlayList}) {
        // Both track lists open the same SonglistPopup, and the menu itself does not record which
        // list asked.
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list, &QWidget::customContextMenuRequested, &f, [menu = f.SonglistPopup, list](QPoint at) {
            // The request's point is in viewport coordinates, so it is mapped from the viewport,
            // not from the list, to open the menu under the pointer.
            menu->popup(list->viewport()->mapToGlobal(at));
        });
    }
    f.Playlist->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(f.Playlist, &QWidget::customContextMenuRequested, &f,
                     [menu = f.PopupMenu2, list = f.Playlist](QPoint at) {
                         menu->popup(list->viewport()->mapToGlobal(at));
                     });

    f.trayMenu = new TrayIcon(&f);
    f.TRay = f.trayMenu->TRay;
    f.PopupMenu1 = f.trayMenu->PopupMenu1;
    // The tray's own menu gets the same style as the two popup menus.
    for (QMenu *menu : {f.SonglistPopup, f.PopupMenu2, f.PopupMenu1})
        skin::StyleMenu(menu);
}

// Keyboard and screen readers: what each drawn control is called and does, the steps of the bars,
// and the order Tab walks (top bar, left column, the lists, the bottom bar). Nothing here changes
// what the mouse sees.
void makeAccessible(TForm1 &f)
{
    using Button = ImageBox::Button;
    f.search->setAccessibleName(QStringLiteral("Search"));
    f.Btn_Add->makeButton(QStringLiteral("Add a track"));
    f.btn_Download->makeButton(QStringLiteral("Downloads"));
    f.Image5->makeButton(QStringLiteral("Newest tracks"));
    f.Image6->makeButton(QStringLiteral("A member's playlists"));
    f.btn_Menu->makeButton(QStringLiteral("Menu"));
    f.labresults->setAccessibleDescription(QStringLiteral("Search results"));
    f.AOWImage->makeButton(QStringLiteral("Artist of the week"));
    f.albumart->makeButton(QStringLiteral("Album art"));
    f.Image4->makeButton(QStringLiteral("New playlist"));
    f.Playlist->setAccessibleName(QStringLiteral("Playlists"));
    f.nowplay->setAccessibleDescription(QStringLiteral("Now playing"));
    f.listres->setAccessibleName(QStringLiteral("Search results"));
    f.listPlayList->setAccessibleName(QStringLiteral("Playlist tracks"));
    f.ListSug->setAccessibleName(QStringLiteral("Suggestions"));
    f.Previous->makeButton(QStringLiteral("Previous track"));
    f.PlayPause->makeButton(QStringLiteral("Play"));
    f.Next->makeButton(QStringLiteral("Next track"));
    f.vol->setAccessibleName(QStringLiteral("Volume"));
    f.vol->setSteps(5, 20);
    f.postime->setAccessibleName(QStringLiteral("Position"));
    f.postime->setSteps(5, 30);  // seconds
    // Buffering is shown, not worked: it takes no focus, so arrows never move it by themselves.
    f.PosDone->setAccessibleName(QStringLiteral("Buffering"));
    f.PosDone->setFocusPolicy(Qt::NoFocus);
    f.time->setAccessibleDescription(QStringLiteral("Elapsed time"));
    f.Status->setAccessibleDescription(QStringLiteral("Status"));
    f.shuffle->makeButton(QStringLiteral("Shuffle"), Button::Toggle);
    f.repet->makeButton(QStringLiteral("Repeat"), Button::Toggle);

    // Twenty controls are chained by 19 setTabOrder calls, each linking one control to the next.
    // Tab skips hidden ones such as LabTryWeb or btn_Menu. The buffering slider, suggestions,
    // clock and status line are left out of the chain.
    const QList<QWidget *> order{f.search,   f.LabTryWeb, f.Btn_Add,      f.btn_Download, f.Image5,   f.Image6,
                                 f.btn_Menu, f.AOWImage, f.albumart,  f.Image4,       f.Playlist,     f.listres,  f.listPlayList,
                                 f.Previous, f.PlayPause, f.Next,         f.vol,          f.postime,  f.shuffle,
                                 f.repet};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace

// At the starting 977×625, the right area is 977 - 225 = 752 wide, the header's fixed width. The
// middle rows are 625 - 49 - 45 = 531 high.
void BuildMainWindowLayout(TForm1 &f)
{
    f.setFont(skin::Tahoma(11));
    skin::Fill(&f, skin::Window);
    f.setMinimumSize(884, 565);
    f.resize(977, 625);

    // Three icons; of these, only the first is passed to the track lists here.
    f.ImageList1 = {QIcon(skin::Picture(QStringLiteral("icon_nowplaying"))),
                    QIcon(skin::Picture(QStringLiteral("icon_playlist"))),
                    QIcon(skin::Picture(QStringLiteral("icon_plus")))};

    auto *window = new DockLayout(&f);
    f.PanTop = panel(&f, "PanTop", skin::Bars);
    window->dock(f.PanTop, Dock::Top, 49);
    f.BOttom = panel(&f, "BOttom", skin::Bars);
    window->dock(f.BOttom, Dock::Bottom, 45);
    f.Panel2 = panel(&f, "Panel2", skin::Window);
    window->dock(f.Panel2, Dock::Left, 225);
    f.Panel3 = panel(&f, "Panel3", skin::RightArea);
    window->dock(f.Panel3, Dock::Fill);

    buildTopBar(f);
    buildBottomBar(f);
    buildLeftColumn(f);
    buildRightArea(f);
    buildSuggestions(f);
    buildMenus(f);
    makeAccessible(f);

    // Needs h_bg, which buildRightArea makes, so it comes after the builders.
    f.Img_Control->showPictureOf(f.h_bg);

    // Created stopped. Timer1 repeats every 180 ms, timernext fires once 2 s after each start, and
    // Timer2 repeats every 5 s.
    f.Timer1 = timer(&f, "Timer1", 180);
    f.timernext = timer(&f, "timernext", 2000);
    f.timernext->setSingleShot(true);
    f.Timer2 = timer(&f, "Timer2", 5000);

    // Initial stacking.
    ShareOnePlace(f.listres, f.listPlayList);
    ShareOnePlace(f.panAlbum, f.panAOW);
    // At start the results list and panAOW are the ones seen, and the web link and suggestions
    // stay hidden until raised.
    TForm1::BringToFront(f.listres);
    TForm1::BringToFront(f.panAOW);
    TForm1::SendToBack(f.LabTryWeb);
    TForm1::SendToBack(f.ScrollSuggestions);
    // Lays the docked panels out now, before the window is first shown.
    window->activate();
}
