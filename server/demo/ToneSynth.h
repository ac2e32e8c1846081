#pragma once
// Short pieces of music for the demo catalogue: a chord progression with bass, a melody and,
// for some styles, drums, all made from simple waveforms. Mono, 16-bit.
#include <cstdint>
#include <vector>

namespace twserver {

enum class Voice { Sine, Soft, Square, Pluck, Organ, Bell };

struct MusicStyle {
    double bpm = 100;
    int keyMidi = 57;         // root note of the key (57: A3)
    bool minor = false;
    Voice lead = Voice::Sine;
    Voice pad = Voice::Soft;
    bool drums = false;
    bool swing = false;
    double padLevel = 0.25;
};

inline constexpr int DemoSampleRate = 44100;

// `seconds` of music; the same style and seed always give the same samples.
std::vector<int16_t> ComposePiece(const MusicStyle &style, uint32_t seed, double seconds);

} // namespace twserver
