#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

namespace tw {

// Decodes a JPEG file with libjpeg (greyscale, colour and CMYK pictures, baseline or progressive).
// A file that is missing, unreadable or not a JPEG picture gives a null image, and so does a
// picture that would take more than 256 MB in memory.
QImage DecodeJpeg(const QString &path);
// The same for a picture held in memory.
QImage DecodeJpegBytes(const QByteArray &bytes);

} // namespace tw
