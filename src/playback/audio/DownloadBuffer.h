#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tw::audio {

// How much of one stream may be kept: a window in memory and beyond it an unlinked temporary
// file. Together they bound what a stream costs, however long (or endless) it is.
struct StreamLimits {
    // The blocks nearest the reading point: 26 s at 320 kbps, which is also how far ahead a
    // stream that cannot make its file may get. More only costs resident memory while playing.
    int64_t memoryBytes = 1024 * 1024;
    int64_t diskBytes = 256 * 1024 * 1024;  // an hour at 320 kbps fits whole
    std::string tempDir;                    // empty: $TMPDIR, else /var/tmp, else /tmp
};

// The bytes of one remote file that are kept, as runs of bytes at their file offsets: a seek
// beyond the downloaded part starts a new run, and runs that grow into each other are joined.
// Bytes are stored in fixed blocks, in memory up to the memory limit and then in the temporary
// file. When both are full, the block farthest from the reading point is given up, but only for
// a block nearer to it: a download far ahead of its reader then waits (write answers false).
// Not synchronised: the owner locks.
class DownloadBuffer
{
public:
    explicit DownloadBuffer(StreamLimits limits = {});
    ~DownloadBuffer();
    DownloadBuffer(const DownloadBuffer &) = delete;
    DownloadBuffer &operator=(const DownloadBuffer &) = delete;

    // Stores bytes at a file offset; false (and nothing stored) when there is no room for them
    // without giving up bytes nearer to the reading point.
    bool write(int64_t offset, const char *data, size_t size);
    // Whether a write of one byte at offset would be taken now.
    bool hasRoomAt(int64_t offset);
    // Copies up to size bytes from offset, as far as the run holding offset goes. 0 when offset is not held.
    size_t read(int64_t offset, char *out, size_t size) const;
    // Where the reader stands: what lies far from it is given up first.
    void setReadPoint(int64_t offset) { m_readPoint = offset; }
    int64_t readPoint() const { return m_readPoint; }
    // End of the run holding offset; offset itself when it is not held.
    int64_t contiguousEnd(int64_t offset) const;
    bool holds(int64_t offset) const { return contiguousEnd(offset) > offset; }
    int64_t bytesHeld() const;
    size_t runCount() const { return m_runs.size(); }
    // What the kept blocks take, in memory and in the file.
    int64_t memoryUsed() const { return int64_t(m_inMemory.size()) * int64_t(BlockSize); }
    int64_t diskUsed() const { return int64_t(m_slotsUsed) * int64_t(BlockSize); }

    static constexpr size_t BlockSize = 64 * 1024;

private:
    // Blocks are mapped from the system one by one rather than taken from malloc: a released block
    // goes straight back, whichever thread's arena would otherwise have kept it.
    struct Unmap {
        void operator()(char *memory) const;
    };
    using BlockMemory = std::unique_ptr<char[], Unmap>;
    static BlockMemory newBlockMemory();

    struct Block {
        BlockMemory memory;  // or, when null, in the file at slot
        int64_t slot = -1;
    };
    int64_t distance(int64_t index) const;
    // Makes room for a new block at index; false when every kept block is nearer to the reader.
    bool allocate(int64_t index);
    void drop(std::map<int64_t, Block>::iterator block);
    bool spillOneToDisk();
    bool openFile();
    void forget(int64_t from, int64_t to);  // removes a byte range from the runs

    const StreamLimits m_limits;
    const size_t m_memoryBlocks;
    size_t m_diskSlots;
    std::map<int64_t, Block> m_blocks;  // by block index (file offset / BlockSize)
    std::set<int64_t> m_inMemory;       // indexes of blocks in memory
    std::set<int64_t> m_freeSlots;      // slots of the file given back
    int64_t m_slotsUsed = 0;
    int64_t m_slotsMade = 0;
    int m_fd = -1;
    bool m_fileTried = false;
    int64_t m_readPoint = 0;
    std::map<int64_t, int64_t> m_runs;  // start -> end; never overlapping or touching
};

} // namespace tw::audio
