#pragma once
// A seeded catalogue with text like a community's: artist, title, album and genre words drawn
// from Zipf-distributed vocabularies (a few words such as "the" and "love" in many tracks, most
// words in few), with accents, other scripts, punctuation and words of one or two letters. The
// same seed and size give the same catalogue, so benchmark figures can be reproduced.
#include "Database.h"
#include "Records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace twserver {

// Adds tracks to the catalogue in one transaction; progress(done, total) now and then.
void GenerateCatalogue(Database &db, int64_t tracks, uint64_t seed,
                       const std::function<void(int64_t, int64_t)> &progress = {});
// The same tracks, each handed to take with its number from 0 and its "added" time.
void GenerateTracks(int64_t tracks, uint64_t seed, const std::function<void(const TrackRecord &, int64_t, int64_t)> &take);

// Search queries for such a catalogue: rare and common words, parts of words, words of one and
// two letters, two and three words, other letter cases, accents and LIKE's wildcard characters.
std::vector<std::string> GenerateQueries(uint64_t seed, size_t count);

} // namespace twserver
