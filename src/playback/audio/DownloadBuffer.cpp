#include "playback/audio/DownloadBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tw::audio {

void DownloadBuffer::Run::append(const char *data, size_t n)
{
    while (n > 0) {
        const size_t used = size_t(size % int64_t(BlockSize));
        if (used == 0 && size_t(size) / BlockSize == blocks.size())
            blocks.push_back(std::make_unique<char[]>(BlockSize));
        const size_t take = std::min(n, BlockSize - used);
        std::memcpy(blocks.back().get() + used, data, take);
        size += int64_t(take);
        data += take;
        n -= take;
    }
}

size_t DownloadBuffer::Run::copyOut(int64_t from, char *out, size_t n) const
{
    n = size_t(std::min<int64_t>(int64_t(n), size - from));
    size_t done = 0;
    while (done < n) {
        const int64_t at = from + int64_t(done);
        const size_t inBlock = size_t(at % int64_t(BlockSize));
        const size_t take = std::min(n - done, BlockSize - inBlock);
        std::memcpy(out + done, blocks[size_t(at / int64_t(BlockSize))].get() + inBlock, take);
        done += take;
    }
    return done;
}

std::map<int64_t, DownloadBuffer::Run>::iterator DownloadBuffer::runReaching(int64_t offset)
{
    auto it = m_runs.upper_bound(offset);
    if (it == m_runs.begin())
        return m_runs.end();
    --it;
    return it->first + it->second.size >= offset ? it : m_runs.end();
}

std::map<int64_t, DownloadBuffer::Run>::const_iterator DownloadBuffer::runHolding(int64_t offset) const
{
    auto it = m_runs.upper_bound(offset);
    if (it == m_runs.begin())
        return m_runs.end();
    --it;
    return it->first + it->second.size > offset ? it : m_runs.end();
}

void DownloadBuffer::write(int64_t offset, const char *data, size_t size)
{
    while (size > 0) {
        auto run = runReaching(offset);
        if (run == m_runs.end())
            run = m_runs.emplace(offset, Run{}).first;
        const int64_t end = run->first + run->second.size;
        if (offset + int64_t(size) <= end)
            return;
        const size_t skip = size_t(end - offset);
        data += skip;
        size -= skip;
        offset = end;
        // Fill up to the next run, then join it: its bytes are already held.
        auto next = std::next(run);
        const size_t take = next == m_runs.end() ? size : std::min<size_t>(size, size_t(next->first - offset));
        run->second.append(data, take);
        data += take;
        size -= take;
        offset += int64_t(take);
        if (next != m_runs.end() && run->first + run->second.size == next->first) {
            const Run &later = next->second;
            for (size_t b = 0; b < later.blocks.size(); ++b) {
                const size_t n = size_t(std::min<int64_t>(int64_t(BlockSize), later.size - int64_t(b * BlockSize)));
                run->second.append(later.blocks[b].get(), n);
            }
            m_runs.erase(next);
        }
    }
}

size_t DownloadBuffer::read(int64_t offset, char *out, size_t size) const
{
    auto run = runHolding(offset);
    return run == m_runs.end() ? 0 : run->second.copyOut(offset - run->first, out, size);
}

int64_t DownloadBuffer::contiguousEnd(int64_t offset) const
{
    auto run = runHolding(offset);
    return run == m_runs.end() ? offset : run->first + run->second.size;
}

int64_t DownloadBuffer::bytesHeld() const
{
    int64_t total = 0;
    for (const auto &[start, run] : m_runs)
        total += run.size;
    return total;
}

} // namespace tw::audio
