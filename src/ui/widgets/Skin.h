#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>

class QWidget;

// The look of the main window: its colours, fonts and pictures, and the dark skin.
namespace skin {

inline const QColor Window{0x2D, 0x2D, 0x2D};        // window, left column, search box, header sections
inline const QColor RightArea{0x29, 0x29, 0x29};     // behind the lists
inline const QColor ListBase{0x20, 0x20, 0x20};      // list backgrounds, now-playing strip, even rows
inline const QColor OddRow{0x37, 0x37, 0x37};
inline const QColor PlayingRow{0x0C, 0x1C, 0x3A};
inline const QColor Suggestions{0x48, 0x48, 0x48};
inline const QColor EdgeLine{0xAE, 0xAE, 0xAE};
inline const QColor Bars{0xE3, 0xE3, 0xE4};          // top and bottom bars, under their pictures
inline const QColor TrackText{0xCD, 0xCD, 0xCD};
inline const QColor PlaylistText{0xB5, 0xB5, 0xB5};
inline const QColor NowPlayingText{0x84, 0xBB, 0xFF};
inline const QColor SearchText{0xD7, 0xE9, 0xFF};
inline const QColor LinkText{0x00, 0xA5, 0xF4};
inline const QColor TimeText{0x6C, 0x6C, 0x6C};
inline const QColor BarText{0x94, 0x94, 0x94};
inline const QColor HeaderScrollBar{0x6F, 0x6F, 0x6F};
inline const QColor HeaderText{0xFF, 0xFF, 0xFF};
inline const QColor SuggestionText{0xFF, 0xFF, 0xFF};
// Our own choices where the layout names none.
inline const QColor Highlight{0x26, 0x4F, 0x78};
inline const QColor InnerLine{0x41, 0x41, 0x41};
inline const QColor LabelText{0xD0, 0xD0, 0xD0};

// Tahoma (DejaVu Sans where it is missing) with the given character height in pixels.
QFont Tahoma(int pixelHeight, bool bold = false);
QFont Verdana(int pixelHeight, bool bold = false);

// A picture of ours from the resources (":/pictures/<name>.svg"), at its own size or a given one.
// Each name and size is drawn once; later calls share that pixmap. A large one (at least
// LargePictureBytes of pixels) is drawn anew for each call and not kept here, in memory that goes
// back to the system with its last copy: the box showing it lets it go between repaints.
inline constexpr qint64 LargePictureBytes = 64 * 1024;
QPixmap Picture(const QString &name);
QPixmap Picture(const QString &name, const QSize &size);
bool IsLargePicture(const QPixmap &pixmap);
// The size a picture has of its own.
QSize PictureSize(const QString &name);
// The left part of a picture at its own size, at most `width` pixels wide: a long strip seen
// through a narrower bar. Not kept: the caller holds it.
QPixmap PictureLeft(const QString &name, int width);

// Fusion with the dark palette for the whole program, and the skin's own looks (SkinStyle).
void ApplyPalette();
// The skin's look for the main window's search box, track-list scroll bars, header strip and
// level bars, given to those controls once they exist (found by class and name).
void ApplyControlLooks(QWidget *mainWindow);

// The skin's look for a popup menu (menus are windows of their own).
void StyleMenu(QWidget *menu);

// Solid background in one colour for a panel or line.
void Fill(QWidget *widget, const QColor &colour);

} // namespace skin
