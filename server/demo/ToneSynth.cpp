/*
 * Synthesises a short mono piece into a double-precision mix buffer and converts it to 16-bit
 * samples. ComposePiece picks a chord progression from a seeded generator, then writes each bar's
 * pad chord, bass, random-walk melody and optional drums into a Mixer. Each tone is read from a
 * shared set of wave tables, one cycle per voice, built once on first use. The generator is drawn
 * from in a fixed order across melody and drums, which ties the output to the seed. Mixer::finish
 * scales the whole mix to a fixed peak and fades the last half second.
 */
#include "ToneSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace twserver {
namespace {

constexpr double Pi2 = 2 * std::numbers::pi;

// Equal temperament around note 69 at 440 Hz: note 57 gives 220 Hz.
double midiFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

double wave(Voice voice, double phase)
{
    switch (voice) {
    case Voice::Sine: return std::sin(phase);
    case Voice::Soft: return 0.8 * std::sin(phase) + 0.2 * std::sin(2 * phase);
    case Voice::Square:
        return 0.7 * (std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5 + std::sin(7 * phase) / 7);
    case Voice::Organ: return 0.5 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.2 * std::sin(4 * phase);
    // Phase modulation at three times the base frequency gives the inharmonic tone.
    case Voice::Bell: return std::sin(phase + 1.5 * std::sin(3 * phase));
    case Voice::Pluck: return 0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
    }
    return 0;
}

// One cycle of each voice, looked up instead of computed: a piece has millions of samples.
class WaveTables
{
public:
    static constexpr int Size = 4096;

    // Each table has Size + 1 entries, so the last entry repeats the start of the cycle and at()
    // can read index i + 1 for any position below 1.
    WaveTables()
    {
        for (int v = 0; v < VoiceCount; ++v)
            for (int i = 0; i <= Size; ++i)
                m_tables[size_t(v)][size_t(i)] = float(wave(Voice(v), Pi2 * i / Size));
    }
    // cycle position in [0, 1)
    double at(Voice voice, double position) const
    {
        // Linear interpolation between neighbouring entries. The position must be in [0, 1), or
        // the index leaves the table.
        const double x = position * Size;
        const int i = int(x);
        const auto &table = m_tables[size_t(voice)];
        return table[size_t(i)] + (x - i) * (table[size_t(i) + 1] - table[size_t(i)]);
    }

private:
    // Depends on Bell being the last enumerator; the tables are indexed by the enum's value.
    static constexpr int VoiceCount = int(Voice::Bell) + 1;
    std::array<std::array<float, Size + 1>, VoiceCount> m_tables;
};

const WaveTables &waveTables()
{
    // Built once, on the first call, by a thread-safe static initialisation.
    static const WaveTables tables;
    return tables;
}

class Mixer
{
public:
    explicit Mixer(size_t samples) : m_buffer(samples, 0.0) {}

    void note(Voice voice, int midi, double start, double length, double level)
    {
        // Attack in seconds: 4 ms for Pluck and Bell, 80 ms for Soft, 15 ms for the rest.
        const double attack = voice == Voice::Pluck || voice == Voice::Bell ? 0.004 : voice == Voice::Soft ? 0.08 : 0.015;
        const double decay = voice == Voice::Pluck ? 0.35 : voice == Voice::Bell ? 0.6 : 1.8;
        // Cycles advanced per sample. Example: 220 Hz gives about 0.005.
        const double step = midiFrequency(midi) / DemoSampleRate;
        // Per-sample factor: the level falls to 1/e after decay seconds.
        const double fall = std::exp(-1.0 / (decay * DemoSampleRate));
        const WaveTables &tables = waveTables();
        double position = 0;
        double held = level;
        fill(start, length, [&](double t) {
            const double rise = std::min(1.0, t / attack);
            // Ramps to zero over the last 30 ms of the note to avoid a click. Example: at 15 ms
            // before the end it is 0.5.
            const double release = std::min(1.0, (length - t) / 0.03);
            const double v = held * rise * release * tables.at(voice, position);
            held *= fall;
            position += step;
            // Keeps the position in [0, 1) for WaveTables::at.
            if (position >= 1)
                position -= 1;
            return v;
        });
    }

    void kick(double start)
    {
        fill(start, 0.25, [](double t) {
            // The pitch starts at 140 Hz and falls towards 50 Hz.
            const double f = 50 + 90 * std::exp(-t * 25);
            return 0.9 * std::exp(-t * 14) * std::sin(Pi2 * f * t);
        });
    }

    void snare(double start, std::mt19937 &rng)
    {
        std::uniform_real_distribution<double> noise(-1, 1);
        // White noise plus a 190 Hz tone. The shared rng is drawn from once per sample, in order.
        fill(start, 0.18, [&](double t) { return 0.35 * std::exp(-t * 22) * (noise(rng) + 0.5 * std::sin(Pi2 * 190 * t)); });
    }

    void hat(double start, std::mt19937 &rng)
    {
        std::uniform_real_distribution<double> noise(-1, 1);
        double last = 0;
        fill(start, 0.05, [&](double t) {
            const double n = noise(rng);
            // The difference between successive noise values takes out low frequencies.
            const double high = n - last;  // crude high-pass
            last = n;
            return 0.12 * std::exp(-t * 70) * high;
        });
    }

