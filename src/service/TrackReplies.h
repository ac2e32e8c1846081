#pragma once
#include "service/TrackRecords.h"

#include <QStringList>
#include <vector>

namespace tw {

// Search reply (search.php): line 0 is the summary; then groups of 9 lines from line 1 on, a group
// used only when complete. Tracks come in reply order.
std::vector<ReplyTrack> ReadSearchReply(const QStringList &lines);

// Songs reply (myPlaylist.php, getsongs): groups of 8 lines aligned to the end of the reply; the
// leading N mod 8 lines belong to no group. A group whose first line is exactly "-" is no track.
// Tracks come from the last group to the first.
std::vector<ReplyTrack> ReadSongsReply(const QStringList &lines);

} // namespace tw
