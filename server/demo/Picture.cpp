/*
 * Draws the demo covers on an in-memory RGB canvas and writes it out as a JPEG through libjpeg.
 * Pixels sit row by row in one byte vector, three bytes per pixel. Every shape goes through blend,
 * which mixes a colour into a pixel and drops pixels off the canvas, so callers may draw partly
 * outside it. Text is drawn with a built-in block font: wrap breaks it into lines and rect paints
 * each dot with a shadow.
 */
#include "Picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace twserver {
namespace {

// 5x7 glyphs, one row per entry, bit 4 the leftmost dot.
struct Glyph {
    // Compared against the upper-cased character, so lower-case input finds the same entry.
    char c;
    std::array<uint8_t, 7> rows;
};

// Searched in order by glyphFor; any character not listed gets nullptr, which centredText draws as
// an empty cell.
constexpr Glyph Glyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph *glyphFor(char c)
{
    // The cast to unsigned char keeps negative chars, such as bytes above 127, a valid argument
    // for toupper.
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph &g : Glyphs)
        if (g.c == upper)
            return &g;
    return nullptr;
}

// Greedy wrapping on single spaces: words are added to the current line until textWidth passes
// maxWidth. The first word of a line is always taken, so a word wider than maxWidth gets a line of
// its own.
std::vector<std::string> wrap(std::string_view text, int scale, int maxWidth)
{
    std::vector<std::string> lines;
    std::string current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string word(text.substr(start, end - start));
        const std::string candidate = current.empty() ? word : current + " " + word;
        // Breaks only when the line already holds a word, which is what keeps an over-wide first
        // word.
        if (!current.empty() && Picture::textWidth(candidate, scale) > maxWidth) {
            lines.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        // Skips the space; when end is text.size() this ends the loop.
        start = end + 1;
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

} // namespace

Rgb Mix(Rgb a, Rgb b, double t)
{
    // The uint8_t values are promoted to int, so y - x may be negative. Example: x 0, y 255, t 0.5
    // gives 127.5, rounded to 128. t is clamped to [0, 1].
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * std::clamp(t, 0.0, 1.0))); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

Rgb FromHsv(double h, double s, double v)
{
    // Brings any hue into [0, 360), so -30 becomes 330.
    h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    // Picks one of six 60-degree sectors. Example: h 120, s 1, v 1 gives c 1, x 0 and sector 2, so
    // the result is (0, 255, 0).
    switch (int(h / 60)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    auto byte = [m](double u) { return uint8_t(std::lround((u + m) * 255)); };
    return {byte(r), byte(g), byte(b)};
}

// The size is computed in size_t before multiplying, so a large width times height does not
// overflow int.
Picture::Picture(int width, int height, Rgb fill) : m_width(width), m_height(height), m_rgb(size_t(width) * height * 3)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            set(x, y, fill);
}

Rgb Picture::at(int x, int y) const
{
    // Has no bounds check. Callers must pass a point on the canvas, as blend checks before calling
    // it.
    const size_t i = (size_t(y) * m_width + x) * 3;
    return {m_rgb[i], m_rgb[i + 1], m_rgb[i + 2]};
}

void Picture::set(int x, int y, Rgb c)
{
    // Points off the canvas are ignored, and this is what clips every shape.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const size_t i = (size_t(y) * m_width + x) * 3;
    m_rgb[i] = c.r;
    m_rgb[i + 1] = c.g;
    m_rgb[i + 2] = c.b;
}

void Picture::blend(int x, int y, Rgb c, double alpha)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    set(x, y, Mix(at(x, y), c, alpha));
}

void Picture::verticalGradient(Rgb top, Rgb bottom)
{
    for (int y = 0; y < m_height; ++y) {
        // The first row is exactly top and the last row exactly bottom. A one-row canvas takes
        // top.
        const Rgb c = Mix(top, bottom, m_height > 1 ? double(y) / (m_height - 1) : 0);
        for (int x = 0; x < m_width; ++x)
            set(x, y, c);
    }
}

