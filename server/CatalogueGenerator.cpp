/*
 * Produces a repeatable synthetic catalogue and query mix for measurement. Every draw comes from
 * splitmix64 streams seeded from the caller's seed and taken in a fixed order, so the same seed
 * always gives the same tracks and queries. Words come from an 8000-entry vocabulary drawn by Zipf
 * rank, which makes a few words very common. GenerateTracks hands each track to a callback;
 * GenerateCatalogue inserts the tracks in one transaction, then builds the search index and
 * rewrites the file; GenerateQueries cycles through ten kinds of query.
 */
#include "CatalogueGenerator.h"
#include "Records.h"
#include "SearchIndex.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace twserver {

namespace {

// splitmix64: the same numbers on every machine and library, unlike <random>'s distributions.
class Random
{
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits exactly fill a double's mantissa, which gives a value in [0, 1).
    double unit() { return double(next() >> 11) / double(1ull << 53); }
    // Modulo, so the result lies in [0, n).
    size_t below(size_t n) { return size_t(next() % n); }

private:
    uint64_t m_state;
};

// Rank r (from 0) drawn with weight 1 / (r + 1)^s.
class Zipf
{
public:
    Zipf(size_t n, double s)
    {
        m_cumulative.reserve(n);
        double sum = 0;
        // Running sums of the weights: n = 3 and s = 1 give 1, 1.5 and about 1.833.
        for (size_t r = 0; r < n; ++r)
            m_cumulative.push_back(sum += 1.0 / std::pow(double(r + 1), s));
    }
    size_t draw(Random &random) const
    {
        const double u = random.unit() * m_cumulative.back();
        // u stays below the total, so the first sum greater than u is always a valid rank; with
        // the sums above, u = 1.2 picks rank 1.
        return size_t(std::upper_bound(m_cumulative.begin(), m_cumulative.end(), u) - m_cumulative.begin());
    }

private:
    std::vector<double> m_cumulative;
};

const std::vector<std::string> CommonWords = {
    "love", "the", "you", "night", "heart", "me", "my", "of", "a", "in", "to", "baby", "dance", "time",
    "world", "girl", "life", "rain", "fire", "dream", "la", "de", "i", "on", "go", "oh", "yeah", "blue",
    "home", "light", "day", "song", "away", "summer", "city", "river", "moon", "star", "road", "down"};
// Accents, other scripts, punctuation, LIKE's wildcards and short words, in the middle ranks.
const std::vector<std::string> OddWords = {
    "café", "CAFÉ", "señor", "über", "Über", "naïve", "corazón", "mañana", "déjà", "vu", "été", "ÉTÉ",
    "straße", "ærø", "Ølfen", "é", "ñu", "日本", "東京", "夜", "100%", "a_b", "50/50", "rock'n'roll",
    "AC/DC", "(live)", "-", "&", "U2", "x", "mr.", "\"quoted\"", "back\\slash", "#1", "o'brien"};
const std::vector<std::string> Syllables = {
    "ka", "lo", "mi", "ra", "ten", "vor", "sel", "an", "dri", "os", "qu", "bel", "nor", "ith", "zu",
    "pe", "gra", "fin", "mo", "ley", "tra", "shi", "var", "ul", "em", "bo", "cre", "dal", "ix", "ro"};
const std::vector<std::string> Genres = {
    "Rock", "Pop", "Jazz", "Hip-Hop", "Electronic", "Folk", "Lo-Fi", "R&B", "Metal", "Soul", "Ambient",
    "Classical", "Country", "Reggae", "Blues", "Punk", "Indie", "Techno", "House", "Funk", "K-Pop",
    "J-Pop", "Chanson", "Música Popular", "Schlager", "Trance", "Dubstep", "Ska", "Gospel", "Latin",
    "Bossa Nova", "Grunge", "Disco", "Opera", "Drum & Bass", "Synthwave", "Trip-Hop", "Emo",
    "Post-Rock", "Afrobeat"};

// Common words first, then made-up words with the odd ones among them.
std::vector<std::string> vocabulary(Random &random, size_t size)
{
    std::vector<std::string> words = CommonWords;
    size_t odd = 0;
    while (words.size() < size) {
        // Odd words go in at sizes 97, 194 and so on until OddWords runs out; every other slot
        // gets two or three random syllables.
        if (words.size() % 97 == 0 && odd < OddWords.size()) {
            words.push_back(OddWords[odd++]);
            continue;
        }
        std::string w;
        for (size_t k = 2 + random.below(2); k > 0; --k)
            w += Syllables[random.below(Syllables.size())];
        words.push_back(w);
    }
    return words;
}

std::string styled(std::string word, Random &random)
{
    const double u = random.unit();
    // For a word starting with a lowercase ASCII letter, 60% of draws capitalise that letter;
    // otherwise 5% of draws uppercase every ASCII letter. Non-ASCII letters are never changed.
    if (u < 0.6 && !word.empty() && word[0] >= 'a' && word[0] <= 'z')
        word[0] = char(word[0] - 'a' + 'A');
    else if (u > 0.95)
        for (char &c : word)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
    return word;
}

struct Vocabularies {
    // random is declared before words and zipf, so it is built first and vocabulary can draw from
    // it, and zipf sees the finished word count.
    explicit Vocabularies(uint64_t seed) : random(seed), words(vocabulary(random, 8000)), zipf(words.size(), 1.0)
    {
    }
    std::string phrase(size_t fewest, size_t most)
    {
        std::string out;
        // Between fewest and most words inclusive, each picked by Zipf rank.
        for (size_t k = fewest + random.below(most - fewest + 1); k > 0; --k)
            out += (out.empty() ? "" : " ") + styled(words[zipf.draw(random)], random);
        return out;
    }
    Random random;
    std::vector<std::string> words;
    Zipf zipf;
};

} // namespace

