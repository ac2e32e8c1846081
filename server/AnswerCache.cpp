/*
 * Each key lives in one shard chosen by its hash; a shard keeps its entries in a list with the
 * most recently used first, plus a map from key to list node, and both change only under the
 * shard's mutex. find moves a hit to the front, and keep evicts from the back until the new entry
 * fits the shard's share of the bound. The map's keys are views into the strings held in the list
 * nodes, which stay valid because list nodes never move.
 */
#include "AnswerCache.h"

#include <functional>

namespace twserver {

AnswerCache::AnswerCache(size_t maxBytes, size_t shards)
    : m_maxBytes(maxBytes), m_shardBytes(maxBytes / (shards ? shards : 1)), m_shards(shards ? shards : 1)
{
}

AnswerCache::Shard &AnswerCache::shardOf(const std::string &key)
{
    return m_shards[std::hash<std::string>{}(key) % m_shards.size()];
}

void AnswerCache::drop(Shard &shard, std::list<Entry>::iterator it)
{
    shard.bytes -= it->cost;
    // The map key views the entry's own string, so it must be erased before the list node that
    // owns that string.
    shard.byKey.erase(std::string_view(it->key));
    shard.entries.erase(it);
}

std::shared_ptr<const std::string> AnswerCache::find(const std::string &key, uint64_t generation)
{
    if (!enabled())
        return nullptr;
    Shard &shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.byKey.find(std::string_view(key));
    if (found == shard.byKey.end())
        return nullptr;
    const auto it = found->second;
    // Any other generation, older or newer, misses and frees the entry.
    if (it->generation != generation) {
        drop(shard, it);  // made before the catalogue changed
        return nullptr;
    }
    // Splicing relinks the node to the front without copying it, so the iterator stored in the map
    // stays valid.
    shard.entries.splice(shard.entries.begin(), shard.entries, it);
    return it->reply;
}

void AnswerCache::keep(const std::string &key, uint64_t generation, std::string reply)
{
    if (enabled())
        keep(key, generation, std::make_shared<const std::string>(std::move(reply)));
}

void AnswerCache::keep(const std::string &key, uint64_t generation, std::shared_ptr<const std::string> shared)
{
    // Example: a 20-byte key and a 1,000-byte reply cost 1,148 bytes; anything costing more than
    // one shard's share is never kept.
    const size_t cost = key.size() + shared->size() + EntryOverhead;
    if (!enabled() || cost > m_shardBytes)
        return;
    Shard &shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    if (const auto found = shard.byKey.find(std::string_view(key)); found != shard.byKey.end()) {
        if (found->second->generation > generation)
            return;  // a newer reply came first
        drop(shard, found->second);
    }
    while (!shard.entries.empty() && shard.bytes + cost > m_shardBytes)
        drop(shard, std::prev(shard.entries.end()));
    shard.entries.push_front({key, generation, std::move(shared), cost});
    // The view is taken from the string now inside the list node, not from the caller's key.
    shard.byKey.emplace(std::string_view(shard.entries.front().key), shard.entries.begin());
    shard.bytes += cost;
}

size_t AnswerCache::bytes() const
{
    size_t total = 0;
    for (const Shard &shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        total += shard.bytes;
    }
    return total;
}

} // namespace twserver
