// What one search costs in CPU time of one thread, straight against the catalogue class (no HTTP):
// the same 400 generated queries bench_server sends, grouped by kind, with the dearest queries,
// after one pass that brings the database's pages into memory.
// Run: build/bench/bench_search_cost DATA_FOLDER [rounds [query]]
// The folder holds a catalogue made by tunewren-server --generate-catalogue N --data DATA_FOLDER.
#include "Catalogue.h"
#include "CatalogueGenerator.h"
#include "Database.h"
#include "Replies.h"
#include "ThreadCpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace twserver;

namespace {

// The kinds GenerateQueries cycles through, in its order.
const char *const Kinds[] = {"rare word",  "common word",    "part of a word",   "one or two letters",
                             "two words",  "three words",    "word and genre",   "odd word",
                             "two short",  "wildcards/case"};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    Database db(std::string(argv[1]) + "/tunewren.db");
    Catalogue catalogue(db);
    // A query of its own, for looking at one: build/bench/bench_search_cost DATA rounds "query".
    const std::vector<std::string> queries = argc > 3 ? std::vector<std::string>{argv[3]} : GenerateQueries(2026, 400);
    constexpr int Limit = 500;
    const std::string root = "http://127.0.0.1:1";

    // One pass first, so that the figures are of a service that has run a while (the database's
    // pages in memory), not of its first minute.
    for (const std::string &q : queries)
        catalogue.search(q, Limit);
    std::map<size_t, std::vector<double>> byKind;
    std::vector<std::pair<double, std::string>> each;
    double total = 0, replyBytes = 0;
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < queries.size(); ++i) {
            const double start = ThreadCpuMs();
            // As the service answers: the reply written while the tracks are read.
            SearchReplyWriter page(root, Limit);
            const size_t tracks = catalogue.searchInto(queries[i], Limit, page);
            const std::string reply = page.reply("Found");
            const double took = ThreadCpuMs() - start;
            replyBytes += double(reply.size());
            total += took;
            byKind[queries.size() == 1 ? 0 : i % 10].push_back(took);
            if (round == 0)
                each.emplace_back(took, queries[i] + " (" + std::to_string(tracks) + " tracks)");
        }
    const double count = double(queries.size()) * rounds;
    std::printf("%zu queries x %d rounds: %.3f ms of CPU per search on average (reply %.0f bytes on average)\n",
                queries.size(), rounds, total / count, replyBytes / count);
    for (const auto &[kind, ms] : byKind) {
        double sum = 0;
        for (double m : ms)
            sum += m;
        std::printf("  %-20s %7.3f ms  worst %7.3f ms\n", Kinds[kind], sum / double(ms.size()),
                    *std::max_element(ms.begin(), ms.end()));
    }
    std::sort(each.rbegin(), each.rend());
    std::printf("dearest:\n");
    for (size_t i = 0; i < std::min<size_t>(8, each.size()); ++i)
        std::printf("  %8.3f ms  %s\n", each[i].first, each[i].second.c_str());
    return 0;
}
