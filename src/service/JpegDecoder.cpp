#include "service/JpegDecoder.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace tw {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: jump back to the
// decoder, which gives up on the picture.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void silent(j_common_ptr) {}

// Everything the decoder touches after setjmp lives here, in memory, so a jump leaves it intact.
struct Decoding {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    FILE *file = nullptr;
    bool created = false;
    std::vector<JSAMPLE> cmykRow;
    QImage image;

    ~Decoding()
    {
        if (created)
            jpeg_destroy_decompress(&info);
        if (file)
            std::fclose(file);
    }
};

// Decodes from the source that setSource gives the decompressor.
template <typename SetSource>
QImage decode(Decoding *d, SetSource setSource, qint64 maxPixels)
{
    d->info.err = jpeg_std_error(&d->errors.pub);
    d->errors.pub.error_exit = onError;
    d->errors.pub.output_message = silent;  // warnings (a cut-off file) are not ours to print
    if (setjmp(d->errors.jump))
        return {};

    jpeg_create_decompress(&d->info);
    d->created = true;
    d->info.mem->max_memory_to_use = MaxDecoderMemory;
    setSource(&d->info);
    jpeg_read_header(&d->info, TRUE);
    if (qint64(d->info.image_width) * qint64(d->info.image_height) > MaxClaimedPixels)
        return {};
    // libjpeg does not turn CMYK into RGB; that is done below.
    const bool cmyk = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
    d->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
    // The header alone decides how much memory the picture takes, and a picture from the web may
    // claim anything: libjpeg scales a large one down while decoding, at no extra cost.
    d->info.scale_num = 1;
    for (d->info.scale_denom = 1;; d->info.scale_denom *= 2) {
        jpeg_calc_output_dimensions(&d->info);
        if (qint64(d->info.output_width) * qint64(d->info.output_height) <= maxPixels)
            break;
        if (d->info.scale_denom == 8)
            return {};
    }
    jpeg_start_decompress(&d->info);

    const int width = int(d->info.output_width);
    const int height = int(d->info.output_height);
    d->image = QImage(width, height, QImage::Format_RGB888);
    if (d->image.isNull())
        return {};  // too large to hold
    if (cmyk)
        d->cmykRow.resize(size_t(width) * 4);
    while (d->info.output_scanline < d->info.output_height) {
        uchar *line = d->image.scanLine(int(d->info.output_scanline));
        JSAMPROW row = cmyk ? d->cmykRow.data() : line;
        jpeg_read_scanlines(&d->info, &row, 1);
        if (cmyk) {
            // Stored inverted, as Adobe writes it: each colour is its value scaled by K.
            for (int x = 0; x < width; ++x) {
                const JSAMPLE *in = row + x * 4;
                const int k = in[3];
                line[x * 3] = uchar(in[0] * k / 255);
                line[x * 3 + 1] = uchar(in[1] * k / 255);
                line[x * 3 + 2] = uchar(in[2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&d->info);
    return std::move(d->image);
}

} // namespace

QImage DecodeJpeg(const QString &path, qint64 maxPixels)
{
    const auto d = std::make_unique<Decoding>();
    d->file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!d->file)
        return {};
    return decode(d.get(), [file = d->file](j_decompress_ptr info) { jpeg_stdio_src(info, file); }, maxPixels);
}

QImage DecodeJpegBytes(const QByteArray &bytes, qint64 maxPixels)
{
    if (bytes.isEmpty())
        return {};  // libjpeg takes an empty buffer for a fatal misuse, not for a bad picture
    const auto d = std::make_unique<Decoding>();
    return decode(d.get(), [&bytes](j_decompress_ptr info) {
        jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    }, maxPixels);
}

} // namespace tw
