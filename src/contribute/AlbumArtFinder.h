#pragma once
// The album-art finder without its window: the cover-search query, the reading of its result
// page and the download of the picture.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace tw {

// CoverSearchRoot + "/covers/?adv=&artist=" + artist + "&album=" + album, both percent-encoded.
QString CoverQueryUrl(const QString &coverSearchRoot, const QString &artist, const QString &album);

// The picture address of the first result item of a cover-search page (possibly empty).
QByteArray CoverAddressInPage(const QByteArray &page);

using StopCheck = std::function<bool()>;

// Fetches the page and reads its picture address; nullopt when the page cannot be fetched.
std::optional<QString> GetAlbumArt(const QString &queryUrl, const StopCheck &stop = {});

// Downloads the picture and decodes it as a JPEG picture. nullopt when the address is empty or
// cannot be opened; a null image when what arrived is not a picture that decodes.
std::optional<QImage> FetchAlbumArt(const QString &address, const StopCheck &stop = {});

// What a search for album art comes to: the address for albumart and what came of its picture.
struct AlbumArtFound {
    QString address;
    std::optional<QImage> picture;  // as FetchAlbumArt gives it
};

// Find albumart without its window: the page's address, or `current` when the page cannot be
// fetched; with checkExtension an address that is no JPEG address is cleared; then its picture.
AlbumArtFound SearchAlbumArt(const QString &queryUrl, const QString &current, bool checkExtension,
                             const StopCheck &stop = {});

} // namespace tw
