// The main window's layout and list drawing: the control tree and its places, the initial
// stacking, the header's own sections and the column widths it gives, row shades and the
// now-playing mark, and the track lists as replies fill them.
#include "TrackReplyText.h"
#include "service/Settings.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/ListDrawing.h"
#include "ui/widgets/MappedImage.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinStyle.h"
#include "ui/windows/Tray.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw::test;

namespace {

// Expected colours of list rows: Even and Odd are the shades of rows at even and odd positions,
// and Playing is the shade of the row set as playing. rowShade and the grabbed-pixel checks
// compare against these, and an empty list area is expected in the Even shade.
const QColor Even(0x20, 0x20, 0x20), Odd(0x37, 0x37, 0x37), Playing(0x0C, 0x1C, 0x3A);

// Splits a reply text, built by the TrackReplyText helpers, into the lines that ShowSearchReply
// and AddSongs take, through the same tw::SplitReplyLines used for reply bytes.
QStringList replyLines(const std::string &text) { return tw::SplitReplyLines(QByteArray::fromStdString(text)); }

std::vector<TestTrack> tracksNamed(const QStringList &artists)
{
    std::vector<TestTrack> tracks;
    for (const QString &a : artists) {
        const std::string s = a.toStdString();
        tracks.push_back({"Song of " + s, s, "3:00", "Album", "Rock", "http://m/" + s + ".mp3", "http://m/" + s + ".jpg"});
    }
    return tracks;
}

// The widget's rectangle in the form's coordinates, found by mapping its own origin (0,0) up to
// the form. The place checks and the overlap checks compare against these.
QRect inForm(const QWidget *w, const QWidget *form) { return QRect(w->mapTo(form, QPoint(0, 0)), w->size()); }

// Whether a memory mapping of this process begins at the address.
bool mappingStartsAt(quintptr address)
{
    // Each line of /proc/self/maps begins with the mapping's start address in lowercase
    // hexadecimal followed by '-', so a prefix match is enough. For example, 0x7f00aa000000 is
    // looked for as "7f00aa000000-". A file that cannot be read counts as no mapping.
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = QByteArray::number(qulonglong(address), 16) + '-';
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.startsWith(start))
            return true;
    return false;
}

// The shade of a row away from its text: the right end of column 2.
QColor rowShade(QTreeWidget *list, int position)
{
    // Samples 3 pixels left of where column 3 starts, at the row's vertical centre. With the
    // column widths 200, 120 and 80, that is x = 397, at the right end of column 2, where a short
    // text never reaches.
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->topLevelItem(position));
    return image.pixelColor(list->columnViewportPosition(3) - 3, row.center().y());
}