void GenerateTracks(int64_t tracks, uint64_t seed, const std::function<void(const TrackRecord &, int64_t, int64_t)> &take)
{
    Vocabularies v(seed);
    // Artists and albums are themselves Zipf-distributed: a few have many tracks.
    std::vector<std::string> artists(size_t(std::max<int64_t>(50, tracks / 25)));
    // There are at least 50 artists, otherwise one per 25 tracks: 100,000 tracks give 4,000
    // artists.
    for (std::string &a : artists)
        a = v.phrase(1, 3);
    const Zipf artistZipf(artists.size(), 0.9);
    const Zipf genreZipf(Genres.size(), 1.1);

    for (int64_t n = 0; n < tracks; ++n) {
        TrackRecord t;
        const size_t artist = artistZipf.draw(v.random);
        t.artist = artists[artist];
        t.title = v.phrase(1, 4);
        // An artist's albums: a few names of their own, drawn again for each track.
        Random albumRandom(seed ^ (uint64_t(artist) * 0x9E3779B97F4A7C15ull) ^ v.random.below(4));
        // The album stream is seeded from the seed, the artist's index and one of four values from
        // the main stream, so each artist has at most four album names.
        t.album = styled(v.words[v.zipf.draw(albumRandom)], albumRandom) + " "
                  + styled(v.words[v.zipf.draw(albumRandom)], albumRandom);
        t.genre = Genres[genreZipf.draw(v.random)];
        // Lengths run from 90 to 489 seconds; 125 seconds becomes "00:02:05".
        const int seconds = 90 + int(v.random.below(400));
        char length[16];
        std::snprintf(length, sizeof length, "00:%02d:%02d", seconds / 60, seconds % 60);
        t.length = length;
        // The track number keeps every URL distinct.
        t.url = "http://music.example/generated/" + std::to_string(n) + ".mp3";
        t.albumArt = NoAlbumPath;
        // The added value rises by one per track, so newest() lists later tracks first.
        take(t, n, int64_t(1700000000) + n);
    }
}

void GenerateCatalogue(Database &db, int64_t tracks, uint64_t seed, const std::function<void(int64_t, int64_t)> &progress)
{
    // The lock is held through the inserts, the index build and the VACUUM.
    auto lock = db.lock();
    // Indexed at the end in one pass, far sooner than track by track.
    SearchIndex::deferIndexing(db, tracks);
    Transaction tx(db);
    Statement st(db, "INSERT INTO tracks(artist, title, length, album, genre, url, albumart, author_id, added) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8)");
    GenerateTracks(tracks, seed, [&](const TrackRecord &t, int64_t n, int64_t added) {
        st.bind(1, t.artist).bind(2, t.title).bind(3, t.length).bind(4, t.album).bind(5, t.genre);
        st.bind(6, t.url).bind(7, t.albumArt).bind(8, added).run();
        // One prepared statement serves every row; reset readies it for the next row's binds.
        st.reset();
        // Progress is reported every 50,000 rows and once at the end.
        if (progress && (n + 1) % 50000 == 0)
            progress(n + 1, tracks);
    });
    tx.commit();
    if (progress)
        progress(tracks, tracks);
    SearchIndex::build(db);
    // The index's last merge leaves the pages of its parts free inside the file: a generated
    // catalogue is made to be measured, so it is written again without them.
    db.exec("VACUUM");
}

std::vector<std::string> GenerateQueries(uint64_t seed, size_t count)
{
    Vocabularies v(seed);
    Random &r = v.random;
    const auto word = [&] { return v.words[v.zipf.draw(r)]; };
    // Uniform over the upper half of the vocabulary, which Zipf rarely reaches.
    const auto rare = [&] { return v.words[v.words.size() / 2 + r.below(v.words.size() / 2)]; };
    const auto part = [&](const std::string &w, size_t length) {
        // A run of whole characters from inside the word.
        std::vector<size_t> starts;
        // Collects the indices of bytes that begin a UTF-8 character, skipping continuation bytes,
        // so a cut never splits a character: in "café", length 2 starting at 2 gives "fé".
        for (size_t i = 0; i < w.size(); ++i)
            if ((static_cast<unsigned char>(w[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        if (starts.size() <= length)
            return w;
        const size_t from = r.below(starts.size() - length + 1);
        const size_t to = from + length < starts.size() ? starts[from + length] : w.size();
        return w.substr(starts[from], to - starts[from]);
    };
    std::vector<std::string> out;
    while (out.size() < count) {
        // The kind of query depends only on its position modulo ten, which fixes the mix.
        switch (out.size() % 10) {
        case 0: out.push_back(rare()); break;
        // One of the first twelve common words.
        case 1: out.push_back(CommonWords[r.below(12)]); break;
        case 2: out.push_back(part(word(), 3 + r.below(3))); break;
        case 3: out.push_back(part(word(), 1 + r.below(2))); break;
        case 4: out.push_back(word() + " " + word()); break;
        case 5: out.push_back(word() + " " + part(word(), 2) + " " + rare()); break;
        case 6: out.push_back(styled(word(), r) + " " + Genres[r.below(Genres.size())]); break;
        case 7: out.push_back(OddWords[r.below(OddWords.size())]); break;
        case 8: out.push_back(part(rare(), 2) + " " + part(word(), 1)); break;
        // Fixed edge cases: bare LIKE wildcards, a backslash, a word the syllables cannot make,
        // accents and letter case.
        default: out.push_back(std::vector<std::string>{"%", "_", "\\", "zzqx", "a%b", "é", "É", "LOVE", "the love"}[r.below(9)]);
        }
    }
    return out;
}

} // namespace twserver
