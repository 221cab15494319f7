#pragma once
// Built-in input signals for renders without an input file: stereo, 48 kHz.

#include "WavFile.h"

#include <string>

namespace glent::vst3host {

class TestSignal {
public:
    // "impulse": one full-scale sample on both channels, then silence, 1 s long.
    // "demo": 2 s of short plucked notes and a click, panned apart, quiet enough to leave headroom.
    // False with error set for another name.
    static bool make(const std::string& name, AudioData& audio, std::string& error);
};

} // namespace glent::vst3host
