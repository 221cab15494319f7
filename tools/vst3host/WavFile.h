#pragma once
// Reads and writes WAV files: 16-, 24- and 32-bit integer PCM and 32- and 64-bit float, plain or
// in the extensible format. Malformed input gives a clear error, never a crash.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glent::vst3host {

enum class SampleFormat { Pcm16, Pcm24, Pcm32, Float32, Float64 };

struct AudioData {
    std::uint32_t sampleRate = 0;
    // One vector per channel, all of the same length; full scale is -1..1.
    std::vector<std::vector<double>> channels;

    std::size_t frameCount() const { return channels.empty() ? 0 : channels[0].size(); }
};

class WavFile {
public:
    static constexpr std::uint32_t kMaxChannels = 64;

    // Parses the bytes of a WAV file. False with error set when they are not a WAV file this reads.
    static bool parse(std::string_view bytes, AudioData& audio, SampleFormat& format, std::string& error);
    // Reads the file into one buffer of its size and parses it.
    static bool read(const std::string& path, AudioData& audio, SampleFormat& format, std::string& error);
    // The bytes of a WAV file; empty with error set when the audio cannot be written (no or too
    // many channels, channels of different length, no sample rate, over 4 GiB).
    static std::string serialize(const AudioData& audio, SampleFormat format, std::string& error);
    // Writes the file in blocks of encoded samples; false with error set as serialize, or when the
    // file cannot be written.
    static bool write(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error);

    // "pcm16", "pcm24", "pcm32", "float32", "float64".
    static const char* formatName(SampleFormat format);
    static bool formatFromName(const std::string& name, SampleFormat& format);
};

} // namespace glent::vst3host
