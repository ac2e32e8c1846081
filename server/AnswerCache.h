#pragma once
// Replies to frequent requests kept in memory, bounded in bytes, least recently used out first.
// A reply is kept with the catalogue generation it was made from and is only handed out while
// the generation is still the same, so a change to the catalogue makes every older reply miss.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace twserver {

class AnswerCache
{
public:
    // maxBytes 0 keeps nothing. Shards, each with its own lock and its part of the bound, keep
    // worker threads from waiting for each other.
    explicit AnswerCache(size_t maxBytes, size_t shards = 16);

    bool enabled() const { return m_maxBytes > 0; }
    // The reply kept for key at this generation; null when there is none.
    std::shared_ptr<const std::string> find(const std::string &key, uint64_t generation);
    void keep(const std::string &key, uint64_t generation, std::string reply);
    void keep(const std::string &key, uint64_t generation, std::shared_ptr<const std::string> reply);
    // Bytes held now: keys, replies and a fixed cost per entry.
    size_t bytes() const;

    // What one entry costs beside its key and reply (list and map nodes, counts).
    static constexpr size_t EntryOverhead = 128;

private:
    struct Entry {
        std::string key;
        uint64_t generation;
        std::shared_ptr<const std::string> reply;
        size_t cost;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> entries;  // most recently used first
        std::unordered_map<std::string_view, std::list<Entry>::iterator> byKey;
        size_t bytes = 0;
    };
    Shard &shardOf(const std::string &key);
    static void drop(Shard &shard, std::list<Entry>::iterator it);

    size_t m_maxBytes;
    size_t m_shardBytes;
    std::vector<Shard> m_shards;
};

} // namespace twserver
