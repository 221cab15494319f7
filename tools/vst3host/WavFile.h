#pragma once
// Reads and writes WAV files: 16-, 24- and 32-bit integer PCM and 32- and 64-bit float, plain or
// in the extensible format. Malformed input gives a clear error, never a crash.

#include <cstdint>
#include <fstream>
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

// Where the samples of a WAV file lie in its bytes, and their shape.
struct WavLayout {
    SampleFormat format = SampleFormat::Float32;
    std::uint32_t sampleRate = 0;
    std::size_t channels = 0;
    std::size_t dataOffset = 0; // the first sample frame
    std::size_t frames = 0;
};

class WavFile {
public:
    static constexpr std::uint32_t kMaxChannels = 64;

    // Parses the bytes of a WAV file. False with error set when they are not a WAV file this reads.
    static bool parse(std::string_view bytes, AudioData& audio, SampleFormat& format, std::string& error);
    // Checks the bytes as parse does and finds the samples without decoding them.
    static bool parseLayout(std::string_view bytes, WavLayout& layout, std::string& error);
    // Frames [first, first + count) of the samples layout found in bytes, one channel after the
    // other into to[c], full scale -1..1 (a float takes the double parse gives, rounded). Returns
    // the channels (below 64) that hold any sample other than zero there.
    static std::uint64_t decode(std::string_view bytes, const WavLayout& layout, std::size_t first, std::size_t count,
                                double* const* to);
    static std::uint64_t decode(std::string_view bytes, const WavLayout& layout, std::size_t first, std::size_t count,
                                float* const* to);
    // Reads the file (mapped, as WavReader) and decodes every sample.
    static bool read(const std::string& path, AudioData& audio, SampleFormat& format, std::string& error);
    // The bytes of a WAV file; empty with error set when the audio cannot be written (no or too
    // many channels, channels of different length, no sample rate, over 4 GiB).
    static std::string serialize(const AudioData& audio, SampleFormat format, std::string& error);
    // Writes the file in blocks of encoded samples; false with error set as serialize, or when the
    // file cannot be written.
    static bool write(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error);

    // The bytes before the samples of a WAV file of channels x frames; empty with error set as
    // serialize. dataSize receives the byte count of the samples (a pad byte follows an odd one).
    static std::string header(std::size_t channels, std::uint32_t sampleRate, std::size_t frames, SampleFormat format,
                              std::uint64_t& dataSize, std::string& error);
    // Frames of channels (count each, from[c]) as the interleaved samples of a file of format, into
    // out (room for count x channels samples).
    static void encode(const double* const* from, std::size_t channels, std::size_t count, SampleFormat format,
                       unsigned char* out);
    static void encode(const float* const* from, std::size_t channels, std::size_t count, SampleFormat format,
                       unsigned char* out);
    static int bytesPerSample(SampleFormat format);

    // "pcm16", "pcm24", "pcm32", "float32", "float64".
    static const char* formatName(SampleFormat format);
    static bool formatFromName(const std::string& name, SampleFormat& format);
};

// A WAV file read as a mapping of its bytes: its samples are decoded where they are needed, block
// by block, never held whole.
class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Maps the file and checks its layout; false with error set (a layout fault after the path).
    bool open(const std::string& path, std::string& error);
    const WavLayout& layout() const { return layout_; }
    std::uint64_t decode(std::size_t first, std::size_t count, double* const* to) const
    {
        return WavFile::decode(bytes_, layout_, first, count, to);
    }
    std::uint64_t decode(std::size_t first, std::size_t count, float* const* to) const
    {
        return WavFile::decode(bytes_, layout_, first, count, to);
    }

private:
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::string_view bytes_;
    WavLayout layout_;
};

// A WAV file written block by block: the header first (the frame count is known beforehand), then
// the samples of each block as they come. What one write is given it encodes in one buffer and
// writes at once.
class WavWriter {
public:
    // Creates the file and writes its header; false with error set when the shape cannot be written
    // (WavFile::header) or the file cannot be created.
    bool open(const std::string& path, std::size_t channels, std::uint32_t sampleRate, std::size_t frames,
              SampleFormat format, std::string& error);
    bool write(const double* const* from, std::size_t count, std::string& error);
    bool write(const float* const* from, std::size_t count, std::string& error);
    // Writes the pad byte of an odd data size and closes the file; false with error set when the
    // frames written fall short of those announced or the file could not be written.
    bool finish(std::string& error);
    std::size_t framesWritten() const { return written_; }

private:
    template <typename T>
    bool writeFrames(const T* const* from, std::size_t count, std::string& error);
    // Writes the frames gathered in block_.
    bool flush(std::string& error);

    static constexpr std::size_t kWriteBytes = std::size_t{1} << 18;

    std::ofstream out_;
    std::string path_;
    std::size_t channels_ = 0;
    std::size_t frames_ = 0;
    std::size_t written_ = 0;
    std::uint64_t dataSize_ = 0;
    SampleFormat format_ = SampleFormat::Float32;
    std::vector<unsigned char> block_; // encoded frames not yet written: the first pending_ bytes
    std::size_t pending_ = 0;
};

} // namespace glent::vst3host
