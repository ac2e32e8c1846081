/*
 * Creates images whose pixel buffers come from their own anonymous memory mapping, which munmap
 * releases when the image lets go of them. MappedPixmap copies an image into such a buffer before
 * turning it into a pixmap.
 */
#include "ui/widgets/MappedImage.h"

#include <QPainter>

#include <climits>
#include <sys/mman.h>

namespace {

struct Mapping
{
    void *memory;
    size_t bytes;
};

void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->memory, mapping->bytes);
    delete mapping;
}

} // namespace

QImage MappedImage(const QSize &pixels, QImage::Format format)
{
    if (pixels.isEmpty())
        return {};
    const qint64 bitsPerLine = qint64(pixels.width()) * QImage::toPixelFormat(format).bitsPerPixel();
    // Each line is rounded up to whole 32-bit words. For example, 10 pixels at 24 bits make 240
    // bits, which is 30 bytes, stored as 32.
    const qint64 bytesPerLine = (bitsPerLine + 31) / 32 * 4;  // QImage's own alignment
    const qint64 bytes = bytesPerLine * pixels.height();
    // Sizes beyond int range fall back to an ordinary image.
    if (bytesPerLine > INT_MAX || bytes > qint64(INT_MAX))
        return QImage(pixels, format);
    void *memory = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage(pixels, format);
    // The Mapping carries the length that munmap needs.
    return QImage(static_cast<uchar *>(memory), pixels.width(), pixels.height(), qsizetype(bytesPerLine), format,
                  unmap, new Mapping{memory, size_t(bytes)});
}

QPixmap MappedPixmap(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage pixels = MappedImage(image.size(), image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32);
    pixels.setDevicePixelRatio(image.devicePixelRatio());
    {
        QPainter painter(&pixels);
        painter.setCompositionMode(QPainter::CompositionMode_Source);  // a copy, converted
        painter.drawImage(QPoint(0, 0), image);
    }
    return QPixmap::fromImage(std::move(pixels), Qt::NoOpaqueDetection);
}
