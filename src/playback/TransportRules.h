#pragma once
// Small rules of the transport controls, apart from the widgets.
#include <QString>

namespace tw {

// The position a press at x pixels gives a bar of `width` pixels whose range is 0 .. maximum:
// x * maximum / width, rounded half to even, kept within the range.
int BarPosition(qint64 x, int maximum, int width);

// One step of the running now-playing text: the first character moves to the end.
QString RunningTextStep(const QString &text);

// Device volume of a volume-bar value (0 .. 100 gives 0 .. 65000 per channel).
inline constexpr int VolumeStep = 650;

} // namespace tw