void Picture::disc(double cx, double cy, double radius, Rgb c, double alpha)
{
    // A ring centred at radius/2 with thickness radius has an outer edge at radius and an inner
    // edge at 0, so it is filled.
    ring(cx, cy, radius / 2, radius, c, alpha);
}

void Picture::ring(double cx, double cy, double radius, double thickness, Rgb c, double alpha)
{
    const double outer = radius + thickness / 2, inner = radius - thickness / 2;
    // Scans the bounding box of the outer edge, widened by one pixel so the soft edge is not cut
    // off.
    for (int y = int(cy - outer) - 1; y <= int(cy + outer) + 1; ++y)
        for (int x = int(cx - outer) - 1; x <= int(cx + outer) + 1; ++x) {
            // Measured from the pixel's centre, hence the 0.5 offsets.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // One pixel of soft edge on both sides.
            const double cover = std::clamp(outer - d + 0.5, 0.0, 1.0) * std::clamp(d - inner + 0.5, 0.0, 1.0);
            if (cover > 0)
                blend(x, y, c, alpha * cover);
        }
}

void Picture::rect(int x0, int y0, int w, int h, Rgb c, double alpha)
{
    // Every pixel goes through blend, so the rectangle is clipped, and a zero or negative w or h
    // draws nothing.
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            blend(x, y, c, alpha);
}

int Picture::textWidth(std::string_view text, int scale)
{
    // Each character takes 5 dots plus a 1-dot gap, minus the gap after the last. "AB" at scale 2:
    // 2 * 12 - 2 = 22.
    return text.empty() ? 0 : int(text.size()) * 6 * scale - scale;
}

int Picture::fittingScale(std::string_view text, int maxScale) const
{
    int scale = maxScale;
    // Keeps an 8-pixel margin on each side. It stops at 1 even if the text is still too wide
    // there.
    while (scale > 1 && textWidth(text, scale) > m_width - 16)
        --scale;
    return scale;
}

void Picture::centredText(std::string_view text, int y, int scale, Rgb colour, Rgb shadow)
{
    // Uses the same 16-pixel margin as fittingScale.
    const auto lines = wrap(text, scale, m_width - 16);
    // 7 rows of dots plus a 3-dot gap between lines.
    const int lineHeight = 10 * scale;
    // The block's height leaves out the gap below the last line, and half of it goes above y.
    // Example: 2 lines at scale 3 give 60 - 9 = 51, so top is y - 25.
    int top = y - (int(lines.size()) * lineHeight - 3 * scale) / 2;
    for (const std::string &line : lines) {
        // Each line is centred on its own.
        int left = (m_width - textWidth(line, scale)) / 2;
        for (char ch : line) {
            if (const Glyph *g = glyphFor(ch)) {
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (g->rows[row] & (0x10 >> col)) {
                            // The shadow is drawn first, one pixel down and right at 0.6 alpha, so
                            // the dot then covers it. Later dots, drawn in row-major order, cover
                            // any shadow that falls on them.
                            rect(left + col * scale + 1, top + row * scale + 1, scale, scale, shadow, 0.6);
                            rect(left + col * scale, top + row * scale, scale, scale, colour);
                        }
            }
            // Moves on even for characters without a glyph, so they leave a blank gap.
            left += 6 * scale;
        }
        top += lineHeight;
    }
}

void Picture::saveJpeg(const std::filesystem::path &file, int quality) const
{
    FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    // The image parameters are set before jpeg_set_defaults, which uses in_color_space to choose
    // its defaults.
    cinfo.image_width = JDIMENSION(m_width);
    cinfo.image_height = JDIMENSION(m_height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Points libjpeg straight at one row of m_rgb. The const_cast only matches libjpeg's
        // non-const row type, and the rows are only read.
        JSAMPROW row = const_cast<JSAMPROW>(&m_rgb[size_t(cinfo.next_scanline) * m_width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Checked before fclose, and fclose's own result is checked too, since buffered data is
    // written out when the file closes.
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace twserver