    std::vector<int16_t> finish() const
    {
        // Starting above zero keeps the division defined for a silent buffer.
        double peak = 1e-9;
        for (double v : m_buffer)
            peak = std::max(peak, std::fabs(v));
        // Scales the loudest sample to 0.8 of full scale.
        const double gain = 0.8 / peak;
        std::vector<int16_t> out(m_buffer.size());
        const size_t fade = DemoSampleRate / 2;
        for (size_t i = 0; i < m_buffer.size(); ++i) {
            double v = m_buffer[i] * gain;
            // A linear fade over the last half second (22050 samples). Example: 11025 samples from
            // the end the factor is 0.5.
            if (i + fade > m_buffer.size())
                v *= double(m_buffer.size() - i) / fade;
            // Scales to 32000 rather than 32767, leaving a little headroom.
            out[i] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
        }
        return out;
    }

private:
    template<typename F>
    void fill(double start, double length, F &&sample)
    {
        // Sample indices are clipped to the buffer, so parts of notes past the end are dropped.
        // The lambda gets the time since start.
        const auto first = size_t(std::max(0.0, start) * DemoSampleRate);
        const auto last = std::min(m_buffer.size(), size_t((start + length) * DemoSampleRate));
        for (size_t i = first; i < last; ++i)
            m_buffer[i] += sample(double(i) / DemoSampleRate - start);
    }

    std::vector<double> m_buffer;
};

} // namespace

std::vector<int16_t> ComposePiece(const MusicStyle &style, uint32_t seed, double seconds)
{
    std::mt19937 rng(seed);
    Mixer mix(size_t(seconds * DemoSampleRate));
    // Seconds per beat. Example: 100 bpm gives 0.6 s, so a bar lasts 2.4 s.
    const double beat = 60.0 / style.bpm;
    // Five-note scales, as semitones above the key.
    const std::vector<int> scale = style.minor ? std::vector<int>{0, 3, 5, 7, 10} : std::vector<int>{0, 2, 4, 7, 9};
    // Chord roots in scale steps of the key: I-V-vi-IV, or i-VI-III-VII in minor.
    const std::vector<std::vector<int>> progressions = style.minor
        ? std::vector<std::vector<int>>{{0, 8, 3, 10}, {0, 5, 8, 7}, {0, 3, 10, 8}}
        : std::vector<std::vector<int>>{{0, 7, 9, 5}, {0, 5, 7, 5}, {0, 9, 5, 7}};
    // The first draw from rng picks the progression.
    const auto &chords = progressions[rng() % progressions.size()];
    // One extra bar so the music reaches the end; fill drops whatever runs past the buffer.
    // Example: 30 s at 100 bpm gives 13 bars.
    const int bars = int(seconds / (4 * beat)) + 1;

    int degree = int(rng() % scale.size());
    int octave = 0;
    for (int bar = 0; bar < bars; ++bar) {
        const double barStart = bar * 4 * beat;
        // The chord value is added to the key directly as a semitone count. Example: 7 on key 57
        // gives root 64.
        const int root = style.keyMidi + chords[size_t(bar) % chords.size()];
        // Decides whether the chord takes a minor or major third.
        const bool minorChord = style.minor ? (chords[size_t(bar) % chords.size()] == 0 || chords[size_t(bar) % chords.size()] == 5)
                                            : (chords[size_t(bar) % chords.size()] == 9);
        const int third = minorChord ? 3 : 4;
        // Pad chord and bass.
        for (int interval : {0, third, 7})
            mix.note(style.pad, root + interval, barStart, 4 * beat, style.padLevel);
        // Bass notes an octave below the root on beats 0 and 2, each just short of two beats long.
        for (int b = 0; b < 4; b += 2)
            mix.note(Voice::Sine, root - 12, barStart + b * beat, 1.9 * beat, 0.45);
        // Melody: a random walk over the scale, in halves and wholes of a beat.
        double t = 0;
        // t counts beats within the bar. A whole note at 3.5 runs half a beat into the next bar.
        while (t < 4) {
            const double length = (rng() % 3 == 0) ? 1.0 : 0.5;
            // Steps -2 to +2 scale degrees. Leaving the scale at either end changes the octave by
            // one.
            degree += int(rng() % 5) - 2;
            while (degree < 0) {
                degree += int(scale.size());
                --octave;
            }
            while (degree >= int(scale.size())) {
                degree -= int(scale.size());
                ++octave;
            }
            // Limits the melody to two octaves; the degree has already been wrapped.
            octave = std::clamp(octave, 0, 1);
            // Only off-beat halves, such as t = 0.5 or 1.5, are pushed late, by 0.17 of a beat.
            const double offset = (style.swing && std::fmod(t, 1.0) > 0.25) ? 0.17 : 0.0;
            // About one note in six is a rest. rng is drawn from either way, so the sequence of
            // draws does not depend on it.
            if (rng() % 6 != 0)
                mix.note(style.lead, style.keyMidi + 12 + 12 * octave + scale[size_t(degree)], barStart + (t + offset) * beat,
                         length * beat * 0.95, 0.5);
            t += length;
        }
        if (style.drums) {
            for (int b = 0; b < 4; ++b) {
                const double at = barStart + b * beat;
                // Kick on beats 0 and 2, snare on 1 and 3, hats on every beat and half beat.
                if (b % 2 == 0)
                    mix.kick(at);
                else
                    mix.snare(at, rng);
                mix.hat(at, rng);
                mix.hat(at + beat / 2, rng);
            }
        }
    }
    return mix.finish();
}

} // namespace twserver
