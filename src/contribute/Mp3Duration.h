#pragma once
// The duration of a remote MP3, measured with our audio engine on a stream that is never played.
#include "playback/audio/AudioTypes.h"

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>

namespace tw::audio {
class AudioEngine;
}

namespace tw {

class Mp3DurationMeter
{
public:
    explicit Mp3DurationMeter(audio::AudioEngine &engine) : m_engine(engine) {}
    ~Mp3DurationMeter();

    // The program's meter, on the shared engine.
    static Mp3DurationMeter &shared();

    // Sleeps for the given time; false when a stop was asked for meanwhile.
    using Waiter = std::function<bool(std::chrono::milliseconds)>;

    // hh:mm:ss of the MP3 at the address; "00:00:00" when it cannot be opened or reports no
    // length. Frees the previous measurement's stream; this one stays open, and keeps loading,
    // until the next measurement. A wait that returns false ends the measurement at once (the
    // result is then of no use) and frees its stream.
    QString GetMp3Duration(const QString &address, const Waiter &wait);

    // Polls of the buffering wait, and the share of the file that ends it.
    static constexpr std::chrono::milliseconds BufferingPoll{20};
    static constexpr qint64 EnoughBuffered = 1;

private:
    audio::AudioEngine &m_engine;
    std::mutex m_mutex;
    audio::StreamHandle m_stream = 0;  // the measuring stream, 0 when there is none
};

} // namespace tw
