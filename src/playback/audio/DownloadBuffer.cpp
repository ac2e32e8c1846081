/*
 * Keeps the bytes of a remote file at their offsets in fixed 64 KiB blocks: mapped memory up to a
 * block count, then slots of an unnamed temporary file. write first makes room for every block the
 * bytes touch, then copies them, then merges their range into m_runs. read and contiguousEnd
 * consult only m_runs, so drop must call forget: bytes whose block is given up stop counting as
 * held. The read point set by the owner decides which blocks are spilled or given up.
 */
#include "playback/audio/DownloadBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace tw::audio {

void DownloadBuffer::Unmap::operator()(char *memory) const { ::munmap(memory, BlockSize); }

DownloadBuffer::BlockMemory DownloadBuffer::newBlockMemory()
{
    void *memory = ::mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return BlockMemory(static_cast<char *>(memory));
}

// At least two memory blocks however small the limit; the defaults give 16 memory blocks and 4096
// file slots, and a negative disk limit gives no slots.
DownloadBuffer::DownloadBuffer(StreamLimits limits)
    : m_limits(std::move(limits)),
      m_memoryBlocks(std::max<size_t>(2, size_t(m_limits.memoryBytes / int64_t(BlockSize)))),
      m_diskSlots(size_t(std::max<int64_t>(0, m_limits.diskBytes / int64_t(BlockSize))))
{
}

DownloadBuffer::~DownloadBuffer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Tried once only; a failure also zeroes m_diskSlots, so spillOneToDisk and hasRoomAt stop asking
// for the file.
bool DownloadBuffer::openFile()
{
    if (m_fileTried)
        return m_fd >= 0;
    m_fileTried = true;
    std::vector<std::string> dirs;
    if (!m_limits.tempDir.empty()) {
        dirs.push_back(m_limits.tempDir);
    } else {
        if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp)
            dirs.emplace_back(tmp);
        dirs.emplace_back("/var/tmp");
        dirs.emplace_back("/tmp");
    }
    // Unnamed: nobody else can open it, and it goes away with the descriptor, even on a crash.
    for (const std::string &dir : dirs) {
        m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return true;
    }
    m_diskSlots = 0;
    return false;
}

// Bytes between the read point and a block, 0 for the block holding it. With a read point of
// 70000: block 1 (65536..131072) gives 0, block 0 gives 70000 - 65536 + 1 = 4465, and block 2
// gives 131072 - 70000 = 61072.
int64_t DownloadBuffer::distance(int64_t index) const
{
    const int64_t start = index * int64_t(BlockSize);
    const int64_t end = start + int64_t(BlockSize);
    if (m_readPoint < start)
        return start - m_readPoint;
    if (m_readPoint >= end)
        return m_readPoint - end + 1;  // just behind counts as farther than the reader's own block
    return 0;
}

// The first part trims or splits the run that starts before from; the loop removes or cuts runs
// starting inside the range. Runs {0→200000} less 65536..131072 become {0→65536, 131072→200000}.
void DownloadBuffer::forget(int64_t from, int64_t to)
{
    auto it = m_runs.upper_bound(from);
    if (it != m_runs.begin()) {
        auto before = std::prev(it);
        if (before->second > from) {
            if (before->second > to)
                m_runs.emplace(to, before->second);
            if (before->first < from)
                before->second = from;
            else
                m_runs.erase(before);
        }
    }
    it = m_runs.lower_bound(from);
    while (it != m_runs.end() && it->first < to) {
        if (it->second > to)
            m_runs.emplace(to, it->second);
        it = m_runs.erase(it);
    }
}

// Erasing the map entry releases the block's memory through Unmap; a file block's slot goes back
// for reuse.
void DownloadBuffer::drop(std::map<int64_t, Block>::iterator block)
{
    forget(block->first * int64_t(BlockSize), (block->first + 1) * int64_t(BlockSize));
    if (block->second.memory) {
        m_inMemory.erase(block->first);
    } else {
        m_freeSlots.insert(block->second.slot);
        --m_slotsUsed;
    }
    m_blocks.erase(block);
}

// Only the two ends of the in-memory blocks are candidates; on equal distances the last one goes
// to the file.
bool DownloadBuffer::spillOneToDisk()
{
    if (m_inMemory.empty() || !openFile() || m_slotsUsed >= int64_t(m_diskSlots))
        return false;
    const int64_t first = *m_inMemory.begin();
    const int64_t last = *m_inMemory.rbegin();
    // The lowest free slot is reused before the file grows by a new one.
    const int64_t index = distance(first) > distance(last) ? first : last;
    Block &block = m_blocks[index];
    int64_t slot;
    if (!m_freeSlots.empty()) {
        slot = *m_freeSlots.begin();
        m_freeSlots.erase(m_freeSlots.begin());
    } else {
        slot = m_slotsMade++;
    }
    if (::pwrite(m_fd, block.memory.get(), BlockSize, slot * int64_t(BlockSize)) != ssize_t(BlockSize)) {
        // The disk is full or failing: keep to what is already there.
        m_freeSlots.insert(slot);
        // A failed spill caps the slots at those in use, so later spills give up at once.
        m_diskSlots = size_t(m_slotsUsed);
        return false;
    }
    block.memory.reset();
    block.slot = slot;
    m_inMemory.erase(index);
    ++m_slotsUsed;
    return true;
}

