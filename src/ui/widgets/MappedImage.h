#pragma once
#include <QImage>
#include <QPixmap>

// An image whose pixels have a memory mapping of their own: when its last copy goes (a pixmap
// made from it with QPixmap::fromImage keeps the same pixels), the pages go back to the system at
// once. Pixels from malloc may stay in its heap: glibc raises its mmap threshold after the first
// large block it frees, and later blocks of that size come from the heap. Falls back to an
// ordinary image when no mapping can be made.
QImage MappedImage(const QSize &pixels, QImage::Format format);

// The image as a pixmap for the screen (32 bits a pixel, premultiplied where it has alpha), its
// pixels in a mapping of their own: the same pixels QPixmap::fromImage gives.
QPixmap MappedPixmap(const QImage &image);
