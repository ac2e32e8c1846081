#pragma once
// The pictures the service paints itself: album covers, the no-album picture and the artist of
// the week's portrait.
#include <filesystem>
#include <string>

namespace twserver {

struct CoverDesign {
    std::string artist;
    std::string album;
    double hue = 200;   // degrees
    int pattern = 0;    // which of the background motifs
};

void PaintCover(const CoverDesign &design, const std::filesystem::path &file);
void PaintNoAlbum(const std::filesystem::path &file);
void PaintArtistPortrait(const std::string &name, double hue, const std::filesystem::path &file);

} // namespace twserver
