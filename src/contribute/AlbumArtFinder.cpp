/*
 * Finds album art by querying a cover-search site, cutting the first result's picture address out
 * of the page between fixed markers, then downloading and decoding that picture. SearchAlbumArt
 * chains GetAlbumArt and FetchAlbumArt, falling back to the caller's current address when the page
 * cannot be fetched. Both downloads are size-bounded and are passed the stop check.
 */
#include "contribute/AlbumArtFinder.h"
#include "contribute/AddTrackRules.h"

#include "service/FormBody.h"
#include "service/JpegDecoder.h"
#include "service/WebGet.h"

namespace tw {
namespace {

// Bounds of what the cover site may send: a result page and one picture.
constexpr qint64 MaxPageBytes = 2 * 1024 * 1024;
constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;

// Positions count from 1 and 0 means "not found"; a start below 1 counts as 1, one beyond the
// end gives an empty part, and a count of 0 or less gives nothing.
qsizetype position(const QByteArray &text, const char *what) { return text.indexOf(what) + 1; }

QByteArray part(const QByteArray &text, qsizetype start, qsizetype count)
{
    start = std::max<qsizetype>(start, 1);
    if (count <= 0 || start > text.size())
        return {};
    return text.mid(start - 1, count);
}

} // namespace

QString CoverQueryUrl(const QString &coverSearchRoot, const QString &artist, const QString &album)
{
    return coverSearchRoot + QStringLiteral("/covers/?adv=&artist=") + QString::fromLatin1(EncodeFormValue(artist))
        + QStringLiteral("&album=") + QString::fromLatin1(EncodeFormValue(album));
}

QByteArray CoverAddressInPage(const QByteArray &page)
{
    const qsizetype e = position(page, "<!-- RESULT ITEM END -->");
    const qsizetype s = position(page, "<!-- RESULT ITEM START -->");
    // A missing end marker gives position 0 and so a count of 0, which makes the item and the
    // address empty.
    const QByteArray item = part(page, s + 27, e);
    const qsizetype j = position(item, ".jpg");
    const qsizetype i = position(item, "<img src=\"");
    // i+10 is the first byte after the ten characters of `<img src="`. When ".jpg" is absent or
    // too near, the count is zero or less and the address is empty.
    QByteArray address = part(item, i + 10, j - 27);
    // Cutting at the first space or quote leaves only the attribute value.
    if (const qsizetype space = address.indexOf(' '); space >= 0)
        address.truncate(space);
    if (const qsizetype quote = address.indexOf('"'); quote >= 0)
        address.truncate(quote);
    return address;
}

std::optional<QString> GetAlbumArt(const QString &queryUrl, const StopCheck &stop)
{
    const std::optional<QByteArray> page = FetchText(queryUrl, BoundedGet{MaxPageBytes, stop});
    if (!page)
        return std::nullopt;
    return QString::fromUtf8(CoverAddressInPage(*page));
}

std::optional<QImage> FetchAlbumArt(const QString &address, const StopCheck &stop)
{
    if (address.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = FetchBody(address, BoundedGet{MaxPictureBytes, stop});
    if (!bytes)
        return std::nullopt;
    return DecodeJpegBytes(*bytes);
}

AlbumArtFound SearchAlbumArt(const QString &queryUrl, const QString &current, bool checkExtension,
                             const StopCheck &stop)
{
    // The current address is kept only when the page fetch fails. An empty address read from a
    // fetched page replaces it.
    AlbumArtFound found{GetAlbumArt(queryUrl, stop).value_or(current), std::nullopt};
    // A cleared address makes FetchAlbumArt return nullopt without downloading.
    if (checkExtension && !IsJpegAddress(found.address))
        found.address.clear();
    found.picture = FetchAlbumArt(found.address, stop);
    return found;
}

} // namespace tw