// Order of preference: free memory, then moving a block to the file, then giving up the farther
// end block. Giving up happens only when that block is strictly farther from the reader than
// index; on a tie the answer is false.
bool DownloadBuffer::allocate(int64_t index)
{
    if (m_blocks.count(index))
        return true;
    for (;;) {
        if (m_inMemory.size() < m_memoryBlocks) {
            m_blocks[index].memory = newBlockMemory();
            m_inMemory.insert(index);
            return true;
        }
        if (spillOneToDisk())
            continue;
        if (m_blocks.empty())
            return false;
        auto first = m_blocks.begin();
        auto last = std::prev(m_blocks.end());
        auto victim = distance(first->first) > distance(last->first) ? first : last;
        if (distance(victim->first) <= distance(index))
            return false;
        drop(victim);
    }
}

// Asks the same questions as allocate without moving or dropping anything, though it may create
// the temporary file.
bool DownloadBuffer::hasRoomAt(int64_t offset)
{
    const int64_t index = offset / int64_t(BlockSize);
    if (m_blocks.count(index) || m_inMemory.size() < m_memoryBlocks)
        return true;
    if (m_slotsUsed < int64_t(m_diskSlots) && openFile())
        return true;
    if (m_blocks.empty())
        return false;
    const int64_t farthest = std::max(distance(m_blocks.begin()->first), distance(m_blocks.rbegin()->first));
    return farthest > distance(index);
}

// A write of size 0 is taken without touching any block.
bool DownloadBuffer::write(int64_t offset, const char *data, size_t size)
{
    if (size == 0)
        return true;
    const int64_t first = offset / int64_t(BlockSize);
    const int64_t last = (offset + int64_t(size) - 1) / int64_t(BlockSize);
    for (int64_t index = first; index <= last; ++index)
        if (!allocate(index))
            return false;
    // Making room for a later block must not have given up an earlier one of the same write.
    for (int64_t index = first; index <= last; ++index)
        if (!m_blocks.count(index))
            return false;

    int64_t at = offset;
    size_t done = 0;
    while (done < size) {
        const int64_t index = at / int64_t(BlockSize);
        const size_t inBlock = size_t(at % int64_t(BlockSize));
        const size_t take = std::min(size - done, BlockSize - inBlock);
        Block &block = m_blocks[index];
        if (block.memory) {
            std::memcpy(block.memory.get() + inBlock, data + done, take);
        } else if (::pwrite(m_fd, data + done, take, block.slot * int64_t(BlockSize) + int64_t(inBlock))
                   != ssize_t(take)) {
            // The disk is full or failing: this write is not taken, and the file gets no new blocks.
            m_diskSlots = size_t(std::max<int64_t>(0, m_slotsUsed - 1));
            drop(m_blocks.find(index));
            return false;
        }
        done += take;
        at += int64_t(take);
    }

    // A run that ends exactly at start is joined too, so runs never touch. Runs {0→100, 150→300}
    // plus bytes 100..150 become {0→300}, because the loop also takes the run starting at end.
    int64_t start = offset;
    int64_t end = offset + int64_t(size);
    auto it = m_runs.upper_bound(start);
    if (it != m_runs.begin() && std::prev(it)->second >= start) {
        it = std::prev(it);
        start = it->first;
    }
    while (it != m_runs.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = m_runs.erase(it);
    }
    m_runs.emplace(start, end);
    return true;
}

// Never reads past the run holding offset. It stops early at a block it cannot find or a short
// pread, and answers the bytes actually copied.
size_t DownloadBuffer::read(int64_t offset, char *out, size_t size) const
{
    const int64_t end = contiguousEnd(offset);
    size = size_t(std::min<int64_t>(int64_t(size), end - offset));
    size_t done = 0;
    while (done < size) {
        const int64_t at = offset + int64_t(done);
        const int64_t index = at / int64_t(BlockSize);
        const size_t inBlock = size_t(at % int64_t(BlockSize));
        const size_t take = std::min(size - done, BlockSize - inBlock);
        auto block = m_blocks.find(index);
        if (block == m_blocks.end())
            break;
        if (block->second.memory) {
            std::memcpy(out + done, block->second.memory.get() + inBlock, take);
        } else if (::pread(m_fd, out + done, take, block->second.slot * int64_t(BlockSize) + int64_t(inBlock))
                   != ssize_t(take)) {
            break;
        }
        done += take;
    }
    return done;
}

// Finds the run with the greatest start at or before offset. With runs {0→300}, offset 100 gives
// 300 and offset 300 gives 300, meaning not held.
int64_t DownloadBuffer::contiguousEnd(int64_t offset) const
{
    auto it = m_runs.upper_bound(offset);
    if (it == m_runs.begin())
        return offset;
    --it;
    return it->second > offset ? it->second : offset;
}

// Walks every run, so its cost grows with the number of separate runs.
int64_t DownloadBuffer::bytesHeld() const
{
    int64_t total = 0;
    for (const auto &[start, end] : m_runs)
        total += end - start;
    return total;
}

} // namespace tw::audio
