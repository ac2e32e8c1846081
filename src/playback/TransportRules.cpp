/*
 * Pure helpers for the transport widgets: mapping a pixel to a bar value, and one rotation step of
 * the scrolling text.
 */
#include "playback/TransportRules.h"

#include "playback/PlayerNotices.h"

#include <algorithm>

namespace tw {

int BarPosition(qint64 x, int maximum, int width)
{
    if (width <= 0 || maximum <= 0)
        return 0;
    const qint64 position = RoundHalfEven(double(x * maximum) / double(width));
    return int(std::clamp<qint64>(position, 0, maximum));
}

QString RunningTextStep(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.mid(1) + text.front();
}

} // namespace tw
