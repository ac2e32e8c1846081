#pragma once
#include <QString>
#include <QStringList>

#include <array>

namespace tw {

// One track's two addresses.
struct T_track {
    QString AlbumArt;  // album-art picture; "noAlbum" or the service's no-album picture when there is none
    QString Url;       // the MP3 file: what the player streams and a download fetches
};

// A fixed table of track entries standing behind one track list. Rows refer to their entry by
// index, so an entry is never moved or reused until the table is emptied with its list.
class TrackTable
{
public:
    static constexpr int Size = 1025;

    // Empties every entry and sets the count to 0.
    void Empty();
    // Fills entry number Count() and returns its index; -1 when all entries are taken.
    int Add(const T_track &track);
    qint32 Count() const { return m_count; }
    // index 0..Size-1; entries at and past Count() are empty.
    const T_track &Entry(int index) const { return m_entries.at(size_t(index)); }

private:
    std::array<T_track, Size> m_entries;
    qint32 m_count = 0;
};

// The cells of a track row, in column order.
enum TrackColumn { ColArtist = 0, ColTitle = 1, ColLength = 2, ColAlbum = 3, ColGenre = 4, TrackColumns = 5 };

// A track as a reply carries it: the five cells of its row (as sent, untrimmed) and its entry.
struct ReplyTrack {
    QStringList cells;
    T_track track;
};

} // namespace tw
