#include "WavFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace glent::vst3host {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The GUID of an extensible format's sub-format, after its first two bytes (the format tag).
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint32_t le(const std::string& bytes, std::size_t pos, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
    }
    return value;
}

void putLE(std::string& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

int bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16: return 2;
    case SampleFormat::Pcm24: return 3;
    case SampleFormat::Pcm32: return 4;
    case SampleFormat::Float32: return 4;
    case SampleFormat::Float64: return 8;
    }
    return 0;
}

double decode(const char* p, SampleFormat format)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    switch (format) {
    case SampleFormat::Pcm16: {
        const auto v = static_cast<std::int16_t>(u[0] | (u[1] << 8));
        return v / 32768.0;
    }
    case SampleFormat::Pcm24: {
        std::int32_t v = u[0] | (u[1] << 8) | (u[2] << 16);
        if (v & 0x800000) v -= 0x1000000;
        return v / 8388608.0;
    }
    case SampleFormat::Pcm32: {
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
                                                 (static_cast<std::uint32_t>(u[2]) << 16) |
                                                 (static_cast<std::uint32_t>(u[3]) << 24));
        return v / 2147483648.0;
    }
    case SampleFormat::Float32: {
        float f;
        std::uint32_t bits = static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
                             (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case SampleFormat::Float64: {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | u[i];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    }
    return 0;
}

void encode(std::string& out, double v, SampleFormat format)
{
    auto toInt = [](double x, double scale, double maxValue) {
        if (std::isnan(x)) return 0.0;
        const double scaled = std::round(x * scale);
        return scaled > maxValue ? maxValue : (scaled < -maxValue - 1 ? -maxValue - 1 : scaled);
    };
    switch (format) {
    case SampleFormat::Pcm16:
        putLE(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(toInt(v, 32768.0, 32767.0))), 2);
        break;
    case SampleFormat::Pcm24:
        putLE(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(toInt(v, 8388608.0, 8388607.0))), 3);
        break;
    case SampleFormat::Pcm32:
        putLE(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(toInt(v, 2147483648.0, 2147483647.0))), 4);
        break;
    case SampleFormat::Float32: {
        const auto f = static_cast<float>(v);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putLE(out, bits, 4);
        break;
    }
    case SampleFormat::Float64: {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        putLE(out, bits, 8);
        break;
    }
    }
}

} // namespace

bool WavFile::parse(const std::string& bytes, AudioData& audio, SampleFormat& format, std::string& error)
{
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    // The RIFF size may be larger than the file (truncated) or smaller (trailing data); the
    // chunks are checked one by one instead.
    bool haveFormat = false;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::string id = bytes.substr(pos, 4);
        const std::uint32_t size = le(bytes, pos + 4, 4);
        const std::size_t body = pos + 8;
        if (size > bytes.size() - body) {
            error = "chunk '" + id + "' runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            if (size < 16) {
                error = "format chunk is too short";
                return false;
            }
            std::uint16_t tag = static_cast<std::uint16_t>(le(bytes, body, 2));
            channels = static_cast<std::uint16_t>(le(bytes, body + 2, 2));
            sampleRate = le(bytes, body + 4, 4);
            const std::uint16_t blockAlign = static_cast<std::uint16_t>(le(bytes, body + 12, 2));
            const std::uint16_t bits = static_cast<std::uint16_t>(le(bytes, body + 14, 2));
            if (tag == kFormatExtensible) {
                if (size < 40) {
                    error = "extensible format chunk is too short";
                    return false;
                }
                tag = static_cast<std::uint16_t>(le(bytes, body + 24, 2));
                if (std::memcmp(bytes.data() + body + 26, kSubFormatTail, sizeof(kSubFormatTail)) != 0) {
                    error = "unsupported extensible sub-format";
                    return false;
                }
            }
            if (tag == kFormatPcm && bits == 16) format = SampleFormat::Pcm16;
            else if (tag == kFormatPcm && bits == 24) format = SampleFormat::Pcm24;
            else if (tag == kFormatPcm && bits == 32) format = SampleFormat::Pcm32;
            else if (tag == kFormatFloat && bits == 32) format = SampleFormat::Float32;
            else if (tag == kFormatFloat && bits == 64) format = SampleFormat::Float64;
            else {
                error = "unsupported sample format (tag " + std::to_string(tag) + ", " + std::to_string(bits) +
                        " bits); 16/24/32-bit PCM and 32/64-bit float are supported";
                return false;
            }
            if (channels == 0 || channels > kMaxChannels) {
                error = "unsupported channel count " + std::to_string(channels) + " (1 to " +
                        std::to_string(kMaxChannels) + ")";
                return false;
            }
            if (sampleRate == 0) {
                error = "sample rate is 0";
                return false;
            }
            if (blockAlign != channels * bytesPerSample(format)) {
                error = "block alignment " + std::to_string(blockAlign) + " does not match " +
                        std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
                return false;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                error = "data chunk comes before the format chunk";
                return false;
            }
            const std::size_t frameBytes = channels * static_cast<std::size_t>(bytesPerSample(format));
            if (size % frameBytes != 0) {
                error = "data chunk holds a partial sample frame";
                return false;
            }
            const std::size_t frames = size / frameBytes;
            audio.sampleRate = sampleRate;
            audio.channels.assign(channels, std::vector<double>(frames));
            const char* p = bytes.data() + body;
            const int step = bytesPerSample(format);
            for (std::size_t f = 0; f < frames; ++f) {
                for (std::uint16_t c = 0; c < channels; ++c, p += step) {
                    audio.channels[c][f] = decode(p, format);
                }
            }
            return true;
        }
        // Chunks are padded to an even size.
        pos = body + size + (size & 1);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

