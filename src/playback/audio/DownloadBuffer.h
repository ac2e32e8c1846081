#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tw::audio {

// The bytes of one remote file held in memory, as runs of bytes at their file offsets: a seek
// beyond the downloaded part starts a new run, and runs that grow into each other are joined.
// Storage grows in fixed blocks, so a long file never needs one large reallocation.
// Not synchronised: the owner locks.
class DownloadBuffer
{
public:
    // Stores bytes at a file offset. Bytes already held are kept as they are.
    void write(int64_t offset, const char *data, size_t size);
    // Copies up to size bytes from offset, as far as the run holding offset goes. 0 when offset is not held.
    size_t read(int64_t offset, char *out, size_t size) const;
    // End of the run holding offset; offset itself when it is not held.
    int64_t contiguousEnd(int64_t offset) const;
    bool holds(int64_t offset) const { return contiguousEnd(offset) > offset; }
    int64_t bytesHeld() const;
    size_t runCount() const { return m_runs.size(); }

private:
    static constexpr size_t BlockSize = 64 * 1024;
    struct Run {
        int64_t size = 0;
        std::vector<std::unique_ptr<char[]>> blocks;
        void append(const char *data, size_t n);
        size_t copyOut(int64_t from, char *out, size_t n) const;
    };
    // Run whose bytes hold offset or end exactly at it; end() when none.
    std::map<int64_t, Run>::iterator runReaching(int64_t offset);
    std::map<int64_t, Run>::const_iterator runHolding(int64_t offset) const;

    std::map<int64_t, Run> m_runs;  // by start offset; never overlapping
};

} // namespace tw::audio
