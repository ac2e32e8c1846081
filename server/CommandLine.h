#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace twserver {

struct CommandLine {
    std::string host = "127.0.0.1";
    int port = 8642;
    std::filesystem::path dataDir;
    std::string publicRoot;          // empty: http://HOST:PORT
    std::string clientVersion = "1.0.7";
    bool seedDemo = false;
    std::string demoMember = "demo";
    std::optional<std::string> addMember;
    std::optional<std::string> setPassword;
    unsigned connectionsPerAddress = 256;
    unsigned requestSeconds = 20;
    std::string trustedProxy;  // empty: no reverse proxy in front
    std::string database;      // postgresql://...; empty: the SQLite file in the data folder
    std::string readDatabase;  // a streaming replica of database for reads; empty: none
    unsigned searchCacheMegabytes = 128;  // --search-cache; 0: none (always none on PostgreSQL)
    int64_t generateTracks = 0;  // --generate-catalogue: add this many tracks and exit
    uint64_t seed = 1;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Throws std::invalid_argument with a message for the person at the terminal.
CommandLine ParseCommandLine(const std::vector<std::string> &args);
std::string UsageText();
std::filesystem::path DefaultDataDir();

} // namespace twserver
