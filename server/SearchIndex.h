#pragma once
// The catalogue's search index: a trigram full-text index of every track's artist, title, album
// and genre, kept in step with the tracks table by triggers, plus the catalogue's vocabulary (its
// space-separated words with how many tracks hold each) for search words too short for trigrams.
//
// The index only narrows: every candidate is checked against the words with the same LIKE as the
// plain scan, so both answer exactly the same.
#include "Database.h"
#include "Records.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace twserver {

// Bounds of the ways search takes.
struct SearchTuning {
    int64_t maxCandidates = 4000;     // a trigram of other than ASCII is counted up to 4 times this
    int64_t maxWalk = 20000;          // tracks read in order for short words alone, before the scan
    size_t maxVocabularyWords = 300;  // vocabulary words one short search word may name
};

class SearchIndex
{
public:
    // Creates the index's tables and triggers when missing. A database whose tracks predate the
    // index is left "building" until build() has run.
    static void create(Database &db);
    // Indexes the tracks that predate the index, in batches of their own transactions, so that an
    // interrupted build goes on where it stopped. progress(done, total) after each batch.
    static void build(Database &db, const std::function<void(int64_t, int64_t)> &progress = {},
                      int64_t batchTracks = 20000);
    static bool ready(Database &db);
    // The next upcomingTracks tracks added are left to build(), which indexes them in far less
    // time than one at a time (for adding many at once).
    static void deferIndexing(Database &db, int64_t upcomingTracks);

    // Counts the words and trigrams of a track added outside the insert triggers' reach (inside
    // its transaction).
    static void addWords(Database &db, const TrackRecord &track);

    // Characters (code points) of a UTF-8 word; trigrams need three.
    static size_t characters(std::string_view word);
    // True when the word can go through the index; false sends the search to the scan.
    static bool indexable(std::string_view word);
    // Tracks where every word appears in the artist, title, album or genre (ASCII letters in
    // either case), in the order artist, album, id: up to limit + 1 of them. Through the index
    // when it is ready, else by the scan; both answer the same.
    static std::vector<TrackRecord> search(Database &reader, const std::vector<std::string> &words, int limit,
                                           const SearchTuning &tuning);
    // The same, each track handed to the sink straight from the row it is read from. Returns how
    // many were.
    static size_t search(Database &reader, const std::vector<std::string> &words, int limit,
                         const SearchTuning &tuning, TrackSink &sink);
    // The same answer from a LIKE over every track.
    static std::vector<TrackRecord> scan(Database &reader, const std::vector<std::string> &words, int limit);
    static size_t scan(Database &reader, const std::vector<std::string> &words, int limit, TrackSink &sink);

    struct Vocabulary {
        std::vector<std::string> words;  // vocabulary words that hold the search word, when named
        bool named = false;              // false: more than maxWords of them
        int64_t tracks = 0;              // tracks that hold them, at most
    };
    // A walk over the vocabulary, not the catalogue.
    static Vocabulary wordsHolding(Database &reader, std::string_view word, size_t maxWords);

private:
    // How many tracks hold each word (lower case, space-separated) and each trigram of ASCII
    // characters (lower case), for the vocabulary and for choosing a word's rarest trigrams.
    struct Counts {
        std::map<std::string, int64_t> words;
        std::unordered_map<std::string, int64_t> trigrams;
    };
    static void count(const TrackRecord &track, Counts &counts);
    static void add(Database &db, const Counts &counts);
};

} // namespace twserver
