#pragma once
#include <QImage>

// An image whose pixels have a memory mapping of their own: when its last copy goes (a pixmap
// made from it with QPixmap::fromImage keeps the same pixels), the pages go back to the system at
// once. Pixels from malloc may stay in its heap: glibc raises its mmap threshold after the first
// large block it frees, and later blocks of that size come from the heap. Falls back to an
// ordinary image when no mapping can be made.
QImage MappedImage(const QSize &pixels, QImage::Format format);
