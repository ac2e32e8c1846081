/*
 * Fills the fixed track table in order and clears it, so entry indices stay stable until it is
 * emptied.
 */
#include "service/TrackRecords.h"

namespace tw {

void TrackTable::Empty()
{
    m_entries.fill(T_track{});
    m_count = 0;
}

int TrackTable::Add(const T_track &track)
{
    if (m_count >= Size)
        return -1;
    m_entries[size_t(m_count)] = track;
    return m_count++;
}

} // namespace tw
