/*
 * Builds the demo data from a fixed table of eight albums. plan turns the table into one record
 * per track with its length and service paths; makeFiles paints the covers and portrait and
 * encodes every track to MP3 on parallel workers; SeedDemoCatalogue first applies the demo
 * member's password, then, only while the "demo.seeded" setting is absent, makes the files and
 * writes catalogue rows, playlists and artist-of-the-week settings inside one store atomically
 * call. EnsureServicePictures separately paints the no-album picture when it is missing.
 */
#include "DemoCatalogue.h"
#include "../Schema.h"
#include "Artwork.h"
#include "Mp3File.h"
#include "ToneSynth.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <sodium.h>

namespace twserver {
namespace {

namespace fs = std::filesystem;

// One album's fixed data: hue sets the cover and portrait colours, style goes to ComposePiece, and
// titles are its tracks in order.
struct DemoAlbum {
    const char *artist;
    const char *album;
    const char *genre;
    const char *year;
    double hue;
    MusicStyle style;
    std::vector<const char *> titles;
};

// Eight artists, one album each, 30 tracks. Each artist keeps to one genre: the client caches
// album art per genre and artist.
const std::vector<DemoAlbum> &albums()
{
    // A function-local static, built once; its elements never move, so PlannedTrack may keep
    // pointers into it.
    static const std::vector<DemoAlbum> list = {
        {"Nova Harbor", "Tidal Lights", "Ambient", "2021", 200,
         {68, 50, false, Voice::Bell, Voice::Soft, false, false, 0.35},
         {"First Light", "Salt Air", "Lantern Drift", "Low Tide Glow"}},
        {"The Copper Kites", "Paper Engines", "Rock", "2019", 15,
         {132, 52, false, Voice::Square, Voice::Organ, true, false, 0.18},
         {"Wind Up", "Paper Engines", "Runway Lights", "Crosswind"}},
        {"Mira Solace", "Blue Hours", "Jazz", "2020", 230,
         {96, 53, true, Voice::Soft, Voice::Organ, true, true, 0.22},
         {"Blue Hour", "Rain on Bleecker", "Late Set", "Smoke Rings"}},
        {"Pulse Cartel", "Neon Grid", "Electronic", "2022", 290,
         {124, 45, true, Voice::Square, Voice::Soft, true, false, 0.2},
         {"Grid Runner", "Voltage", "Night Drive", "Afterglow"}},
        {"Fern & Hollow", "Old Roads", "Folk", "2018", 95,
         {104, 55, false, Voice::Pluck, Voice::Soft, false, false, 0.2},
         {"Old Roads", "Kettle Song", "Ferryman", "Blackthorn"}},
        {"Quartet Lumen", "Winter Sketches", "Classical", "2017", 180,
         {80, 48, true, Voice::Organ, Voice::Soft, false, false, 0.3},
         {"Prelude in Frost", "Sarabande", "Snowfield Waltz", "Nocturne"}},
        {"Dusty Switchback", "Long Mile", "Country", "2016", 35,
         {112, 55, false, Voice::Pluck, Voice::Organ, true, true, 0.15},
         {"Long Mile", "Porch Light", "Dust and Diesel"}},
        {"Lo Tide", "Rainy Tapes", "Lo-Fi", "2023", 260,
         {78, 57, true, Voice::Sine, Voice::Soft, true, true, 0.3},
         {"Window Seat", "Tape Hiss", "Sunday Study"}},
    };
    return list;
}

constexpr const char *AotwArtist = "Mira Solace";
constexpr const char *AotwPlaylist = "Blue Hours Live";

// Lowercases letters and digits and turns each run of other characters into one hyphen, with none
// at either end; e.g. "Fern & Hollow" becomes "fern-hollow".
std::string slug(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

std::string hms(int seconds)
{
    char text[16];
    // E.g. 17 seconds gives "00:00:17".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string coverPath(const DemoAlbum &a) { return "/images/cover-" + slug(a.artist) + "-" + slug(a.album) + ".jpg"; }

// The file behind one of the service's own "/images/..." or "/media/..." paths.
fs::path localFile(const ServiceContext &ctx, const std::string &servicePath)
{
    // Drops the leading slash: joining an absolute path with operator/ would replace dataDir
    // instead of going under it. servicePath must be non-empty.
    return ctx.config.dataDir / servicePath.substr(1);
}

struct PlannedTrack {
    TrackRecord record;
    // Points into the static table from albums(), so it stays valid.
    const DemoAlbum *album;
    int number;
    int seconds;
};

std::vector<PlannedTrack> plan()
{
    std::vector<PlannedTrack> out;
    int index = 0;
    for (const DemoAlbum &a : albums()) {
        int number = 0;
        for (const char *title : a.titles) {
            ++number;
            PlannedTrack p;
            p.album = &a;
            p.number = number;
            // index counts across all albums: 0 gives 10 s, 1 gives 17 s, 2 gives 12 s.
            p.seconds = 10 + (index * 7) % 11;  // 10 to 20 s
            p.record.artist = a.artist;
            p.record.title = title;
            p.record.album = a.album;
            p.record.genre = a.genre;
            p.record.length = hms(p.seconds);
            // E.g. "/media/nova-harbor-1-first-light.mp3"; the track number keeps same-titled
            // tracks of one artist apart.
            p.record.url = "/media/" + slug(a.artist) + "-" + std::to_string(number) + "-" + slug(title) + ".mp3";
            p.record.albumArt = coverPath(a);
            out.push_back(p);
            ++index;
        }
    }
    return out;
}

void makeFiles(ServiceContext &ctx, const std::vector<PlannedTrack> &tracks)
{
    fs::create_directories(ctx.mediaDir());
    fs::create_directories(ctx.imagesDir());
    int pattern = 0;
    for (const DemoAlbum &a : albums())
        PaintCover({a.artist, a.album, a.hue, pattern++}, localFile(ctx, coverPath(a)));
    // This file name matches the "aotw.picture" setting written in SeedDemoCatalogue.
    PaintArtistPortrait(AotwArtist, 230, ctx.imagesDir() / ("aotw-" + slug(AotwArtist) + ".jpg"));

    // Two workers share the encoding.
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::future<void>> jobs;
    for (unsigned w = 0; w < workers; ++w)
        jobs.push_back(std::async(std::launch::async, [&, w] {
            // Worker w takes every workers-th track starting at w; with four workers, worker 1
            // encodes tracks 1, 5, 9 and so on.
            for (size_t i = w; i < tracks.size(); i += workers) {
                const PlannedTrack &t = tracks[i];
                // The seed comes from the track's index, so each track gets its own piece; e.g.
                // i=2 gives 15855.
                const auto samples = ComposePiece(t.album->style, uint32_t(i * 7919 + 17), t.seconds);
                const Id3Fields tag{t.record.title, t.record.artist, t.record.album, t.record.genre, t.album->year,
                                    std::to_string(t.number)};
                WriteMp3(localFile(ctx, t.record.url), samples, DemoSampleRate, 64, tag);
            }
        }));
    // get waits for each worker and rethrows any exception it raised, so one failed file stops the
    // seeding.
    for (auto &job : jobs)
        job.get();
}

std::string randomSecret()
{
    // 24 random bytes become 48 hex characters plus the terminator.
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

Member ensureMember(ServiceContext &ctx, const std::string &name, const std::string &password)
{
    // An existing member is returned as it is: its password is not changed.
    if (auto m = ctx.members.find(name))
        return *m;
    const Outcome made = ctx.members.create(name, password, DemoMinPasswordLength);
    if (!made.ok)
        throw std::runtime_error("cannot create member " + name + ": " + made.message);
    // Read back after create to get the stored member with its id.
    return *ctx.members.find(name);
}

// picks are indices into the planned tracks; records are added in the order given.
void fillPlaylist(ServiceContext &ctx, const Member &member, const std::string &name,
                  const std::vector<PlannedTrack> &tracks, const std::vector<int> &picks)
{
    ctx.playlists.create(member, name);
    for (int i : picks)
        ctx.playlists.add(member, name, tracks[size_t(i)].record);
}

} // namespace

void EnsureServicePictures(ServiceContext &ctx)
{
    fs::create_directories(ctx.imagesDir());
    fs::create_directories(ctx.mediaDir());
    const fs::path noAlbum = localFile(ctx, NoAlbumPath);
    if (!fs::exists(noAlbum))
        PaintNoAlbum(noAlbum);
}

void SeedDemoCatalogue(ServiceContext &ctx, const DemoSettings &settings)
{
    // With a password: reset an existing member's or create the member. Without one: an existing
    // member keeps theirs, a missing one is an error.
    if (settings.memberPassword) {
        if (ctx.members.find(settings.memberName)) {
            const Outcome changed = ctx.members.setPassword(settings.memberName, *settings.memberPassword,
                                                             DemoMinPasswordLength);
            if (!changed.ok)
                throw std::runtime_error(changed.message);
        } else {
            ensureMember(ctx, settings.memberName, *settings.memberPassword);
        }
    } else if (!ctx.members.find(settings.memberName)) {
        throw std::runtime_error("the demo member " + settings.memberName + " needs a password on standard input");
    }
    // Checked after the password step so later calls still apply a new password.
    if (ctx.store.setting("demo.seeded"))
        return;

    std::cerr << "tunewren-server: making the demo catalogue in " << ctx.config.dataDir.string() << std::endl;
    const std::vector<PlannedTrack> tracks = plan();
    // Files are written before, and outside, the store transaction.
    makeFiles(ctx, tracks);

    const Member demo = *ctx.members.find(settings.memberName);
    // Reuses the account if it already exists; otherwise creates it with a random password nobody
    // is told.
    const Member artist = ensureMember(ctx, AotwArtist, randomSecret());  // an account nobody signs in to
    ctx.store.atomically([&] {
        for (const PlannedTrack &t : tracks)
            ctx.catalogue.add(t.record, t.record.artist == AotwArtist ? std::optional<int64_t>(artist.id) : std::nullopt);
        fillPlaylist(ctx, demo, "Morning Mix", tracks, {0, 4, 8, 16, 20, 5, 12, 27});
        fillPlaylist(ctx, demo, "Late Night", tracks, {9, 10, 14, 23, 28, 29, 3});
        // Collects indices 8 to 11, the tracks of the artist's album.
        std::vector<int> featured;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].record.artist == AotwArtist)
                featured.push_back(int(i));
        fillPlaylist(ctx, artist, AotwPlaylist, tracks, featured);
        ctx.store.setSetting("aotw.member", AotwArtist);
        ctx.store.setSetting("aotw.playlist", AotwPlaylist);
        ctx.store.setSetting("aotw.picture", "/images/aotw-" + slug(AotwArtist) + ".jpg");
        // Written in the same atomically call as the rows, so the next start skips all of this.
        ctx.store.setSetting("demo.seeded", "1");
    });
    std::cerr << "tunewren-server: demo catalogue ready: " << tracks.size() << " tracks" << std::endl;
}

} // namespace twserver
