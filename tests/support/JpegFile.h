#pragma once
// Small JPEG pictures for tests, written with libjpeg itself: RGB, greyscale or CMYK (stored
// inverted with an Adobe marker, as Adobe's programs write it).
#include <QByteArray>
#include <QColor>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace tw::test {

inline QByteArray EncodeJpeg(int width, int height, const QColor &colour, J_COLOR_SPACE space = JCS_RGB,
                             bool progressive = false)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width * info.input_components));
    for (int x = 0; x < width; ++x) {
        JSAMPLE *p = row.data() + x * info.input_components;
        if (space == JCS_GRAYSCALE) {
            p[0] = JSAMPLE(qGray(colour.rgb()));
        } else if (space == JCS_CMYK) {
            // Inverted CMYK of an RGB colour with no black: C = 255 - R and so on, stored inverted.
            p[0] = JSAMPLE(colour.red());
            p[1] = JSAMPLE(colour.green());
            p[2] = JSAMPLE(colour.blue());
            p[3] = 255;
        } else {
            p[0] = JSAMPLE(colour.red());
            p[1] = JSAMPLE(colour.green());
            p[2] = JSAMPLE(colour.blue());
        }
    }
    for (int y = 0; y < height; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&info);
    free(buffer);
    return bytes;
}

// The same picture with a header that claims another size (the frame marker rewritten).
inline QByteArray ClaimSize(QByteArray bytes, int width, int height)
{
    qsizetype frame = bytes.indexOf(QByteArray::fromHex("ffc0"));
    if (frame < 0)
        frame = bytes.indexOf(QByteArray::fromHex("ffc2"));
    if (frame < 0)
        return {};
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

} // namespace tw::test
