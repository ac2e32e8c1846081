/*
 * Builds the now-playing strings for the two chat programs, and packs one program's text into the
 * byte record it receives.
 */
#include "playback/NowPlayingTexts.h"

namespace tw {

QString MsnShowText(const QString &artist, const QString &title, const QString &genre, const QString &serviceRoot)
{
    return QStringLiteral("\\0Music\\01\\0{0} - {1}\\0 ") + title + QStringLiteral("\\0") + artist
           + QStringLiteral(" - brought to you by ") + serviceRoot + QStringLiteral("\\0") + genre
           + QStringLiteral("\\0WMContentID\\0");
}

QString MsnClearText() { return QStringLiteral("\\0Music\\00\\0{0}"); }

// Each UTF-16 code unit becomes two bytes, low byte first, and two zero bytes end the record. For
// example, "Ab" gives 41 00 62 00 00 00.
QByteArray MsnRecordBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append('\0').append('\0');
    return bytes;
}

QString MircCommandText(const QString &artist, const QString &title, const QString &serviceRoot)
{
    return QStringLiteral("/me np: ") + artist + QStringLiteral(" - ") + title
           + QStringLiteral("     - brought to you by tunewren(") + serviceRoot + QStringLiteral(")");
}

} // namespace tw