bool WavFile::read(const std::string& path, AudioData& audio, SampleFormat& format, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "'";
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    if (!parse(content.str(), audio, format, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string WavFile::serialize(const AudioData& audio, SampleFormat format, std::string& error)
{
    const std::size_t channels = audio.channels.size();
    if (channels == 0 || channels > kMaxChannels) {
        error = "cannot write " + std::to_string(channels) + " channels";
        return {};
    }
    if (audio.sampleRate == 0) {
        error = "cannot write a sample rate of 0";
        return {};
    }
    const std::size_t frames = audio.frameCount();
    for (const auto& channel : audio.channels) {
        if (channel.size() != frames) {
            error = "channels differ in length";
            return {};
        }
    }
    const int step = bytesPerSample(format);
    const bool isFloat = format == SampleFormat::Float32 || format == SampleFormat::Float64;
    const std::uint64_t dataSize = static_cast<std::uint64_t>(frames) * channels * static_cast<std::uint64_t>(step);
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    if (dataSize + 4 + 8 + fmtSize + 8 > std::numeric_limits<std::uint32_t>::max() - 1) {
        error = "audio is too long for a WAV file";
        return {};
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(dataSize) + 64);
    out += "RIFF";
    putLE(out, 4 + 8 + fmtSize + 8 + dataSize + (dataSize & 1), 4);
    out += "WAVEfmt ";
    putLE(out, fmtSize, 4);
    putLE(out, isFloat ? kFormatFloat : kFormatPcm, 2);
    putLE(out, channels, 2);
    putLE(out, audio.sampleRate, 4);
    putLE(out, static_cast<std::uint64_t>(audio.sampleRate) * channels * static_cast<std::uint64_t>(step), 4);
    putLE(out, channels * static_cast<std::size_t>(step), 2);
    putLE(out, static_cast<std::uint64_t>(step) * 8, 2);
    if (isFloat) {
        putLE(out, 0, 2);
    }
    out += "data";
    putLE(out, dataSize, 4);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            encode(out, audio.channels[c][f], format);
        }
    }
    if (dataSize & 1) {
        out += '\0';
    }
    return out;
}

bool WavFile::write(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    const std::string bytes = serialize(audio, format, error);
    if (bytes.empty()) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create '" + path + "'";
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

const char* WavFile::formatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16: return "pcm16";
    case SampleFormat::Pcm24: return "pcm24";
    case SampleFormat::Pcm32: return "pcm32";
    case SampleFormat::Float32: return "float32";
    case SampleFormat::Float64: return "float64";
    }
    return "?";
}

bool WavFile::formatFromName(const std::string& name, SampleFormat& format)
{
    for (SampleFormat f : {SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Pcm32, SampleFormat::Float32,
                           SampleFormat::Float64}) {
        if (name == formatName(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

} // namespace glent::vst3host
