/*
 * Finds a track's cover in a JPEG file named after its genre and artist, or reports the no-album
 * case, or downloads the cover into that file; a file that fails to decode is deleted, so the next
 * call fetches it again.
 */
#include "playback/AlbumArtCache.h"

#include "service/JpegDecoder.h"
#include "service/Settings.h"
#include "service/WebGet.h"

#include <QFile>

namespace tw {
namespace {

// A null image gives a default TrackArt, whose kind is Failed.
TrackArt decodeCacheFile(const QString &path)
{
    QImage picture = DecodeJpeg(path);
    if (picture.isNull()) {
        // Kept, it would hide this genre and artist's cover for good.
        QFile::remove(path);
        return {};
    }
    return {TrackArt::Picture, std::move(picture)};
}

} // namespace

QString ArtFileNamePart(const QString &text)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    // "AC/DC" becomes "AC_DC", so genre "Rock" gives the file "Rock_AC_DC.jpg".
    QString part = text;
    for (QChar &c : part)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = u'_';
    return part;
}

QString ArtCachePath(const QString &genre, const QString &artist)
{
    return ImagesFolder() + ArtFileNamePart(genre) + u'_' + ArtFileNamePart(artist) + QStringLiteral(".jpg");
}

bool IsNoAlbumArt(const QString &albumArt)
{
    return albumArt == u"noAlbum" || albumArt == PictureUrl(QStringLiteral("noalbum.jpg"));
}

TrackArt LoadTrackArt(const QString &genre, const QString &artist, const QString &albumArt, const StopFlag *cancel)
{
    const QString path = ArtCachePath(genre, artist);
    // The cache is checked first, so an existing file wins even when albumArt names no cover.
    if (QFile::exists(path))
        return decodeCacheFile(path);
    if (IsNoAlbumArt(albumArt))
        return {TrackArt::NoAlbum, {}};
    try {
        // A false return, a cancel included, also ends as Failed.
        if (!DownloadFile(albumArt, path, MaxPictureDownload, cancel))
            return {};
    } catch (const FileWriteError &) {
        QFile::remove(path);  // a part written before the failure is no picture
        return {};
    }
    return decodeCacheFile(path);
}

} // namespace tw
