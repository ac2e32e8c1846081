#pragma once
// The album-art cache: one JPEG per genre and artist in the Images folder, fetched once.
#include "service/RequestWait.h"

#include <QImage>
#include <QString>

namespace tw {

// A genre or an artist as part of a file name: every character a Windows file name cannot hold
// (\ / : * ? " < > | and control characters) becomes "_", so the file stays in the folder.
QString ArtFileNamePart(const QString &text);

// ImagesFolder + genre + "_" + artist + ".jpg".
QString ArtCachePath(const QString &genre, const QString &artist);

// "noAlbum", or the service's own no-album picture: a row without a cover.
bool IsNoAlbumArt(const QString &albumArt);

struct TrackArt {
    enum Kind { Failed, NoAlbum, Picture };
    Kind kind = Failed;
    QImage picture;  // Picture only
};

// The row's cover: from the cache file, or the no-album case, or fetched into the cache file.
// A file that does not decode as a JPEG picture is removed, so that a later start fetches it anew.
// Setting cancel ends a download (Failed, nothing cached).
TrackArt LoadTrackArt(const QString &genre, const QString &artist, const QString &albumArt,
                      const StopFlag *cancel = nullptr);

} // namespace tw
