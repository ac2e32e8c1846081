// What gzip-coding search replies costs at each zlib level against what it saves: the replies
// to the 400 generated queries bench_server asks, written as the service writes them, compressed
// at levels 1 to 9 and inflated again, CPU time of one thread per reply.
// Run: build/bench/bench_reply_gzip DATA_FOLDER [rounds]
#include "Catalogue.h"
#include "CatalogueGenerator.h"
#include "Database.h"
#include "Gzip.h"
#include "Replies.h"
#include "ThreadCpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace twserver;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [rounds]\n", argv[0]);
        return 2;
    }
    // A missing, zero or non-numeric round count is raised to 1 by the max, since atoi gives 0 for
    // those; with no argument there are 3 rounds.
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    Database db(std::string(argv[1]) + "/tunewren.db");
    Catalogue catalogue(db);
    constexpr int Limit = 500;
    std::vector<std::string> replies;
    size_t plainBytes = 0, fullPages = 0;
    for (const std::string &q : GenerateQueries(2026, 400)) {
        SearchReplyWriter page("http://127.0.0.1:1", Limit);
        catalogue.searchInto(q, Limit, page);
        replies.push_back(page.reply("Found more than 500 tracks for \"" + q + "\", showing the first 500"));
        plainBytes += replies.back().size();
        // The comparison gives 1 or 0, so this counts the replies whose page reached the 500-track
        // limit.
        fullPages += page.count() >= Limit;
    }
    std::printf("%zu replies, %.1f KB on average, %zu of them full pages (%d rounds)\n", replies.size(),
                double(plainBytes) / double(replies.size()) / 1000, fullPages, rounds);
    std::printf("level  compress ms/reply  compress MB/s  inflate ms/reply  ratio  KB/reply\n");
    for (int level = 1; level <= 9; ++level) {
        double compressMs = 0, inflateMs = 0;
        size_t packedBytes = 0;
        // Each reply is compressed once per round, and packedBytes adds up over every round, so
        // the ratio below scales plainBytes by rounds as well.
        for (int round = 0; round < rounds; ++round)
            for (const std::string &reply : replies) {
                double start = ThreadCpuMs();
                const std::string packed = GzipCompressed(reply, level);
                compressMs += ThreadCpuMs() - start;
                start = ThreadCpuMs();
                const auto back = GzipInflated(packed, reply.size());
                inflateMs += ThreadCpuMs() - start;
                // Each level's output is checked byte for byte against the reply it came from. A
                // failed or different inflate ends the run with status 1 and prints no figures for
                // that level.
                if (!back || *back != reply) {
                    std::fprintf(stderr, "level %d: the reply does not come back\n", level);
                    return 1;
                }
                packedBytes += packed.size();
            }
        // Every timing is per reply: 400 replies over 3 rounds give 1200 compressions to divide
        // by.
        const double count = double(replies.size()) * rounds;
        // Bytes per millisecond divided by 1e3 gives MB/s. For example, 12e6 bytes packed in 60 ms
        // gives 12e6 / 1e3 / 60 = 200 MB/s.
        std::printf("%5d  %17.3f  %13.0f  %16.3f  %5.2f  %8.1f\n", level, compressMs / count,
                    double(plainBytes) * rounds / 1e3 / compressMs, inflateMs / count,
                    double(plainBytes) * rounds / double(packedBytes), double(packedBytes) / count / 1000);
    }
    return 0;
}
