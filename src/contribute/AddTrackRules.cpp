/*
 * Checks and shapes what the add-track window sends. It covers address tests on the last path
 * segment, a temporary file name built from network text, durations, the sorted genre list, and
 * the submit check, fields and reply reading. SubmitProblem decides whether to send, SubmitFields
 * builds the request, and SubmitRefusal reads the service's answer. The addtrack functions supply
 * the fixed texts these return.
 */
#include "contribute/AddTrackRules.h"
#include "playback/PlayerNotices.h"

#include <algorithm>

namespace tw {

QString LastUrlSegment(const QString &text)
{
    // lastIndexOf gives -1 when there is no slash, so mid(0) returns the whole text.
    return text.mid(text.lastIndexOf(u'/') + 1);
}

QString UrlExtension(const QString &address)
{
    const QString segment = LastUrlSegment(address);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    const QString extension = segment.mid(dot);
    // A backslash or colon after the last dot means it is not a file extension: "song.mp3:1" gives
    // an empty extension.
    if (extension.contains(u'\\') || extension.contains(u':'))
        return {};
    return extension;
}

bool IsMp3Address(const QString &address)
{
    const QString extension = UrlExtension(address);
    // Only the two exact spellings pass, so ".Mp3" is refused. The scheme may appear anywhere in
    // the text.
    return (extension == u".mp3" || extension == u".MP3")
           && (address.contains(u"http://") || address.contains(u"https://"));
}

bool IsJpegAddress(const QString &address)
{
    const QString extension = UrlExtension(address);
    return extension == u".jpg" || extension == u".JPG" || extension == u".jpeg" || extension == u".JPEG";
}

QString HeadFileName(const QString &address)
{
    // The segment comes from the network: no separator, no control character, never empty, and
    // short enough for the file system with the suffix.
    constexpr qsizetype MaxNameBytes = 200;
    QString name = LastUrlSegment(address);
    for (QChar &c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'/' || c == u'\\')
            c = u'_';
    // Whole UTF-16 units are chopped from the end until the UTF-8 form fits 200 bytes, so the name
    // with ".~temp" stays within 206 bytes.
    while (name.toUtf8().size() > MaxNameBytes)
        name.chop(1);
    // "." and ".." would name folders, and an address ending in "/" leaves nothing. Each of these
    // becomes "track.~temp".
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("track");
    return name + QStringLiteral(".~temp");
}

QString FormatDuration(qint32 seconds)
{
    // The player's clock has the same form; a negative count (never measured) shows as zero.
    return FormatClock(seconds);
}

bool GenreLessThan(const QString &a, const QString &b)
{
    // Hyphens are removed and case folded for the key, and ties fall back to plain comparison so
    // the order is total. "Hip-Hop" sorts as "hiphop", which puts it before "House".
    const auto key = [](QString text) { return text.remove(u'-').toCaseFolded(); };
    const int byKey = key(a).compare(key(b));
    return byKey != 0 ? byKey < 0 : a < b;
}

QStringList GenreNames()
{
    QStringList names{
        "Acapella", "Acid", "Acid Jazz", "Acid Punk", "Acoustic", "Alternative", "AlternRock", "Ambient",
        "Avantgarde", "Ballad", "Bass", "Bebob", "Big Band", "Bluegrass", "Blues", "Booty Bass", "Cabaret",
        "Celtic", "Chamber Music", "Chanson", "Chorus", "Christian Rap", "Classic Rock", "Classical", "Club",
        "Comedy", "Country", "Cult", "Dance", "Dance Hall", "Darkwave", "Death Meta", "Disco", "Dream",
        "Drum Solo", "Duet", "Easy Listening", "Electronic", "Ethnic", "Eurodance", "Euro-House",
        "Euro-Techno", "Fast Fusion", "Folk", "Folklore", "Folk-Rock", "Freestyle", "Funk", "Fusion", "Game",
        "Gangsta", "Gospel", "Gothic", "Gothic Rock", "Grunge", "Hard Rock", "Hip-Hop", "House", "Humour",
        "Industria", "Instrumenta", "Instrumental Pop", "Instrumental Rock", "Jazz", "Jazz+Funk", "Jungle",
        "Latin", "Lo-Fi", "Meditative", "Meta", "Musical", "National Folk", "Native American", "New Age",
        "New Wave", "Noise", "Oldies", "Opera", "Other", "Polka", "Pop", "Pop/Funk", "Pop-Folk", "Porn Groove",
        "Power Ballad", "Pranks", "Primus", "Progressive Rock", "Psychadelic", "Psychedelic Rock", "Punk",
        "Punk Rock", "R&B", "Rap", "Rave", "Reggae", "Retro", "Revival", "Rhythmic Soul", "Rock", "Rock & Roll",
        "Satire", "Showtunes", "Ska", "Slow Jam", "Slow Rock", "Sonata", "Soul", "Sound Clip", "Soundtrack",
        "Southern Rock", "Space", "Speech", "Swing", "Symphonic Rock", "Symphony", "TangoSamba", "Techno",
        "Techno-Industria", "Top 40", "Trailer", "Trance", "Tribal", "Trip-Hop", "Vocal",
    };
    // Sorting on every call makes the result follow GenreLessThan whatever order the literal has.
    std::sort(names.begin(), names.end(), GenreLessThan);
    return names;
}

QString SubmitProblem(const NewTrackEntry &entry)
{
    // An empty length is taken as the URL not having been reached. It is checked before anything
    // else, so this message wins even when other fields are also empty.
    if (entry.trackLength.isEmpty())
        return addtrack::NoConnectionText();
    // Album art is optional: only a non-empty address that is not a JPEG address is refused.
    if (!entry.albumArt.isEmpty() && !IsJpegAddress(entry.albumArt))
        return addtrack::BadAlbumArtText();
    if (entry.artist.isEmpty() || entry.title.isEmpty() || entry.album.isEmpty() || entry.genre.isEmpty()
        || entry.url.isEmpty())
        return addtrack::MissingInfoText();
    return {};
}

FormFields SubmitFields(const NewTrackEntry &entry, const QString &author)
{
    return {{"artist", entry.artist},   {"title", entry.title}, {"album", entry.album},
            {"genre", entry.genre},     {"time", entry.trackLength}, {"URL", entry.url},
            {"albumart", entry.albumArt}, {"author", author}};
}

QString SubmitRefusal(const PostClient::Reply &reply)
{
    // A reason goes into a box: its first line, and not all of it when it is long.
    constexpr qsizetype MaxReason = 300;
    const auto firstLine = [](const QByteArray &body) {
        // Only the first 1200 bytes are split, four for each of the 300 characters kept, so a huge
        // body is never split whole.
        const QStringList lines = SplitReplyLines(body.left(4 * MaxReason));
        for (const QString &line : lines)
            if (!line.trimmed().isEmpty())
                return line.trimmed().left(MaxReason);
        return QString();
    };
    QString reason;
    if (reply.ok) {
        // The first 64 bytes are enough to test the first line, which must equal "Track added"
        // exactly; "Track added." counts as a refusal.
        const QStringList lines = SplitReplyLines(reply.body.left(64));
        if (!lines.isEmpty() && lines.first() == addtrack::TrackAddedLine)
            return {};
        reason = firstLine(reply.body);
        if (reason.isEmpty())
            reason = addtrack::NoAnswerText();
    } else {
        // For a failed request, the error body's first non-blank line is used, else the client's
        // error text. Both are capped at 300 characters.
        reason = firstLine(reply.errorBody);
        if (reason.isEmpty())
            reason = reply.errorText.left(MaxReason);
    }
    return addtrack::NotAddedText() + QStringLiteral("\r\n") + reason;
}

namespace addtrack {

QString NotAddedText() { return QStringLiteral("The track was not added to the catalogue:"); }

QString NoAnswerText() { return QStringLiteral("The service gave no answer."); }

QString NotMp3Text() { return QStringLiteral("This is not a valid MP3 URL, Please try a diffrent URL"); }

QString MissingTagText()
{
    return QStringLiteral("The given URL is missing ID3V2 Information such as artist,title etc\r\n"
                          "Please fill in tags manually..\r\n");
}

QString AboutAddingTitle() { return QStringLiteral("About adding a new track"); }

QString AboutAddingText()
{
    return QStringLiteral("Tunewren will now try to automaticly get all the neccassry info \r\n"
                          "This method is preferable but the information we retrieve isn\u00B4t always correct or "
                          "available \r\n"
                          "So Before you submit the track, please check so everything is correct.");
}

QString NoConnectionText()
{
    return QStringLiteral("Tunewren wasn\u00B4t able to connect to URL\r\nPlease make sure that the URL is working");
}

QString BadAlbumArtText()
{
    return QStringLiteral("This is not a valid alubmart\r\n"
                          "Please make sure that the image is in jpg format(usually ends with .jpg or .jpeg)");
}

QString MissingInfoText()
{
    return QStringLiteral("Could not add new track, some or all info is missing.\r\n"
                          "Please make sure everything has been filled, except for albumart which is optional");
}

} // namespace addtrack
} // namespace tw
