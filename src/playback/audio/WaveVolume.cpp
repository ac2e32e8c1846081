/*
 * Forwards the volume calls to an engine, the shared one by default. The read value is the left
 * channel divided by 650, truncated, so 65535 gives 100.
 */
#include "playback/audio/WaveVolume.h"
#include "playback/audio/AudioEngine.h"

namespace tw::audio {

void SetWaveVolume(AudioEngine &engine, uint16_t left, uint16_t right)
{
    engine.setOutputVolume(left, right);
}

void SetWaveVolume(uint16_t left, uint16_t right)
{
    SetWaveVolume(AudioEngine::shared(), left, right);
}

int GetWaveVolume(AudioEngine &engine)
{
    uint16_t left = 0, right = 0;
    if (!engine.outputVolume(left, right))
        return 0;
    return left / 650;
}

int GetWaveVolume()
{
    return GetWaveVolume(AudioEngine::shared());
}

} // namespace tw::audio
