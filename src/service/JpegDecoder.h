#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

namespace tw {

// The most pixels a decoded picture holds (a cover shows in a box a few hundred pixels wide).
inline constexpr qint64 MaxPicturePixels = 2048 * 2048;

// Decodes a JPEG file with libjpeg (greyscale, colour and CMYK pictures, baseline or progressive).
// A picture of more than maxPixels is decoded at the largest of libjpeg's scales 1/2, 1/4 and 1/8
// that fits. A file that is missing, unreadable or not a JPEG picture gives a null image, and so
// does one too large even at 1/8.
QImage DecodeJpeg(const QString &path, qint64 maxPixels = MaxPicturePixels);
// The same for a picture held in memory.
QImage DecodeJpegBytes(const QByteArray &bytes, qint64 maxPixels = MaxPicturePixels);

} // namespace tw
