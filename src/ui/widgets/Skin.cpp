/*
 * Draws the skin's SVG pictures from the resources into pixmaps at the screen's pixel density,
 * builds its fonts and dark palette, and hands SkinStyle looks to controls found in the main
 * window by class and object name. PictureSize reads and caches each picture's own size, which
 * Picture and PictureLeft use to size their canvases. Small pictures are cached by name, size and
 * density; large ones are drawn anew on each call into a MappedImage canvas. The look functions do
 * nothing unless the application style is a SkinStyle, so ApplyPalette has to run before
 * ApplyControlLooks and StyleMenu for them to take effect.
 */
#include "ui/widgets/Skin.h"

#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/MappedImage.h"
#include "ui/widgets/SkinStyle.h"
#include "ui/widgets/TrackLists.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>

// Outside the namespace because Q_INIT_RESOURCE cannot be used inside one; called before each read
// of a picture file so the resources are registered by then.
static void initPictures() { Q_INIT_RESOURCE(pictures); }

namespace skin {
namespace {

QString pictureFile(const QString &name) { return QStringLiteral(":/pictures/%1.svg").arg(name); }

// Four bytes a pixel, counted in 64 bits so a huge size cannot overflow: 128×128 pixels makes
// 65536 bytes, which is LargePictureBytes and so large, while 127×128 is not.
bool isLarge(const QSize &pixels) { return qint64(pixels.width()) * pixels.height() * 4 >= LargePictureBytes; }

// The picture drawn into `bounds` of a canvas of `size`, for the screen's pixel density (sizes
// stay in the layout's pixels). A large one in memory of its own (MappedImage).
QPixmap draw(const QString &name, const QSize &size, const QRectF &bounds)
{
    initPictures();
    QSvgRenderer renderer(pictureFile(name));
    const qreal density = qApp->devicePixelRatio();
    // Device pixels for the canvas, e.g. 100×50 at density 1.5 gives 150×75; with the ratio set
    // below, `bounds` stays in layout pixels.
    const QSize pixels = size * density;
    constexpr auto format = QImage::Format_ARGB32_Premultiplied;  // a transparent pixmap's own
    QImage canvas = isLarge(pixels) ? MappedImage(pixels, format) : QImage(pixels, format);
    canvas.setDevicePixelRatio(density);
    // A new image's memory holds no set values, so it is cleared first; any part the SVG leaves
    // unpainted then stays transparent.
    canvas.fill(Qt::transparent);
    {
        // The painter ends when this scope closes, before the canvas is handed to the pixmap.
        QPainter painter(&canvas);
        renderer.render(&painter, bounds);
    }
    // Kept as drawn, in the same memory: an opaque picture is not turned into another format.
    return QPixmap::fromImage(std::move(canvas), Qt::NoOpaqueDetection);
}

QFont font(const QStringList &families, int pixelHeight, bool bold)
{
    QFont f;
    // The families are tried in order, so the second is used only where the first is missing.
    f.setFamilies(families);
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, Window);
    p.setColor(QPalette::WindowText, LabelText);
    p.setColor(QPalette::Base, ListBase);
    p.setColor(QPalette::AlternateBase, OddRow);
    p.setColor(QPalette::Text, TrackText);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, LabelText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, Suggestions);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Link, LinkText);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Shadow, Qt::black);
    // The roles above are set for every colour group; these three are then overridden for the
    // disabled group only, so this loop has to come after them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x6A, 0x6A, 0x6A));
    return p;
}

// Null when the application's style is not a SkinStyle, which turns giveLook into a no-op.
SkinStyle *skinStyle() { return qobject_cast<SkinStyle *>(QApplication::style()); }

void giveLook(QWidget *widget, SkinStyle::Look look)
{
    if (SkinStyle *style = skinStyle())
        style->setLook(widget, look);
}

} // namespace

