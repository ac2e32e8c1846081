#pragma once
// A small RGB canvas for the demo covers and the service's own pictures, saved as JPEG.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace twserver {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t);
Rgb FromHsv(double hueDegrees, double saturation, double value);

class Picture
{
public:
    Picture(int width, int height, Rgb fill = {});

    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb colour);
    void blend(int x, int y, Rgb colour, double alpha);

    void verticalGradient(Rgb top, Rgb bottom);
    void disc(double cx, double cy, double radius, Rgb colour, double alpha = 1.0);
    void ring(double cx, double cy, double radius, double thickness, Rgb colour, double alpha = 1.0);
    void rect(int x, int y, int w, int h, Rgb colour, double alpha = 1.0);

    // Capital letters, digits and " &-.'" in a 5x7 block font, each dot `scale` pixels wide,
    // centred on the line at y; long text wraps at spaces to fit the width.
    void centredText(std::string_view text, int y, int scale, Rgb colour, Rgb shadow);
    static int textWidth(std::string_view text, int scale);
    // The largest scale up to maxScale at which the text fits on one line (at least 1).
    int fittingScale(std::string_view text, int maxScale) const;

    // Throws std::runtime_error when the file cannot be written.
    void saveJpeg(const std::filesystem::path &file, int quality = 85) const;

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_rgb;
};

} // namespace twserver
