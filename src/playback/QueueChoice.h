#pragma once
// Which row plays next or before: the rules of the play queues, apart from the lists themselves.
#include <QString>

#include <functional>

namespace tw {

// What the choice needs to know of the two track lists.
struct QueueState {
    bool hasActiveList = false;
    int rows = 0;                      // rows of the ActiveList
    int playingPosition = -1;          // position of the PlayingRow in its own list; -1: none
    bool playingInActiveList = false;  // the PlayingRow may belong to the other list
    bool repeat = false;
    bool shuffle = false;
};

struct QueueChoice {
    enum Kind { Nothing, PlayingRow, RowAt };
    Kind kind = Nothing;
    int position = -1;  // RowAt: a position in the ActiveList

    bool operator==(const QueueChoice &) const = default;
};

// The next value of the seeded generator, 0 .. drawMax.
using QueueDraw = std::function<int()>;

// Values thrown away before each shuffle draw.
inline constexpr int ShuffleThrowAwayDraws = 11;

// A shuffle draw: eleven values thrown away, then one scaled into 0 .. rows - 1 (0 when rows < 1).
int ShuffleIndex(int rows, const QueueDraw &draw, int drawMax);

// Repeat goes before shuffle; the PlayingRow itself is chosen only under repeat.
QueueChoice ChooseNext(const QueueState &state, const QueueDraw &draw, int drawMax);
// The row one above the PlayingRow's position, in the ActiveList; shuffle and repeat do not apply.
QueueChoice ChoosePrevious(const QueueState &state);

// The now-playing line; the blanks part the end of the running text from its start.
QString NowPlayingLine(const QString &artist, const QString &title);

} // namespace tw
