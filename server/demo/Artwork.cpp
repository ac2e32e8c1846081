/*
 * Paints the service's own JPEG pictures on a Picture canvas: a 300-pixel square album cover from
 * a CoverDesign, a grey no-album placeholder, and a 212 by 190 artist portrait. Each painter lays
 * a vertical gradient, then shapes, darkened bands and centred text, then saves. A cover takes all
 * its colours from one hue: the background runs from that hue to hue+40, and the motif ink sits at
 * hue+180.
 */
#include "Artwork.h"
#include "Picture.h"

#include <cmath>
#include <numbers>

namespace twserver {
namespace {

constexpr int CoverSize = 300;

void motif(Picture &p, int pattern, Rgb ink)
{
    const int s = p.width();
    // Eight motifs, e.g. pattern 9 gives stripes; a negative pattern leaves a negative remainder
    // and falls to the scattered rings.
    switch (pattern % 8) {
    case 0:  // concentric rings
        for (int r = 20; r < s; r += 22)
            p.ring(s / 2.0, s / 2.0, r, 8, ink, 0.35);
        break;
    case 1:  // diagonal stripes
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                if (((x + y) / 24) % 2 == 0)
                    p.blend(x, y, ink, 0.25);
        break;
    case 2:  // dot grid
        for (int y = 25; y < s; y += 50)
            for (int x = 25; x < s; x += 50)
                p.disc(x, y, 12, ink, 0.45);
        break;
    case 3:  // waves
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const double v = std::sin(y / 9.0 + 3 * std::sin(x / 40.0));
                if (v > 0.6)
                    p.blend(x, y, ink, 0.4);
            }
        break;
    case 4:  // a large sun low on the horizon
        p.disc(s / 2.0, s * 0.62, s * 0.3, ink, 0.7);
        // From the sun's centre row down, 5-pixel bands every 14 rows are repainted fully opaque
        // with that row's left-edge colour, slicing the sun into strips.
        for (int y = int(s * 0.62); y < s; y += 14)
            p.rect(0, y, s, 5, p.at(0, y), 1.0);
        break;
    case 5:  // mountains
        for (int x = 0; x < s; ++x) {
            // The ridge sits at 55% of the height, 165 rows here, moved by up to 62 by the two
            // sines; everything below it is tinted.
            const double ridge = s * 0.55 + 40 * std::sin(x / 31.0) + 22 * std::sin(x / 13.0 + 1);
            for (int y = int(ridge); y < s; ++y)
                p.blend(x, y, ink, 0.5);
        }
        break;
    case 6:  // checkerboard
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                if (((x / 30) + (y / 30)) % 2 == 0)
                    p.blend(x, y, ink, 0.3);
        break;
    default:  // scattered rings
        for (int i = 0; i < 9; ++i)
            p.ring(40 + (i * 97) % (s - 60), 40 + (i * 61) % (s - 60), 18 + (i * 7) % 30, 5, ink, 0.5);
        break;
    }
}

} // namespace

void PaintCover(const CoverDesign &d, const std::filesystem::path &file)
{
    Picture p(CoverSize, CoverSize);
    p.verticalGradient(FromHsv(d.hue, 0.55, 0.85), FromHsv(d.hue + 40, 0.75, 0.35));
    motif(p, d.pattern, FromHsv(d.hue + 180, 0.35, 0.95));
    // Darkens the top 64 rows so the artist name, centred on row 32, stands out.
    p.rect(0, 0, CoverSize, 64, {0, 0, 0}, 0.35);
    p.centredText(d.artist, 32, p.fittingScale(d.artist, 3), {255, 255, 255}, {0, 0, 0});
    p.centredText(d.album, CoverSize - 48, p.fittingScale(d.album, 4), {255, 250, 230}, {0, 0, 0});
    p.saveJpeg(file);
}

void PaintNoAlbum(const std::filesystem::path &file)
{
    Picture p(CoverSize, CoverSize);
    p.verticalGradient({70, 70, 70}, {35, 35, 35});
    // A dark disc with two grey rings and a light centre, all about (150, 130), above the caption.
    p.disc(150, 130, 90, {20, 20, 20});
    p.ring(150, 130, 60, 2, {90, 90, 90});
    p.ring(150, 130, 40, 2, {90, 90, 90});
    p.disc(150, 130, 14, {160, 160, 160});
    p.centredText("No album art", 260, 3, {205, 205, 205}, {0, 0, 0});
    p.saveJpeg(file);
}

void PaintArtistPortrait(const std::string &name, double hue, const std::filesystem::path &file)
{
    Picture p(212, 190);
    p.verticalGradient(FromHsv(hue, 0.4, 0.9), FromHsv(hue + 30, 0.7, 0.4));
    const Rgb figure = FromHsv(hue + 200, 0.3, 0.2);
    p.disc(106, 70, 34, figure, 0.85);   // head
    p.disc(106, 190, 80, figure, 0.85);  // shoulders
    p.rect(0, 0, 212, 30, {0, 0, 0}, 0.4);
    p.centredText("Artist of the week", 15, p.fittingScale("Artist of the week", 2), {255, 255, 255}, {0, 0, 0});
    p.rect(0, 150, 212, 40, {0, 0, 0}, 0.4);
    p.centredText(name, 170, p.fittingScale(name, 3), {255, 240, 200}, {0, 0, 0});
    p.saveJpeg(file);
}

} // namespace twserver
