#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

namespace tw {

// The most pixels a decoded picture holds (a cover shows in a box a few hundred pixels wide).
inline constexpr qint64 MaxPicturePixels = 2048 * 2048;
// The most pixels a picture's header may claim. libjpeg keeps every coefficient of a progressive
// picture whatever the output scale, so a larger claim is refused before decoding.
inline constexpr qint64 MaxClaimedPixels = 4096 * 4096;
// What libjpeg may allocate for one picture (the coefficients of the largest picture allowed).
inline constexpr long MaxDecoderMemory = 160L * 1024 * 1024;

// Decodes a JPEG file with libjpeg (greyscale, colour and CMYK pictures, baseline or progressive).
// A picture of more than maxPixels is decoded at the largest of libjpeg's scales 1/2, 1/4 and 1/8
// that fits. A file that is missing, unreadable or not a JPEG picture gives a null image, and so
// does one too large even at 1/8 or whose header claims more than MaxClaimedPixels.
QImage DecodeJpeg(const QString &path, qint64 maxPixels = MaxPicturePixels);
// The same for a picture held in memory.
QImage DecodeJpegBytes(const QByteArray &bytes, qint64 maxPixels = MaxPicturePixels);

} // namespace tw
