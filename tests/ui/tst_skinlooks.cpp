// The skin's looks for the search box, the flat scroll bars, the level bars and the popup menus,
// drawn by SkinStyle, against the style sheet rules they replaced: each control and a twin
// carrying the old rules (set here only) give the same pixels and the same size hints.
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/ListDrawing.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

// Checks SkinStyle's drawing against the style sheet rules below by building each control twice in
// one shown Twins window. The before twin gets a rule string as its own style sheet. The after
// twin gets its look from SkinStyle, through setLook, ApplyControlLooks on its side, or StyleMenu.
// The two grabs are compared with difference, which names a size mismatch or the count and first
// position of differing pixels. Size hints, handle rectangles, viewport geometry or item geometry
// are compared alongside. initTestCase_data runs every test under two palettes, and init restores
// the chosen palette before each row.
const char *SearchRules = R"(
QLineEdit#search { border: none; background: #2D2D2D; color: #D7E9FF; padding: 0 2px;
                   selection-background-color: #264F78; }
)";

// The add-line and sub-line buttons have zero size, so the whole length is groove and handle.
// min-height and min-width of 28px set the shortest handle that the long-list row checks.
const char *ListBarRules = R"(
QScrollBar:vertical { background: #262626; width: 11px; margin: 0; border: none; }
QScrollBar:horizontal { background: #262626; height: 11px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: #4B4B4B; min-height: 28px; }
QScrollBar::handle:horizontal { background: #4B4B4B; min-width: 28px; }
QScrollBar::handle:hover { background: #5E5E5E; }
QScrollBar::add-line:vertical { height: 0; subcontrol-position: bottom; subcontrol-origin: margin; }
QScrollBar::sub-line:vertical { height: 0; subcontrol-position: top; subcontrol-origin: margin; }
QScrollBar::add-line:horizontal { width: 0; subcontrol-position: right; subcontrol-origin: margin; }
QScrollBar::sub-line:horizontal { width: 0; subcontrol-position: left; subcontrol-origin: margin; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)";

// Every selector needs the object name ScrollBox1, so the rules match only an area that carries
// that name.
const char *HeaderStripRules = R"(
QScrollArea#ScrollBox1 { border: none; background: #292929; }
QScrollArea#ScrollBox1 QScrollBar:vertical { background: #6F6F6F; width: 8px; border: none; }
QScrollArea#ScrollBox1 QScrollBar::handle:vertical { background: #8A8A8A; }
QScrollArea#ScrollBox1 QScrollBar::add-line, QScrollArea#ScrollBox1 QScrollBar::sub-line { height: 0; }
)";

// The text colour applies only when a row shows the figure, and the chunk is the part that grows
// with the value.
const char *LevelBarRules = R"(
LevelBar { background: #2D2D2D; border: 1px solid #000000; border-radius: 0; color: #949494; text-align: center; }
LevelBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9A9A9A, stop:1 #6E6E6E); }
)";

const char *MenuRules = R"(
QMenu { background: #2D2D2D; color: #DADADA; border: 1px solid #484848; padding: 3px 0; }
QMenu::item { padding: 4px 22px 4px 18px; }
QMenu::item:selected { background: #264F78; color: #FFFFFF; }
QMenu::item:disabled { color: #6A6A6A; }
QMenu::separator { height: 1px; background: #444444; margin: 3px 6px; }
)";

// Where a scroll bar's handle is.
QRect handleOf(QScrollBar *bar)
{
    // The option is filled from the bar's own state, so subControlRect gives the handle as the
    // bar's own style places it: the style sheet's style for the before twin, and SkinStyle for
    // the after twin.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// Relies on the application style being a SkinStyle; initTestCase verifies that before any test
// calls this.
SkinStyle &skinStyle() { return *qobject_cast<SkinStyle *>(QApplication::style()); }

// Where two pictures differ: empty when they are the same.
QString difference(const QImage &before, const QImage &after)
{
    // Both pictures are made RGB32, which holds every pixel as opaque 0xffRRGGBB, so grabs in
    // different formats compare by colour alone.
    const QImage a = before.convertToFormat(QImage::Format_RGB32), b = after.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = {x, y};
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ, first at (%2,%3): %4 against %5")
        .arg(count)
        .arg(first.x())
        .arg(first.y())
        .arg(a.pixelColor(first).name(), b.pixelColor(first).name());
}

// The do/while makes the macro one statement after an if. QVERIFY2 returns from the calling
// function on failure, so the macro can be used only inside void test functions.
#define COMPARE_PICTURES(before, after)                                                            \
    do {                                                                                           \
        const QString diff = difference(before, after);                                            \
        QVERIFY2(diff.isEmpty(), qPrintable(diff));                                                \
    } while (false)

// The two twins of a control side by side in one shown window, over the right area's colour as
// in the main window. The new one is in a side of its own, given its look as the window does.
struct Twins {
    QWidget window;
    // The after twins that need the window's looks are placed on this lower side; the before twins
    // sit on window itself, outside it.
    QWidget *afterSide = new QWidget(&window);
    Twins()
    {
        window.resize(900, 400);
        skin::Fill(&window, skin::RightArea);
        afterSide->setGeometry(0, 200, 900, 200);
    }
    void show()
    {
        // The looks are given at show time, after the test has built and set up the twins on this
        // side.
        skin::ApplyControlLooks(afterSide);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

class TestSkinLooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The skin's palette is applied before the style is checked, and the test stops at once if
        // the application style is not SkinStyle.
        skin::ApplyPalette();
        QVERIFY(qobject_cast<SkinStyle *>(QApplication::style()));
        QApplication::setCursorFlashTime(0);  // the caret always drawn, in both twins alike
    }

    // Every comparison under the skin's palette and under another one put in its place later (a
    // desktop's theme): the old rules' colours did not follow the palette, nor may the new looks.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("lightPalette");
        QTest::newRow("skin's palette") << false;
        QTest::newRow("light palette") << true;
    }
    void init()
    {
        QFETCH_GLOBAL(bool, lightPalette);
        // Reapplied before every row, because a previous light row leaves the style's standard
        // palette in place.
        skin::ApplyPalette();
        if (lightPalette)
            QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void levelBarsLookAsBefore_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("text");
        QTest::newRow("volume, half") << QSize(75, 12) << 50 << false;
        QTest::newRow("volume, with its figure") << QSize(75, 12) << 50 << true;
        QTest::newRow("volume, silent") << QSize(75, 12) << 0 << false;
        QTest::newRow("volume, full") << QSize(75, 12) << 100 << true;
        QTest::newRow("position, a step in") << QSize(651, 12) << 1 << false;
        QTest::newRow("position, odd share") << QSize(651, 12) << 37 << false;
        QTest::newRow("position, at the end") << QSize(651, 12) << 100 << false;
        QTest::newRow("tall") << QSize(120, 30) << 63 << true;
    }
    void levelBarsLookAsBefore()
    {
        QFETCH(QSize, size);
        QFETCH(int, value);
        QFETCH(bool, text);
        Twins twins;
        // The before twin sits on the window directly, and the after twin on the side that gets
        // the control looks.
        LevelBar before(&twins.window), after(twins.afterSide);
        before.setStyleSheet(QString::fromLatin1(LevelBarRules));
        for (LevelBar *bar : {&before, &after}) {
            bar->setFocusPolicy(Qt::NoFocus);  // its focus mark is its own
            bar->setFont(skin::Verdana(11));
            bar->setRange(0, 100);
            bar->setValue(value);
            // "%v" shows the raw value, so a bar at 50 shows "50" when its text is visible.
            bar->setFormat(QStringLiteral("%v"));
            bar->setTextVisible(text);
            bar->resize(size);
        }
        twins.show();
        COMPARE_PICTURES(before.grab().toImage(), after.grab().toImage());
        QCOMPARE(after.sizeHint(), before.sizeHint());
        QCOMPARE(after.minimumSizeHint(), before.minimumSizeHint());
    }

    void listScrollBarsLookAsBefore_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("hovered");
        QTest::newRow("vertical, top") << Qt::Vertical << 400 << 200 << 0 << false;
        QTest::newRow("vertical, middle") << Qt::Vertical << 400 << 200 << 173 << false;
        QTest::newRow("vertical, bottom") << Qt::Vertical << 400 << 200 << 400 << false;
        QTest::newRow("vertical, long list: shortest handle") << Qt::Vertical << 100000 << 20 << 5000 << false;
        QTest::newRow("vertical, nothing to scroll") << Qt::Vertical << 0 << 20 << 0 << false;
        QTest::newRow("vertical, under the mouse") << Qt::Vertical << 400 << 200 << 100 << true;
        QTest::newRow("horizontal, middle") << Qt::Horizontal << 300 << 500 << 120 << false;
        QTest::newRow("horizontal, under the mouse") << Qt::Horizontal << 300 << 500 << 0 << true;
    }
    void listScrollBarsLookAsBefore()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(int, maximum);
        QFETCH(int, page);
        QFETCH(int, value);
        QFETCH(bool, hovered);
        Twins twins;
        // Both bars sit on window; the after bar gets its look directly through setLook and not
        // through afterSide.
        QScrollBar before(orientation, &twins.window), after(orientation, &twins.window);
        before.setStyleSheet(QString::fromLatin1(ListBarRules));
        skinStyle().setLook(&after, SkinStyle::Look::ListScrollBar);
        // The 11-pixel thickness is the width and height that the rules give a bar.
        const QSize size = orientation == Qt::Vertical ? QSize(11, 300) : QSize(400, 11);
        for (QScrollBar *bar : {&before, &after}) {
            bar->setRange(0, maximum);
            bar->setPageStep(page);
            bar->setValue(value);
            bar->resize(size);
        }
        before.move(50, 50);
        after.move(orientation == Qt::Vertical ? QPoint(150, 50) : QPoint(50, 150));
        twins.show();
        // The far corner lies outside both bars in every layout here, so neither bar starts out
        // under the mouse.
        QTest::mouseMove(&twins.window, QPoint(899, 399));
        QCOMPARE(after.sizeHint(), before.sizeHint());
        // Handles are compared before any picture. With maximum 100000 and page 20, a proportional
        // handle on a 300-pixel bar would be 20/100020 × 300, about 0.06 px, so this row checks
        // that both twins enforce the same shortest handle.
        QCOMPARE(handleOf(&after), handleOf(&before));
        QImage pictures[2];
        for (QScrollBar *bar : {&before, &after}) {
            if (hovered) {  // the mouse over this one's handle when it is grabbed
                QTest::mouseMove(bar, handleOf(bar).center());
                QTRY_VERIFY(bar->underMouse());
            }
            // The index is 0 for the before twin and 1 for the after twin.
            pictures[bar == &after] = bar->grab().toImage();
        }
        COMPARE_PICTURES(pictures[0], pictures[1]);
    }

    // The header strip over the right area's colour: its bar shows only when the strip is shorter
    // than the header.
    void headerStripLooksAsBefore_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("value");
        QTest::newRow("fits: no bar") << 20 << 0;
        QTest::newRow("shorter: a bar") << 12 << 0;
        QTest::newRow("much shorter, scrolled") << 40 << 30;
    }
    void headerStripLooksAsBefore()
    {
        QFETCH(int, height);
        QFETCH(int, value);
        Twins twins;
        QScrollArea before(&twins.window), after(twins.afterSide);
        // Named before the rules come, as in the window: a rule does not follow a later name.
        for (QScrollArea *strip : {&before, &after})
            strip->setObjectName(QStringLiteral("ScrollBox1"));
        before.setStyleSheet(QString::fromLatin1(HeaderStripRules));
        // The scrolled row gets a 120-pixel header in a 40-pixel strip, which leaves about 80 of
        // range for the value of 30. The other rows use 18: a 20-pixel strip fits it with no bar,
        // and a 12-pixel strip does not.
        const int header = height == 40 ? 120 : 18;
        for (QScrollArea *strip : {&before, &after}) {
            strip->setFrameShape(QFrame::NoFrame);
            strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            auto *inside = new SectionHeader({QStringLiteral("Artist"), QStringLiteral("Title")}, {200, 100});
            inside->setFixedSize(300, header);
            inside->setEnabled(false);
            strip->setWidget(inside);
            // With the viewport not filling itself, the window's right-area colour shows through
            // behind the header.
            strip->viewport()->setAutoFillBackground(false);
            strip->resize(320, height);
        }
        twins.show();
        // Set after show, when the areas have their final sizes and their bars have their ranges.
        for (QScrollArea *strip : {&before, &after})
            strip->verticalScrollBar()->setValue(value);
        QCOMPARE(after.verticalScrollBar()->isVisible(), before.verticalScrollBar()->isVisible());
        QCOMPARE(after.verticalScrollBar()->sizeHint(), before.verticalScrollBar()->sizeHint());
        // Equal viewport geometry means the bar takes the same width from the strip on both sides.
        QCOMPARE(after.viewport()->geometry(), before.viewport()->geometry());
        COMPARE_PICTURES(before.grab().toImage(), after.grab().toImage());
    }

    void searchBoxLooksAsBefore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("selected");
        QTest::newRow("its word") << "Search" << false << false;
        QTest::newRow("typing") << "Aurora Fie" << true << false;
        QTest::newRow("all selected") << "Mira Vale" << true << true;
        QTest::newRow("longer than the box") << "Paper Planes Over Harbour, The Lantern Society" << true << false;
        QTest::newRow("empty") << "" << true << false;
    }
    void searchBoxLooksAsBefore()
    {
        QFETCH(QString, text);
        QFETCH(bool, focused);
        QFETCH(bool, selected);
        Twins twins;
        QLineEdit before(&twins.window), after(twins.afterSide);
        for (QLineEdit *box : {&before, &after})
            box->setObjectName(QStringLiteral("search"));
        before.setStyleSheet(QString::fromLatin1(SearchRules));
        for (QLineEdit *box : {&before, &after}) {
            if (!focused)
                box->setFocusPolicy(Qt::NoFocus);  // else the first one takes it with the window
            box->setFrame(false);
            // Both twins get the same font and geometry, so only the rules and SkinStyle differ
            // between them.
            box->setFont(skin::Tahoma(20, true));
            box->setGeometry(7, 11, 208, 25);
            box->setText(text);
        }
        twins.show();
        QCOMPARE(after.sizeHint(), before.sizeHint());
        QCOMPARE(after.minimumSizeHint(), before.minimumSizeHint());
        QImage pictures[2];
        for (QLineEdit *box : {&before, &after}) {
            if (focused) {
                // Focus is given to each box in turn just before its grab, with the window active,
                // so each one is drawn focused and with its caret, since initTestCase set the
                // flash time to 0.
                twins.window.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&twins.window));
                box->setFocus();
                QTRY_VERIFY(box->hasFocus());
            }
            if (selected)
                box->selectAll();
            pictures[box == &after] = box->grab().toImage();
            // Each twin's caret must sit where the before twin's does, which keeps the caret
            // drawing comparable.
            QCOMPARE(box->cursorPosition(), before.cursorPosition());
        }
        COMPARE_PICTURES(pictures[0], pictures[1]);
    }

    void menusLookAsBefore_data()
    {
        QTest::addColumn<int>("active");
        // The index picks an action: 0 is "Show/Hide", 2 is the action holding the "Help" submenu,
        // 4 is the disabled "Rename", and -1 leaves none active.
        QTest::newRow("none chosen") << -1;
        QTest::newRow("first chosen") << 0;
        QTest::newRow("a submenu chosen") << 2;
        QTest::newRow("a greyed item chosen") << 4;
    }
    void menusLookAsBefore()
    {
        QFETCH(int, active);
        // Neither menu has a parent, so each opens as its own popup window.
        QMenu before, after;
        before.setStyleSheet(QString::fromLatin1(MenuRules));
        skin::StyleMenu(&after);  // before its items: a submenu added later gets no look
        for (QMenu *menu : {&before, &after}) {
            menu->addAction(QStringLiteral("Show/Hide"));
            menu->addAction(QStringLiteral("Homepage"));
            QMenu *help = menu->addMenu(QStringLiteral("Help"));
            help->addAction(QStringLiteral("..About"));
            menu->addAction(QStringLiteral("Exit TW"));
            menu->addAction(QStringLiteral("Rename"))->setEnabled(false);
        }
        // As the window does: the look given once the items are there, to the submenus too.
        skin::StyleMenu(&after);
        // The Help submenu must carry the Menu look once the second StyleMenu call has run.
        QCOMPARE(skinStyle().look(after.actions().at(2)->menu()), SkinStyle::Look::Menu);
        QCOMPARE(after.sizeHint(), before.sizeHint());
        // Item by item geometry catches padding that differs even when the overall size hints
        // agree.
        for (int i = 0; i < before.actions().size(); ++i)
            QCOMPARE(after.actionGeometry(after.actions().at(i)), before.actionGeometry(before.actions().at(i)));
        QImage pictures[2];
        for (QMenu *menu : {&before, &after}) {  // one open at a time, as a member sees them
            // Both menus open at the same point, and each is hidden before the next one opens.
            menu->popup(QPoint(100, 100));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            if (active >= 0)
                menu->setActiveAction(menu->actions().at(active));
            pictures[menu == &after] = menu->grab().toImage();
            menu->hide();
        }
        COMPARE_PICTURES(pictures[0], pictures[1]);
        // The submenus are grabbed without being opened and are compared by size hint and pixels.
        QMenu *beforeHelp = before.actions().at(2)->menu(), *afterHelp = after.actions().at(2)->menu();
        QCOMPARE(afterHelp->sizeHint(), beforeHelp->sizeHint());
        COMPARE_PICTURES(beforeHelp->grab().toImage(), afterHelp->grab().toImage());
    }
};

QTEST_MAIN(TestSkinLooks)
#include "tst_skinlooks.moc"
