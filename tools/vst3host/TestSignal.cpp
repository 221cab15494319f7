/*
 * Builds stereo test audio in memory by name: a single-sample impulse, or a demo that mixes
 * decaying tones and a click into a silent buffer. TestSignal::make sizes and zeroes the channels
 * first, because addPluck adds to samples that must already exist.
 */
#include "TestSignal.h"

#include <cmath>

namespace glent::vst3host {

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A decaying tone of frequency hz added from sample start, panned by pan (0 left .. 1 right).
void addPluck(AudioData& audio, std::size_t start, double hz, double pan)
{
    // Half a second, 24000 samples; the loop stops earlier where the audio ends.
    const std::size_t length = kRate / 2;
    for (std::size_t i = 0; i < length && start + i < audio.frameCount(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = 0.3 * std::exp(-t * 9.0) * (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t));
        audio.channels[0][start + i] += v * (1.0 - pan);
        audio.channels[1][start + i] += v * pan;
    }
}

} // namespace

bool TestSignal::make(const std::string& name, AudioData& audio, std::string& error)
{
    audio.sampleRate = kRate;
    if (name == "impulse") {
        audio.channels.assign(2, std::vector<double>(kRate));
        audio.channels[0][0] = 1.0;
        audio.channels[1][0] = 1.0;
        return true;
    }
    if (name == "demo") {
        audio.channels.assign(2, std::vector<double>(2 * kRate));
        const double notes[] = {220.0, 277.18, 329.63, 440.0};
        for (std::size_t n = 0; n < 4; ++n) {
            // Starts fall at samples 0, 12000, 24000 and 36000, so neighbouring plucks overlap by
            // half their length.
            addPluck(audio, n * kRate / 4, notes[n], n % 2 == 0 ? 0.25 : 0.75);
        }
        // Sample 60000, just where the last pluck has ended.
        audio.channels[0][kRate + kRate / 4] += 0.5;
        audio.channels[1][kRate + kRate / 4] += 0.5;
        return true;
    }
    error = "unknown signal '" + name + "' (impulse or demo)";
    return false;
}

} // namespace glent::vst3host