// Pixels of the icon slot (left of column 0) that differ from the row's shade.
int markPixels(QTreeWidget *list, int position)
{
    // The shade is sampled just as rowShade samples it. Then every pixel in x 0..21 over the row's
    // full height is counted if it differs from that shade. A row with no icon gives 0, and the
    // playing row's mark is expected to give more than 20.
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->topLevelItem(position));
    const QColor shade = image.pixelColor(list->columnViewportPosition(3) - 3, row.center().y());
    int differing = 0;
    for (int x = 0; x < 22; ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            differing += image.pixelColor(x, y) != shade;
    return differing;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    // Made fresh in init and destroyed in cleanup, so each test starts from a newly built window
    // at its initial size and stacking.
    std::unique_ptr<TForm1> form;

private slots:
    void init()
    {
        // Set before the window is built, so anything the window reads or writes in the app folder
        // while it is being made goes to the temporary directory.
        tw::SetAppFolder(folder.path());
        form = std::make_unique<TForm1>();
        form->show();
        // Waits until the window is exposed, so grabs, childAt and geometry reflect a shown window
        // and not an unlaid one.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { form.reset(); }

    void controlsCarryTheirNames()
    {
        // Every object name the window must carry. findChild searches recursively among QObjects,
        // so timers, menus and actions are found as well as widgets. Each failure reports the
        // missing name.
        const char *names[] = {"PanTop", "searchP", "search", "Btn_Add", "btn_Download", "Image5", "Image6", "labresults",
                               "LabTryWeb", "BOttom", "Img_Control", "Previous", "PlayPause", "Next", "Image2", "vol",
                               "postime", "PosDone", "time", "Status", "shuffle", "repet", "Panel2", "Label2", "Label3",
                               "Panel1", "Image8", "Panel5", "PanCovers", "panAlbum", "Image1", "albumart", "panAOW",
                               "Image7", "AOWImage", "Panel4", "Label1", "Image3", "Image4", "Playlist", "Panel6",
                               "Label4", "nowplay", "Panel3", "ScrollBox1", "Headeer", "listPlayList", "listres",
                               "playoff", "PlayOver", "Stop_Off", "Stop_Over", "Next_on", "next_off", "Prev_on",
                               "Prev_Off", "shuffON", "shuffOff", "repeatOn", "repeatOff", "h_bg", "noalbum",
                               "ScrollSuggestions", "ListSug", "SonglistPopup", "Download1", "PopupMenu2", "Play1",
                               "New1", "Rename1", "Delete1", "TRay", "Timer1", "timernext", "Timer2"};
        for (const char *name : names)
            QVERIFY2(form->findChild<QObject *>(name), name);
        QCOMPARE(form->objectName(), QString("TForm1"));
        QCOMPARE(form->windowTitle(), QString("Tunewren"));
        QCOMPARE(form->PopupMenu1->objectName(), QString("PopupMenu1"));
    }

    // Each row gives an object name and its rectangle in form coordinates at the 977x625 start
    // size. The numbers fit together: BOttom starts at 580 = 625 - 45, and Panel3 starts at x 225,
    // right of Panel2's 225 width. The lists start at y 69 = 49 + 20, under the top bar and the
    // header strip, and are 511 high = 580 - 69.
    void placesAtTheInitialSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");  // in the window's client area
        QTest::newRow("top bar") << "PanTop" << QRect(0, 0, 977, 49);
        QTest::newRow("bottom bar") << "BOttom" << QRect(0, 580, 977, 45);
        QTest::newRow("left column") << "Panel2" << QRect(0, 49, 225, 531);
        QTest::newRow("right area") << "Panel3" << QRect(225, 49, 752, 531);
        QTest::newRow("search box") << "search" << QRect(7, 11, 208, 25);
        QTest::newRow("add") << "Btn_Add" << QRect(228, 15, 33, 21);
        QTest::newRow("download") << "btn_Download" << QRect(264, 15, 33, 21);
        QTest::newRow("news") << "Image5" << QRect(300, 15, 45, 21);
        QTest::newRow("user") << "Image6" << QRect(348, 15, 45, 21);
        QTest::newRow("previous") << "Previous" << QRect(2, 579, 31, 50);
        QTest::newRow("play") << "PlayPause" << QRect(35, 579, 41, 50);
        QTest::newRow("next") << "Next" << QRect(78, 579, 31, 50);
        QTest::newRow("volume") << "vol" << QRect(121, 599, 75, 12);
        QTest::newRow("position") << "postime" << QRect(225, 598, 651, 12);
        QTest::newRow("buffering") << "PosDone" << QRect(224, 575, 97, 19);
        QTest::newRow("shuffle") << "shuffle" << QRect(896, 580, 44, 45);
        QTest::newRow("repeat") << "repet" << QRect(937, 580, 28, 45);
        QTest::newRow("edge line") << "Label2" << QRect(0, 49, 2, 531);
        QTest::newRow("separator") << "Panel1" << QRect(216, 49, 9, 531);
        QTest::newRow("covers") << "PanCovers" << QRect(3, 49, 213, 214);
        QTest::newRow("album art") << "albumart" << QRect(4, 76, 212, 193);
        QTest::newRow("artist of the week") << "AOWImage" << QRect(4, 75, 212, 190);
        QTest::newRow("new playlist") << "Image4" << QRect(193, 267, 24, 24);
        QTest::newRow("playlist names") << "Playlist" << QRect(3, 292, 213, 595);
        QTest::newRow("now-playing strip") << "Panel6" << QRect(3, 545, 213, 35);
        QTest::newRow("now playing") << "nowplay" << QRect(3, 561, 213, 19);
        QTest::newRow("header strip") << "ScrollBox1" << QRect(225, 49, 752, 20);
        QTest::newRow("header") << "Headeer" << QRect(225, 49, 752, 18);
        QTest::newRow("results") << "listres" << QRect(225, 69, 752, 511);
        QTest::newRow("playlist songs") << "listPlayList" << QRect(225, 69, 752, 511);
        QTest::newRow("suggestion box") << "ScrollSuggestions" << QRect(7, 36, 208, 99);
        QTest::newRow("suggestions") << "ListSug" << QRect(8, 37, 207, 97);
    }
    void placesAtTheInitialSize()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        // The size is checked first, since every place below holds only at 977x625.
        QCOMPARE(form->size(), QSize(977, 625));
        auto *w = form->findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(inForm(w, form.get()), place);
    }

    void webLinkShowsItsWholeCaption()
    {
        // The link is pinned at (9,35) and 13 high, with a width of at least 157. The caption must
        // also fit, measured with the label's own font metrics.
        const QRect place = inForm(form->LabTryWeb, form.get());
        QCOMPARE(place.topLeft(), QPoint(9, 35));
        QCOMPARE(place.height(), 13);
        QVERIFY(place.width() >= 157);
        QCOMPARE(form->LabTryWeb->text(), QString("Didn't found search? try the web"));
        QVERIFY(form->LabTryWeb->fontMetrics().horizontalAdvance(form->LabTryWeb->text()) <= place.width());
    }

    void initialStacking()
    {
        // childAt at the widget's centre returns the topmost visible widget there, which shows
        // which of the overlapping siblings is on top. For a tree, the hit is its viewport, which
        // covers that area.
        auto seenAt = [this](QWidget *w) { return form->childAt(w->mapTo(form.get(), w->rect().center())); };
        // At start the results list lies over the playlist songs in the same place, and the artist
        // of the week covers the album art.
        QCOMPARE(seenAt(form->listres), form->listres->viewport());
        QCOMPARE(seenAt(form->AOWImage), form->AOWImage);
        QVERIFY(!form->LabTryWeb->isVisible());
        QVERIFY(!form->ScrollSuggestions->isVisible());
        QVERIFY(!form->PosDone->isVisible());
        QCOMPARE(form->search->text(), QString("Search"));

        TForm1::BringToFront(form->listPlayList);
        TForm1::BringToFront(form->panAlbum);
        TForm1::BringToFront(form->LabTryWeb);
        QCOMPARE(seenAt(form->listres), form->listPlayList->viewport());
        QCOMPARE(seenAt(form->AOWImage), form->albumart);
        QCOMPARE(seenAt(form->LabTryWeb), form->LabTryWeb);
        TForm1::SendToBack(form->LabTryWeb);
        // Sent to the back, the link lies under searchP, which covers the same point.
        QCOMPARE(seenAt(form->LabTryWeb), form->searchP);
    }

    void coloursAndFonts()
    {
        // Each point falls inside a known area from the place table. (0,300) is in the 2-pixel
        // edge line, and (100,550) is in the now-playing strip at y 545..580. (600,68) is just
        // under the 18-high header, inside the 20-high header strip, and (600,55) is in a header
        // section.
        const QImage window = form->grab().toImage();
        QCOMPARE(window.pixelColor(0, 300), QColor(0xAE, 0xAE, 0xAE));   // left edge line
        QCOMPARE(window.pixelColor(100, 550), QColor(0x20, 0x20, 0x20));  // now-playing strip
        QCOMPARE(window.pixelColor(600, 400), Even);                       // an empty list
        QCOMPARE(window.pixelColor(600, 68), QColor(0x29, 0x29, 0x29));    // right area under the header
        QCOMPARE(window.pixelColor(600, 55), QColor(0x2D, 0x2D, 0x2D));    // a header section

        QCOMPARE(form->search->font().pixelSize(), 20);
        QVERIFY(form->search->font().bold());
        QCOMPARE(form->labresults->font().pixelSize(), 13);
        QCOMPARE(form->nowplay->font().pixelSize(), 12);
        QCOMPARE(form->nowplay->palette().color(QPalette::WindowText), QColor(0x84, 0xBB, 0xFF));
        QCOMPARE(form->time->palette().color(QPalette::WindowText), QColor(0x6C, 0x6C, 0x6C));
        QCOMPARE(form->LabTryWeb->palette().color(QPalette::WindowText), QColor(0x00, 0xA5, 0xF4));
        // The casts give the initializer list one pointer type for controls of different classes.
        for (QWidget *list : {static_cast<QWidget *>(form->listres), static_cast<QWidget *>(form->listPlayList),
                              static_cast<QWidget *>(form->Playlist), static_cast<QWidget *>(form->ListSug)})
            QCOMPARE(list->font().pixelSize(), 11);
        QCOMPARE(form->listres->palette().color(QPalette::Text), QColor(0xCD, 0xCD, 0xCD));
        QCOMPARE(form->Playlist->palette().color(QPalette::Text), QColor(0xB5, 0xB5, 0xB5));
        QCOMPARE(form->ListSug->palette().color(QPalette::Text), QColor(Qt::white));
        QCOMPARE(form->vol->value(), 50);
        QCOMPARE(form->postime->value(), 0);
        QCOMPARE(form->PosDone->maximum(), 50);
    }

    // The skin's looks come from SkinStyle: no control, menu or window has style sheet rules, so
    // Qt's style sheet engine is never made.
    void drawnWithoutStyleSheets()
    {
        // qobject_cast gives null unless the application style is a SkinStyle, so the check fails
        // before look() is used.
        auto *style = qobject_cast<SkinStyle *>(QApplication::style());
        QVERIFY(style);
        QVERIFY(qApp->styleSheet().isEmpty());
        // The menu is opened so that it has been polished and shows up among the application's
        // widgets. QTRY waits for it to appear.
        form->SonglistPopup->popup(form->mapToGlobal(QPoint(300, 300)));  // a shown menu, polished
        QTRY_VERIFY(form->SonglistPopup->isVisible());
        // allWidgets covers every widget in the application, not only the form's children, so
        // menus such as PopupMenu1 are checked too.
        const QList<QWidget *> all = QApplication::allWidgets();
        QVERIFY(all.contains(form->PopupMenu1));
        for (const QWidget *w : all) {
            // Class and object name, used only as the failure message.
            const QByteArray name = w->metaObject()->className() + QByteArray(" ") + w->objectName().toUtf8();
            QVERIFY2(w->styleSheet().isEmpty(), name.constData());
            // Qt sets this attribute on widgets styled through a style sheet, so it must be off
            // even when the widget's own style sheet string is empty.
            QVERIFY2(!w->testAttribute(Qt::WA_StyleSheet), name.constData());
            QVERIFY2(!w->style()->inherits("QStyleSheetStyle"), name.constData());
        }
        form->SonglistPopup->hide();

        using Look = SkinStyle::Look;
        // look() tells which skin look SkinStyle applies to a widget. Each control kind is checked
        // against the look it must get.
        QCOMPARE(style->look(form->search), Look::SearchBox);
        for (QTreeWidget *list : {static_cast<QTreeWidget *>(form->listres), static_cast<QTreeWidget *>(form->listPlayList)}) {
            QCOMPARE(style->look(list->verticalScrollBar()), Look::ListScrollBar);
            QCOMPARE(style->look(list->horizontalScrollBar()), Look::ListScrollBar);
        }
        QCOMPARE(style->look(form->ScrollBox1->verticalScrollBar()), Look::HeaderScrollBar);
        QCOMPARE(style->look(form->vol), Look::LevelBar);
        QCOMPARE(style->look(form->postime), Look::LevelBar);
        for (QMenu *menu : {form->SonglistPopup, form->PopupMenu2, form->PopupMenu1, form->trayMenu->Controls1->menu()})
            QCOMPARE(style->look(menu), Look::Menu);
        QCOMPARE(style->look(form->Playlist->verticalScrollBar()), Look::Plain);  // the playlists' bar is Fusion's
    }

    void bottomBarBackgroundIsTiled()
    {
        // Drawn when the bar is painted: the whole control is covered, tile after tile.
        const QImage bar = form->Img_Control->grab().toImage();
        // The control is wider than the window. With 489-wide tiles, the last column 3186 falls in
        // the seventh tile at 3186 - 6*489 = 252, so it is compared with column 252 of the
        // picture.
        QCOMPARE(bar.size(), QSize(3187, 45));
        // Read in device-independent pixels, so the width is the same at any device pixel ratio.
        const int tile = form->h_bg->pixmap().deviceIndependentSize().toSize().width();
        QCOMPARE(tile, 489);
        const QImage picture = form->h_bg->pixmap().toImage();
        for (int x : {7, tile + 7, 3 * tile + 7, 6 * tile + 7, 3186})
            for (int y : {0, 1, 20, 44})
                QCOMPARE(bar.pixelColor(x, y), picture.pixelColor(x % tile, y));
    }

    void picturesAreDrawnOncePerNameAndSize()
    {
        // A small picture is cached by name and size: a second call with the same arguments
        // returns the same pixmap, with the same cacheKey.
        const QPixmap small = skin::Picture("disc", {53, 47});
        QCOMPARE(small.deviceIndependentSize().toSize(), QSize(53, 47));
        QCOMPARE(skin::Picture("disc", {53, 47}).cacheKey(), small.cacheKey());
        QVERIFY(!skin::IsLargePicture(small));
        // Without a size, the picture comes at the size PictureSize reports for that name.
        QCOMPARE(skin::Picture("disc").deviceIndependentSize().toSize(), skin::PictureSize("disc"));

        // A large one is drawn for each call, alike, into a mapping of its own that goes with its
        // last copy (so the pages go back to the system).
        QPixmap disc = skin::Picture("disc", {212, 190});
        QVERIFY(skin::IsLargePicture(disc));
        QVERIFY(skin::Picture("disc", {212, 190}).cacheKey() != disc.cacheKey());
        QCOMPARE(skin::Picture("disc", {212, 190}).toImage(), disc.toImage());
        // Address of the large picture's pixel data, which is expected to be the start of a memory
        // mapping while the pixmap lives and not after it is dropped.
        const auto pixels = quintptr(disc.toImage().constBits());
        QVERIFY(mappingStartsAt(pixels));
        disc = QPixmap();
        QVERIFY(!mappingStartsAt(pixels));
        // The transport buttons and their hidden sources share one drawing.
        form->PlayPause->showPictureOf(form->Stop_Off);
        QCOMPARE(form->PlayPause->pixmap().cacheKey(), form->Stop_Off->pixmap().cacheKey());

        // The top bar's long strip is drawn only as wide as the bar shows, the same pixels.
        const QImage whole = skin::Picture("top_strip").toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(whole.size(), QSize(2500, 55));
        const QImage left = skin::PictureLeft("top_strip", 300).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(left.size(), QSize(300, 55));
        QCOMPARE(left, whole.copy(0, 0, 300, 55));
        // At both widths the 2500-wide strip is wider than the bar. The bar's top rows and its
        // last column must match the strip's same pixels.
        for (int width : {977, 1900}) {
            form->resize(width, 625);
            const QImage bar = form->PanTop->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(bar.copy(0, 0, width, 2), whole.copy(0, 0, width, 2));
            QCOMPARE(bar.pixelColor(width - 1, 30), whole.pixelColor(width - 1, 30));
        }
    }

    // A decoded picture put in memory of its own keeps the pixels QPixmap::fromImage gives it.
    void mappedPixmapHasTheSamePixels()
    {
        // Formats with and without alpha. The values stay in 0..255 for a 67x41 image: at (66,40)
        // they are 198, 200, 2640 % 256 = 80 and alpha 226. A format without alpha, or a grey one,
        // keeps only part of that.
        for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_ARGB32}) {
            QImage image(67, 41, format);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixelColor(x, y, QColor(x * 3, y * 5, (x * y) % 256, (x + y * 4) % 256));
            const QPixmap mapped = MappedPixmap(image);
            QCOMPARE(mapped.hasAlphaChannel(), image.hasAlphaChannel());
            // The reference is QPixmap::fromImage's own result, with both converted to ARGB32, so
            // the mapped pixmap must match Qt's conversion and not the raw source colours.
            QCOMPARE(mapped.toImage().convertToFormat(QImage::Format_ARGB32),
                     QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }

    // The large pictures are let go between repaints; drawn again by a box's own repaint, the
    // window shows the same pixels, for the album's panel and the artist of the week's alike.
    void largePicturesAreDrawnAgainAlike()
    {
        if (QWidget *focused = form->focusWidget())
            focused->clearFocus();  // no caret blinking between the grabs
        // Reads what the window system shows for the window, unlike QWidget::grab, which renders
        // afresh. The test therefore sees what the paints really put on screen.
        auto onScreen = [this] { return form->screen()->grabWindow(form->winId()).toImage(); };
        if (onScreen().isNull())
            QSKIP("the window system gives no window contents");
        // For each panel picture, its panel is brought forward. The checked boxes are the search
        // picture, the bottom bar, the panel picture and Image7 or Image1, depending on which
        // panel is in front.
        for (ImageBox *panelPicture : {form->AOWImage, form->albumart}) {
            TForm1::BringToFront(panelPicture->parentWidget());
            const QList<ImageBox *> boxes = {form->searchP, form->Img_Control, panelPicture,
                                             panelPicture == form->AOWImage ? form->Image7 : form->Image1};
            // A synchronous repaint, so all four boxes have drawn and hold their pictures before
            // the first snapshot.
            form->repaint();
            for (ImageBox *box : boxes)
                QVERIFY2(box->holdsPicture(), qPrintable(box->objectName()));
            const QImage before = onScreen();
            // Every picture is dropped first and then each box repaints alone. The screen must end
            // as it was before the drop.
            for (ImageBox *box : boxes) {
                box->letPictureGo();
                QVERIFY(!box->holdsPicture());
            }
            for (ImageBox *box : boxes) {
                box->repaint();
                QVERIFY2(box->holdsPicture(), qPrintable(box->objectName()));
            }
            QCOMPARE(onScreen(), before);
        }
    }

    void largePictureIsLetGoOnceNotPainted()
    {
        if (QWidget *focused = form->focusWidget())
            focused->clearFocus();
        // A direct repaint makes the box hold its picture. Without further painting, it must let
        // it go within LetGoAfterMs plus 3000 ms of slack.
        form->searchP->repaint();
        QVERIFY(form->searchP->holdsPicture());
        QTRY_VERIFY_WITH_TIMEOUT(!form->searchP->holdsPicture(), ImageBox::LetGoAfterMs + 3000);
        QVERIFY(form->PlayPause->holdsPicture());  // a small one is kept
    }

    void columnsTakeTheHeaderWidths()
    {
        // The fixed columns add up to 200 + 120 + 80 + 160 = 560. The last column takes the rest
        // of the viewport, just as the header's last section is 752 - 560 = 192.
        for (TrackListView *list : {form->listres, form->listPlayList}) {
            QCOMPARE(QList<int>({list->columnWidth(0), list->columnWidth(1), list->columnWidth(2), list->columnWidth(3)}),
                     QList<int>({200, 120, 80, 160}));
            QCOMPARE(list->columnWidth(4), list->viewport()->width() - 560);  // the last column fills the rest
            QVERIFY(list->isHeaderHidden());
        }
        QCOMPARE(form->listres->headerItem()->text(0), QString("      Artist"));
        QCOMPARE(form->listPlayList->headerItem()->text(2), QString("Duration"));

        // The program changing a section moves that column in both lists.
        form->Headeer->resizeSection(1, 150);
        QCOMPARE(form->listres->columnWidth(1), 150);
        QCOMPARE(form->listPlayList->columnWidth(1), 150);
        QVERIFY(!form->Headeer->isEnabled());
    }

    void wideningWidensTheListsNotTheHeader()
    {
        // Growing by 1200 - 977 = 223 widens the lists from 752 to 975 and the last column by 223,
        // while column 0 stays at 200. The height goes from 511 to 511 + 75 = 586, and the header
        // keeps its 752.
        const int lastColumn = form->listres->columnWidth(4);
        form->resize(1200, 700);
        QTRY_COMPARE(form->listres->width(), 975);
        QCOMPARE(form->listPlayList->width(), 975);
        QCOMPARE(form->listres->height(), 586);
        QCOMPARE(form->listres->columnWidth(4), lastColumn + 223);
        QCOMPARE(form->listres->columnWidth(0), 200);
        QCOMPARE(form->Headeer->width(), 752);

        // A request below the minimum ends at 884x565. The list still stays wider than the 560 of
        // fixed columns.
        form->resize(400, 300);  // never below the minimum
        QTRY_COMPARE(form->size(), QSize(884, 565));
        QVERIFY(form->listres->width() > 560 && form->listres->height() > 0);
    }

    // The status line lies over the seek bar's upper half; a click there still reaches the bar.
    void textLabelsLetTheMouseThrough()
    {
        // The Status label and the position bar overlap. childAt skips widgets transparent for
        // mouse events, so getting postime at the overlap's centre shows that the label lets
        // clicks through.
        const QRect overlap = inForm(form->Status, form.get()).intersected(inForm(form->postime, form.get()));
        QVERIFY(!overlap.isEmpty());
        QCOMPARE(form->childAt(overlap.center()), static_cast<QWidget *>(form->postime));
    }

    void headerDrawsItsOwnSections()
    {
        // Five sections whose widths sum to the header's 752. The texts and widths are the same
        // ones the lists' columns take.
        QCOMPARE(form->Headeer->count(), 5);
        const QStringList texts{"      Artist", "Title", "Duration", "Album", "Genre"};
        const QList<int> widths{200, 120, 80, 160, 192};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(form->Headeer->sectionText(i), texts[i]);
            QCOMPARE(form->Headeer->sectionSize(i), widths[i]);
        }
        const QImage image = form->Headeer->grab().toImage();
        // Text inset: border height (1) + dialog frame width (3) from the left, 1 from the top.
        auto firstTextColumn = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixelColor(x, y) != QColor(0x2D, 0x2D, 0x2D))
                        return x;
            return -1;
        };
        auto firstTextRow = [&](int from, int to) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = from; x < to; ++x)
                    if (image.pixelColor(x, y) != QColor(0x2D, 0x2D, 0x2D))
                        return y;
            return -1;
        };
        // "Title": its T's bar may reach one pixel left of the inset.
        const int second = firstTextColumn(200, 320);
        QVERIFY2(second >= 203 && second <= 206, qPrintable(QString::number(second)));
        QVERIFY(firstTextRow(200, 320) >= 1);
        // The Artist caption starts with spaces, so its first ink must lie past the 4-pixel inset
        // plus the advance of five spaces in the header's font.
        QVERIFY(firstTextColumn(0, 200) > 4 + QFontMetrics(form->Headeer->font()).horizontalAdvance("     "));
        // White text on the section colour.
        bool white = false;
        // Looks for at least one near-white pixel, with lightness above 240, in the start of the
        // Title text.
        for (int x = 204; x < 240 && !white; ++x)
            for (int y = 0; y < image.height() && !white; ++y)
                white = image.pixelColor(x, y).lightness() > 240;
        QVERIFY(white);
        // A point inside the Album section, away from its text, must show the plain section
        // colour.
        QCOMPARE(image.pixelColor(500, 16), QColor(0x2D, 0x2D, 0x2D));
    }

    void rowShadesAndThePlayingRow()
    {
        // Three rows shade by position, Even, Odd, Even, and with no playing row none of them
        // shows a mark.
        form->ShowSearchReply(replyLines(SearchReplyText("3 found", NumberedTracks(3))));
        QCOMPARE(rowShade(form->listres, 0), Even);
        QCOMPARE(rowShade(form->listres, 1), Odd);
        QCOMPARE(rowShade(form->listres, 2), Even);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(markPixels(form->listres, i), 0);

        // Whether the playing row sits at an odd or an even position, it takes the Playing shade
        // and shows more than 20 mark pixels. Every other row keeps its position's shade and shows
        // no mark.
        for (int playing : {1, 2}) {  // odd and even positions alike
            form->playQueue->SetPlayingRow(form->listres->RowAt(playing));
            form->listres->viewport()->update();
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(rowShade(form->listres, i), i == playing ? Playing : (i % 2 ? Odd : Even));
                QCOMPARE(markPixels(form->listres, i) > 20, i == playing);
            }
        }
    }

    void playlistSongsSortByCaptionAndKeepTheirTracks()
    {
        // The rows end sorted by caption (column 0), and TrackOf still gives each row its own
        // track, with the URL built from the same name.
        const QStringList artists{"Zoe", "Yann", "Xavier", "Walt"};  // reverse caption order in the reply...
        form->AddSongs(replyLines(SongsReplyText(tracksNamed(artists))), form->listPlayList);
        QCOMPARE(form->PlaylistCount(), 4);
        QStringList shown;
        for (int i = 0; i < 4; ++i) {
            const TrackRow *row = form->listPlayList->RowAt(i);
            shown << row->text(0);
            QCOMPARE(form->listPlayList->TrackOf(row).Url, "http://m/" + row->text(0) + ".mp3");
            QCOMPARE(row->text(1), "Song of " + row->text(0));
        }
        QCOMPARE(shown, (QStringList{"Walt", "Xavier", "Yann", "Zoe"}));  // ...ends in caption order
        // The last group became entry 0.
        QCOMPARE(form->PlaylistTracks.Entry(0).Url, QString("http://m/Walt.mp3"));

        // Shades follow the shown order; rows of a list that is not playing never show the mark.
        form->playQueue->SetPlayingRow(form->listres->RowAt(0));  // none: listres is empty
        // One result row is made the playing row, so the playlist songs below are checked while
        // another list is the one playing.
        form->ShowSearchReply(replyLines(SearchReplyText("1", NumberedTracks(1))));
        form->playQueue->SetPlayingRow(form->listres->RowAt(0));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rowShade(form->listPlayList, i), i % 2 ? Odd : Even);
            QCOMPARE(markPixels(form->listPlayList, i), 0);
        }
        // A renamed caption re-sorts the row; it still plays its own track.
        form->listPlayList->RowAt(3)->setText(0, "Adam");
        form->listPlayList->sortItems(0, Qt::AscendingOrder);
        QCOMPARE(form->listPlayList->RowAt(0)->text(0), QString("Adam"));
        QCOMPARE(form->listPlayList->TrackOf(form->listPlayList->RowAt(0)).Url, QString("http://m/Zoe.mp3"));
        QCOMPARE(rowShade(form->listPlayList, 0), Even);
    }

    // Another member's playlist into listres: in the order added, the reverse of the reply.
    void songsIntoTheResultsKeepTheOrderAdded()
    {
        form->listres->clear();
        // The reply starts with an extra line before the songs. In listres the rows come out
        // reversed, Bea first and Ann last, and adding there leaves PlaylistCount at 0.
        form->AddSongs(replyLines("leading line\r\n" + SongsReplyText(tracksNamed({"Ann", "Cid", "Bea"}))), form->listres);
        QCOMPARE(form->listres->topLevelItemCount(), 3);
        QCOMPARE(form->listres->RowAt(0)->text(0), QString("Bea"));
        QCOMPARE(form->listres->RowAt(2)->text(0), QString("Ann"));
        QCOMPARE(form->ResultCount(), 3);
        QCOMPARE(form->PlaylistCount(), 0);

        // A playlist larger than the table: the rows stop with the entries.
        form->listPlayList->clear();
        // 1100 tracks give only 1025 rows and a playlist count of 1025. The results list and its
        // tracks are untouched.
        form->AddSongs(replyLines(SongsReplyText(NumberedTracks(1100))), form->listPlayList);
        QCOMPARE(form->listPlayList->topLevelItemCount(), 1025);
        QCOMPARE(form->PlaylistCount(), 1025);
        QCOMPARE(form->ResultCount(), 3);
        QCOMPARE(form->listres->TrackOf(form->listres->RowAt(0)).Url, QString("http://m/Bea.mp3"));
    }

    void playlistNamesAreShaded()
    {
        // Added as Rock, Jazz, Chill, the names come out in alphabetical order, so Chill is at
        // position 0. Each name's shade follows its position, sampled 2 pixels in from the row's
        // right edge.
        for (const char *name : {"Rock", "Jazz", "Chill"})
            form->Playlist->addItem(new PlaylistRow(name, form->ImageList1[1]));
        QCOMPARE(form->Playlist->item(0)->text(), QString("Chill"));
        QCoreApplication::processEvents();  // the list lays its rows out from the event loop
        const QImage image = form->Playlist->viewport()->grab().toImage();
        for (int i = 0; i < 3; ++i) {
            const QRect row = form->Playlist->visualItemRect(form->Playlist->item(i));
            QCOMPARE(image.pixelColor(row.right() - 2, row.center().y()), i % 2 ? Odd : Even);
        }
    }

    void singleClickMakesTheActiveList()
    {
        // No list is active until the user picks one. Each list is brought to the front before its
        // click, since both lists share one place.
        QCOMPARE(form->playQueue->ActiveList(), nullptr);
        TForm1::BringToFront(form->listPlayList);
        QTest::mouseClick(form->listPlayList->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(form->playQueue->ActiveList(), form->listPlayList);
        TForm1::BringToFront(form->listres);
        QTest::mouseClick(form->listres->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(form->playQueue->ActiveList(), form->listres);
    }

    void popupMenusOpenOnTheirLists()
    {
        // The song list menu has only Download, and the playlist names menu has Play, New, Rename
        // and Delete in that order.
        QCOMPARE(form->SonglistPopup->actions().size(), 1);
        QCOMPARE(form->Download1->text(), QString("Download"));
        QStringList captions;
        for (QAction *a : form->PopupMenu2->actions())
            captions << a->text();
        QCOMPARE(captions, (QStringList{"Play", "New", "Rename", "Delete"}));

        // A context menu event on each viewport opens that list's own menu. QTRY waits for it to
        // appear, and it is hidden again before the next one.
        QContextMenuEvent onList(QContextMenuEvent::Mouse, QPoint(30, 30));
        QApplication::sendEvent(form->listres->viewport(), &onList);
        QTRY_VERIFY(form->SonglistPopup->isVisible());
        form->SonglistPopup->hide();
        QContextMenuEvent onNames(QContextMenuEvent::Mouse, QPoint(30, 30));
        QApplication::sendEvent(form->Playlist->viewport(), &onNames);
        QTRY_VERIFY(form->PopupMenu2->isVisible());
        form->PopupMenu2->hide();
    }

    // A drop is reported, never turned into rows by the list itself: every row keeps an entry.
    void dropsAddNoRowsByThemselves()
    {
        form->ShowSearchReply(replyLines(SearchReplyText("2", NumberedTracks(2))));
        form->listres->RowAt(0)->setSelected(true);
        // The model's mimeData returns a new object that the caller owns, and the drag events do
        // not take it over, so the unique_ptr frees it.
        std::unique_ptr<QMimeData> data(
            form->listres->model()->mimeData({form->listres->indexFromItem(form->listres->RowAt(0))}));
        QSignalSpy dropped(form->listPlayList, &TrackListView::dropReceived);
        const QPoint at(40, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(form->listPlayList->viewport(), &enter);
        // The enter must be accepted, or the list would not get the drop that follows.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(form->listPlayList->viewport(), &drop);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(drop.dropAction(), Qt::CopyAction);  // never a move: the source keeps its rows
        QCOMPARE(form->listPlayList->topLevelItemCount(), 0);
        QCOMPARE(form->listres->topLevelItemCount(), 2);
    }

    void timersAndTray()
    {
        // Intervals are in milliseconds, and timernext fires only once per start. The tray icon
        // stays hidden and already carries PopupMenu1 as its menu. The first image in ImageList1
        // is 16x16.
        QCOMPARE(form->Timer1->interval(), 180);
        QCOMPARE(form->timernext->interval(), 2000);
        QVERIFY(form->timernext->isSingleShot());
        QCOMPARE(form->Timer2->interval(), 5000);
        QVERIFY(!form->TRay->isVisible());  // shown at sign-in
        QCOMPARE(form->TRay->contextMenu(), form->PopupMenu1);
        QCOMPARE(form->ImageList1[0].availableSizes().value(0), QSize(16, 16));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
