#pragma once
// The device volume of the transport controls: the volume of our output stream at the sound
// server, the left channel in the low 16 bits and the right channel in the high 16 bits.
#include <cstdint>

namespace tw::audio {

class AudioEngine;

// Sets the volume to right * 65536 + left; without an output it does nothing.
void SetWaveVolume(uint16_t left, uint16_t right);
void SetWaveVolume(AudioEngine &engine, uint16_t left, uint16_t right);

// The volume as a bar value 0..100: the left channel divided by 650, truncated; 0 when there is
// no volume control (no output).
int GetWaveVolume();
int GetWaveVolume(AudioEngine &engine);

} // namespace tw::audio
