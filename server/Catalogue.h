#pragma once
#include "Database.h"
#include "Records.h"
#include "SearchIndex.h"
#include "Store.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

namespace twserver {

// A track from a row whose columns are id, artist, title, length, album, genre, url, albumart
// and, withAuthor, the name of the member who added it.
TrackRecord ReadTrackColumns(const Statement &st, bool withAuthor);

// The shared catalogue of tracks in SQLite.
class Catalogue : public CatalogueStore
{
public:
    explicit Catalogue(Database &db, SearchTuning tuning = {}) : m_db(db), m_tuning(tuning) {}

    int64_t add(const TrackRecord &track, std::optional<int64_t> authorId) override;

    // Each word is a full-text lookup, or a LIKE over the catalogue where the index cannot
    // serve, so a search has few, short words.
    static constexpr size_t MaxSearchWords = 12;
    static constexpr size_t MaxSearchWordLength = 64;
    // Why a query cannot be searched for; empty when it can.
    static std::string searchProblem(std::string_view query);

    // Tracks where every word of the query appears in the artist, title, album or genre
    // (letter case ignored for ASCII). Up to limit + 1 rows, so a caller can tell there were more.
    std::vector<TrackRecord> search(std::string_view query, int limit) override;
    size_t searchInto(std::string_view query, int limit, TrackSink &sink) override;
    // The same answer from a LIKE over every track, without the index.
    std::vector<TrackRecord> scanSearch(std::string_view query, int limit);
    std::vector<TrackRecord> newest(int limit) override;
    std::optional<TrackRecord> byId(int64_t id) override;
    std::optional<int64_t> idOfUrl(std::string_view url) override;
    int64_t count() override;
    std::vector<Cover> covers(std::string_view artist, std::string_view album, int limit) override;
    // This process owns the file, so every change goes through changed().
    std::optional<uint64_t> generation() override { return m_generation.load(std::memory_order_acquire); }
    // After a change to the tracks is committed: answers read before it are old.
    void changed() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

private:
    Database &m_db;
    SearchTuning m_tuning;
    std::atomic<uint64_t> m_generation{0};
};

} // namespace twserver