QFont Tahoma(int pixelHeight, bool bold)
{
    return font({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")}, pixelHeight, bold);
}

QFont Verdana(int pixelHeight, bool bold)
{
    return font({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")}, pixelHeight, bold);
}

QSize PictureSize(const QString &name)
{
    // Each name's size is read from its file once; later calls return the cached size without
    // parsing the SVG again.
    static QHash<QString, QSize> sizes;
    auto known = sizes.constFind(name);
    if (known != sizes.constEnd())
        return *known;
    initPictures();
    const QSize size = QSvgRenderer(pictureFile(name)).defaultSize();
    sizes.insert(name, size);
    return size;
}

QPixmap Picture(const QString &name) { return Picture(name, PictureSize(name)); }

// Compares device pixels, the size the pixmap really holds, with the same threshold that draw used
// to choose a MappedImage.
bool IsLargePicture(const QPixmap &pixmap) { return !pixmap.isNull() && isLarge(pixmap.size()); }

QPixmap Picture(const QString &name, const QSize &size)
{
    // The pictures are a fixed set shown at fixed sizes, so this stays small.
    static QHash<QString, QPixmap> drawn;
    const qreal density = qApp->devicePixelRatio();
    // Large pictures are drawn on each call and never cached: 100×100 at density 2 is 160000 bytes
    // and large, while at density 1 it is 40000 bytes and is kept.
    if (isLarge(size * density))
        return draw(name, size, QRectF(QPointF(0, 0), QSizeF(size)));
    // Density is part of the key, so a change of screen density draws the picture anew instead of
    // reusing one made for the old density, e.g. "play@16@16@2".
    const QString key = QStringLiteral("%1@%2x%3@%4").arg(name).arg(size.width()).arg(size.height()).arg(density);
    auto known = drawn.constFind(key);
    if (known != drawn.constEnd())
        return *known;
    const QPixmap pixmap = draw(name, size, QRectF(QPointF(0, 0), QSizeF(size)));
    // The connection is made once, on the first insertion, since the hash is empty only then.
    if (drawn.isEmpty())  // pixmaps go with the application, not after it
        QObject::connect(qApp, &QObject::destroyed, [] { drawn.clear(); });
    drawn.insert(key, pixmap);
    return pixmap;
}

QPixmap PictureLeft(const QString &name, int width)
{
    const QSize whole = PictureSize(name);
    if (width >= whole.width())
        return Picture(name);
    // The canvas is `width` wide, but the picture is drawn at its full size into it, so only its
    // left part lands on the canvas. A 400×20 picture asked for at 150 gives a 150×20 pixmap; qMax
    // keeps a width of zero or less from making an empty canvas.
    return draw(name, QSize(qMax(width, 1), whole.height()), QRectF(QPointF(0, 0), QSizeF(whole)));
}

void ApplyPalette()
{
    // Only one SkinStyle is installed, however many times this runs; QApplication takes ownership
    // of the new style.
    if (!skinStyle())
        QApplication::setStyle(new SkinStyle);
    QApplication::setPalette(darkPalette());
}

void ApplyControlLooks(QWidget *mainWindow)
{
    // The search box is found by its object name; its base matches the window colour, so the box
    // shows no panel of its own.
    if (auto *search = mainWindow->findChild<QLineEdit *>(QStringLiteral("search"))) {
        QPalette p = search->palette();
        p.setColor(QPalette::Base, Window);
        p.setColor(QPalette::Text, SearchText);
        p.setColor(QPalette::WindowText, SearchText);
        p.setColor(QPalette::Highlight, Highlight);
        search->setPalette(p);
        giveLook(search, SkinStyle::Look::SearchBox);
    }
    // Both scroll bars of every track list get the flat list look.
    for (TrackListView *list : mainWindow->findChildren<TrackListView *>()) {
        giveLook(list->verticalScrollBar(), SkinStyle::Look::ListScrollBar);
        giveLook(list->horizontalScrollBar(), SkinStyle::Look::ListScrollBar);
    }
    // The header strip is the scroll area named "ScrollBox1"; only its vertical bar is restyled.
    if (auto *strip = mainWindow->findChild<QScrollArea *>(QStringLiteral("ScrollBox1")))
        giveLook(strip->verticalScrollBar(), SkinStyle::Look::HeaderScrollBar);
    for (LevelBar *bar : mainWindow->findChildren<LevelBar *>())
        giveLook(bar, SkinStyle::Look::LevelBar);
}

void StyleMenu(QWidget *menu)
{
    giveLook(menu, SkinStyle::Look::Menu);
    // Only direct children are walked, and only those that are QMenus are recursed into, so each
    // submenu gets the menu look too.
    for (QWidget *sub : menu->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (sub->inherits("QMenu"))
            StyleMenu(sub);
    }
}

void Fill(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    // Without auto-fill, the Window colour set above would not be painted behind the widget.
    widget->setAutoFillBackground(true);
}

} // namespace skin
