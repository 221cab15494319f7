/*
 * Converts between WAV bytes and per-channel sample arrays in five sample formats. On the way in,
 * parseLayout checks the chunks and records where the samples lie, then decode turns a range of
 * frames into float or double; WavReader does this over a mapped file. On the way out, header
 * fixes the sizes in advance from the frame count, so a WavWriter is opened with the total, given
 * exactly that many frames in order, and then finished. withFormat picks the per-sample code once
 * per call. Reading and writing failures return false or an empty string with error set.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glent::vst3host {

namespace {

// Format tags of the fmt chunk. parseLayout accepts all three, while header writes just the first
// two.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The GUID of an extensible format's sub-format, after its first two bytes (the format tag).
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Frames encoded per block when writing: 64 KiB of float32 stereo.
constexpr std::size_t kFramesPerBlock = 8192;

// Reads size bytes, at most 4, as a little-endian number: 80 BB 00 00 in hex gives 0xBB80, 48000.
// The caller must have checked that they lie inside bytes. The cast to unsigned char keeps bytes
// of 0x80 and up from being sign-extended over the rest.
std::uint32_t le(std::string_view bytes, std::size_t pos, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Appends the low size bytes of value, lowest first; higher bits are dropped, so the caller must
// know that the value fits.
void putLE(std::string& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::uint32_t load32(const unsigned char* u)
{
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

// One sample as a double. Integer formats are divided by 2 to the power of bits - 1, so full
// negative scale is exactly -1.0 and the positive peak stays just below 1.0.
template <SampleFormat F>
double decodeOne(const unsigned char* u)
{
    if constexpr (F == SampleFormat::Pcm16) {
        return static_cast<std::int16_t>(u[0] | (u[1] << 8)) / 32768.0;
    } else if constexpr (F == SampleFormat::Pcm24) {
        std::int32_t v = u[0] | (u[1] << 8) | (u[2] << 16);
        // Extends the sign of the 24-bit value by hand: FF FF FF is 16777215, minus 16777216 gives
        // -1.
        if (v & 0x800000) v -= 0x1000000;
        return v / 8388608.0;
    } else if constexpr (F == SampleFormat::Pcm32) {
        return static_cast<std::int32_t>(load32(u)) / 2147483648.0;
    } else if constexpr (F == SampleFormat::Float32) {
        // The bits are assembled from bytes and then copied into the float, so p needs no
        // alignment and the result does not depend on the machine's byte order.
        const std::uint32_t bits = load32(u);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    } else {
        const std::uint64_t bits = load32(u) | (static_cast<std::uint64_t>(load32(u + 4)) << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
}

// count interleaved frames at p into to[c], channel after channel (a block's frames stay in the
// cache between the channels); the channels holding a sample other than zero.
template <SampleFormat F, typename T>
std::uint64_t decodeFrames(const char* p, std::size_t count, std::size_t channels, T* const* to)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t step = static_cast<std::size_t>(WavFile::bytesPerSample(F));
    const std::size_t stride = channels * step;
    std::uint64_t audible = 0;
    for (std::size_t c = 0; c < channels; ++c) {
        T* out = to[c];
        const unsigned char* at = u + c * step;
        bool any = false;
        for (std::size_t f = 0; f < count; ++f, at += stride) {
            const double v = decodeOne<F>(at);
            out[f] = static_cast<T>(v);
            // Tested on the double before narrowing, so a tiny float64 sample that becomes 0 as a
            // float still counts. Negative zero counts as silence, NaN does not.
            any |= v != 0.0;
        }
        // The mask has 64 bits, and shifting by 64 or more would be undefined. Channels from 64 on
        // are decoded but not reported.
        if (any && c < 64) {
            audible |= std::uint64_t{1} << c;
        }
    }
    return audible;
}

// Runs run.operator()<F>() with the format as a template argument, so that the per-sample loops
// are compiled once per format.
template <typename Run>
void withFormat(SampleFormat format, Run&& run)
{
    switch (format) {
    case SampleFormat::Pcm16: run.template operator()<SampleFormat::Pcm16>(); break;
    case SampleFormat::Pcm24: run.template operator()<SampleFormat::Pcm24>(); break;
    case SampleFormat::Pcm32: run.template operator()<SampleFormat::Pcm32>(); break;
    case SampleFormat::Float32: run.template operator()<SampleFormat::Float32>(); break;
    case SampleFormat::Float64: run.template operator()<SampleFormat::Float64>(); break;
    }
}

// Writes the low size bytes of value, lowest first, whatever the byte order of the machine.
void store(unsigned char* p, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Scales and rounds x to a whole number within [-maxValue - 1, maxValue]. With scale 32768 and
// maxValue 32767, 1.0 becomes 32768 and is clamped to 32767, while -1.0 gives -32768 unclamped.
double toInt(double x, double scale, double maxValue)
{
    // NaN would pass both comparisons below, and converting it to an integer is undefined, so it
    // is written as silence.
    if (std::isnan(x)) return 0.0;
    // Clamping happens while the value is still a double, because casting an out-of-range double
    // to an integer is undefined as well.
    const double scaled = std::round(x * scale);
    return scaled > maxValue ? maxValue : (scaled < -maxValue - 1 ? -maxValue - 1 : scaled);
}

// Inverse of decodeOne, with the same scales, so integer samples that were decoded to double come
// back unchanged. Integer formats clip at full scale; float formats keep values beyond 1.0.
template <SampleFormat F>
void encodeOne(unsigned char* p, double v)
{
    if constexpr (F == SampleFormat::Pcm16) {
        // The signed cast comes first and the unsigned one second: -1 becomes 0xFFFF, the two's
        // complement pattern that store then cuts into bytes.
        store(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(toInt(v, 32768.0, 32767.0))), 2);
    } else if constexpr (F == SampleFormat::Pcm24) {
        store(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(toInt(v, 8388608.0, 8388607.0))), 3);
    } else if constexpr (F == SampleFormat::Pcm32) {
        store(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(toInt(v, 2147483648.0, 2147483647.0))), 4);
    } else if constexpr (F == SampleFormat::Float32) {
        const auto f = static_cast<float>(v);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        store(p, bits, 4);
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        store(p, bits, 8);
    }
}

// count frames of from[c], interleaved, into out (room for count frames).
template <SampleFormat F, typename T>
void encodeFrames(const T* const* from, std::size_t channels, std::size_t count, unsigned char* out)
{
    const std::size_t step = static_cast<std::size_t>(WavFile::bytesPerSample(F));
    for (std::size_t c = 0; c < channels; ++c) {
        const T* in = from[c];
        unsigned char* at = out + c * step;
        for (std::size_t f = 0; f < count; ++f, at += channels * step) {
            encodeOne<F>(at, static_cast<double>(in[f]));
        }
    }
}

// False with error set when audio's channels differ in length.
bool sameLengths(const AudioData& audio, std::string& error)
{
    // The encoders read the same number of frames from every channel pointer, so a shorter channel
    // would be read past its end.
    for (const auto& channel : audio.channels) {
        if (channel.size() != audio.frameCount()) {
            error = "channels differ in length";
            return false;
        }
    }
    return true;
}

// The channels' sample pointers from frame first on.
std::vector<const double*> channelsFrom(const AudioData& audio, std::size_t first)
{
    // The pointers refer to audio's own vectors and hold until a channel is resized. first may not
    // exceed the channel length.
    std::vector<const double*> from;
    for (const auto& channel : audio.channels) {
        from.push_back(channel.data() + first);
    }
    return from;
}

// audio and format shaped for the samples layout describes; the channels' sample pointers.
std::vector<double*> shapedFor(const WavLayout& layout, AudioData& audio, SampleFormat& format)
{
    format = layout.format;
    audio.sampleRate = layout.sampleRate;
    // The outer vector gets its final size before any pointer is taken, and each channel is
    // resized before its data() is stored, so no later step moves the samples. Old samples that
    // survive the resize are overwritten by the decode that follows.
    audio.channels.resize(layout.channels);
    std::vector<double*> to;
    for (std::vector<double>& channel : audio.channels) {
        channel.resize(layout.frames);
        to.push_back(channel.data());
    }
    return to;
}

} // namespace

// The bytes that go before the samples, or an empty string with error set. dataSize receives the
// length of the sample data without the pad byte, which the caller has to append when that length
// is odd.
std::string WavFile::header(std::size_t channels, std::uint32_t sampleRate, std::size_t frames, SampleFormat format,
                            std::uint64_t& dataSize, std::string& error)
{
    if (channels == 0 || channels > WavFile::kMaxChannels) {
        error = "cannot write " + std::to_string(channels) + " channels";
        return {};
    }
    if (sampleRate == 0) {
        error = "cannot write a sample rate of 0";
        return {};
    }
    const int step = WavFile::bytesPerSample(format);
    const bool isFloat = format == SampleFormat::Float32 || format == SampleFormat::Float64;
    dataSize = static_cast<std::uint64_t>(frames) * channels * static_cast<std::uint64_t>(step);
    // Float formats carry a two-byte extension size after the 16 common bytes, so the whole header
    // is 46 bytes for float and 44 for PCM.
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    // The RIFF size field has 32 bits. The limit is one below its maximum to leave room for the
    // pad byte added to the sum below.
    if (dataSize + 4 + 8 + fmtSize + 8 > std::numeric_limits<std::uint32_t>::max() - 1) {
        error = "audio is too long for a WAV file";
        return {};
    }
    std::string out;
    out += "RIFF";
    // Counts all that follows this field, pad byte included. One mono 24-bit frame gives 4 + 8 +
    // 16 + 8 + 3 + 1 = 40, in a file of 48 bytes.
    putLE(out, 4 + 8 + fmtSize + 8 + dataSize + (dataSize & 1), 4);
    out += "WAVEfmt ";
    putLE(out, fmtSize, 4);
    putLE(out, isFloat ? kFormatFloat : kFormatPcm, 2);
    putLE(out, channels, 2);
    putLE(out, sampleRate, 4);
    // Bytes per second: 48000 Hz in float32 stereo gives 48000 * 2 * 4 = 384000.
    putLE(out, static_cast<std::uint64_t>(sampleRate) * channels * static_cast<std::uint64_t>(step), 4);
    putLE(out, channels * static_cast<std::size_t>(step), 2);
    putLE(out, static_cast<std::uint64_t>(step) * 8, 2);
    if (isFloat) {
        // The extension is empty.
        putLE(out, 0, 2);
    }
    out += "data";
    // Unlike the RIFF size, this one leaves out the pad byte, so that a reader does not take it
    // for sample data.
    putLE(out, dataSize, 4);
    return out;
}

void WavFile::encode(const double* const* from, std::size_t channels, std::size_t count, SampleFormat format,
                     unsigned char* out)
{
    withFormat(format, [&]<SampleFormat F>() { encodeFrames<F>(from, channels, count, out); });
}

void WavFile::encode(const float* const* from, std::size_t channels, std::size_t count, SampleFormat format,
                     unsigned char* out)
{
    withFormat(format, [&]<SampleFormat F>() { encodeFrames<F>(from, channels, count, out); });
}

// Size of one sample in the file. Pcm24 is packed in three bytes. Frame offsets, buffer sizes and
// the block alignment check all derive from this, so it must agree with what decodeOne reads and
// encodeOne writes.
int WavFile::bytesPerSample(SampleFormat format)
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

// audio and format are changed after the layout has been accepted, so a refused file leaves them
// as they were.
bool WavFile::parse(std::string_view bytes, AudioData& audio, SampleFormat& format, std::string& error)
{
    WavLayout layout;
    if (!parseLayout(bytes, layout, error)) {
        return false;
    }
    decode(bytes, layout, 0, layout.frames, shapedFor(layout, audio, format).data());
    return true;
}

namespace {

// Frames [first, first + count) of the samples layout found in bytes into to[c].
template <typename T>
std::uint64_t decodeBlock(std::string_view bytes, const WavLayout& layout, std::size_t first, std::size_t count,
                          T* const* to)
{
    // Frame 100 of 16-bit stereo with dataOffset 44 starts at byte 44 + 100 * 2 * 2 = 444. The
    // range is not checked here: first + count must stay within layout.frames.
    const char* p =
        bytes.data() + layout.dataOffset + first * layout.channels * WavFile::bytesPerSample(layout.format);
    std::uint64_t audible = 0;
    withFormat(layout.format, [&]<SampleFormat F>() { audible = decodeFrames<F>(p, count, layout.channels, to); });
    return audible;
}

} // namespace

std::uint64_t WavFile::decode(std::string_view bytes, const WavLayout& layout, std::size_t first, std::size_t count,
                              double* const* to)
{
    return decodeBlock(bytes, layout, first, count, to);
}

std::uint64_t WavFile::decode(std::string_view bytes, const WavLayout& layout, std::size_t first, std::size_t count,
                              float* const* to)
{
    return decodeBlock(bytes, layout, first, count, to);
}

// Walks the chunks up to the first data chunk and skips those it does not know. layout is filled
// in at that point and stays untouched on failure. An accepted layout lies wholly inside bytes,
// which decode relies on.
bool WavFile::parseLayout(std::string_view bytes, WavLayout& layout, std::string& error)
{
    SampleFormat format = SampleFormat::Float32;
    // The length test comes first so that the comparisons see complete fields.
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
    // A chunk header takes 8 bytes; fewer left over at the end are ignored. pos may land one past
    // the end when a last odd chunk lacks its pad byte, and the loop then simply stops.
    while (pos + 8 <= bytes.size()) {
        const std::string id(bytes.substr(pos, 4));
        const std::uint32_t size = le(bytes, pos + 4, 4);
        const std::size_t body = pos + 8;
        // The loop condition ensures body <= bytes.size(), so the subtraction cannot wrap.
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
                // An extensible chunk keeps the real tag in the first two bytes of the sub-format
                // at offset 24. The GUID ends at offset 40, hence the length test above. With tag
                // replaced, the checks below serve both kinds of chunk.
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
            // decodeFrames steps by channels times packed sample size. Stereo 24-bit samples
            // stored in four bytes each would announce 8 instead of 6 and are refused here, as
            // they would be decoded from wrong offsets.
            if (blockAlign != channels * WavFile::bytesPerSample(format)) {
                error = "block alignment " + std::to_string(blockAlign) + " does not match " +
                        std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
                return false;
            }
            haveFormat = true;
        } else if (id == "data") {
            // The frame size needed to count the frames is known once a format chunk has been
            // accepted; that also rules out a division by zero below.
            if (!haveFormat) {
                error = "data chunk comes before the format chunk";
                return false;
            }
            const std::size_t frameBytes = channels * static_cast<std::size_t>(WavFile::bytesPerSample(format));
            // An empty data chunk passes and gives a layout of 0 frames.
            if (size % frameBytes != 0) {
                error = "data chunk holds a partial sample frame";
                return false;
            }
            layout.format = format;
            layout.sampleRate = sampleRate;
            layout.channels = channels;
            layout.dataOffset = body;
            layout.frames = size / frameBytes;
            return true;
        }
        // Chunks are padded to an even size.
        pos = body + size + (size & 1);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

// The mapping lasts as long as the local reader. The samples are decoded into audio's own vectors,
// so nothing in the result points into the file.
bool WavFile::read(const std::string& path, AudioData& audio, SampleFormat& format, std::string& error)
{
    WavReader reader;
    if (!reader.open(path, error)) {
        return false;
    }
    reader.decode(0, reader.layout().frames, shapedFor(reader.layout(), audio, format).data());
    return true;
}

// The whole file as bytes in memory, or an empty string with error set. A successful header is
// never empty, so one test covers both unequal channel lengths and refused parameters.
std::string WavFile::serialize(const AudioData& audio, SampleFormat format, std::string& error)
{
    std::uint64_t dataSize = 0;
    std::string out;
    if (sameLengths(audio, error)) {
        out = header(audio.channels.size(), audio.sampleRate, audio.frameCount(), format, dataSize, error);
    }
    if (out.empty()) {
        return {};
    }
    const std::size_t headerBytes = out.size();
    // The pad byte of an odd data size stays 0.
    out.resize(headerBytes + static_cast<std::size_t>(dataSize) + (dataSize & 1));
    encode(channelsFrom(audio, 0).data(), audio.channels.size(), audio.frameCount(), format,
           reinterpret_cast<unsigned char*>(out.data() + headerBytes));
    return out;
}

bool WavFile::write(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    WavWriter writer;
    const std::size_t frames = audio.frameCount();
    // The lengths are compared before the writer opens the path, so unsuitable audio does not
    // truncate an existing file.
    if (!sameLengths(audio, error) ||
        !writer.open(path, audio.channels.size(), audio.sampleRate, frames, format, error)) {
        return false;
    }
    // The samples go out block by block, never as one copy of the whole file.
    for (std::size_t first = 0; first < frames; first += kFramesPerBlock) {
        // The last block takes what remains: 20000 frames go out as 8192, 8192 and 3616. With no
        // frames the loop is skipped and finish completes a file without samples.
        if (!writer.write(channelsFrom(audio, first).data(), std::min(kFramesPerBlock, frames - first), error)) {
            return false;
        }
    }
    return writer.finish(error);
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

// Compares with formatName's results, so a name has one spelling for both directions. The match is
// exact, case included, and format is left alone when none fits.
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

WavReader::~WavReader()
{
    if (mapping_ != nullptr) {
        munmap(mapping_, mappedBytes_);
    }
}

// Maps the file and parses its layout; samples are decoded later, on request. The descriptor can
// be closed once the mapping exists, since the mapping stays valid without it.
bool WavReader::open(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open '" + path + "'";
        return false;
    }
    // A folder or a device has no size.
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure) {
        ::close(fd);
        error = "cannot read '" + path + "': " + failure.message();
        return false;
    }
    // mmap refuses a length of 0, so an empty file is not mapped and parseLayout rejects its
    // missing header instead.
    if (size > 0) {
        void* mapped = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            error = "cannot read '" + path + "'";
            return false;
        }
        // Read front to back, once.
        madvise(mapped, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
        // Stored before the layout is parsed, so that the destructor also releases the mapping of
        // a file that turns out not to be a usable WAV.
        mapping_ = mapped;
        mappedBytes_ = static_cast<std::size_t>(size);
        bytes_ = std::string_view(static_cast<const char*>(mapped), mappedBytes_);
    }
    ::close(fd);
    if (!WavFile::parseLayout(bytes_, layout_, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool WavWriter::open(const std::string& path, std::size_t channels, std::uint32_t sampleRate, std::size_t frames,
                     SampleFormat format, std::string& error)
{
    // Built before the file is opened, so refused parameters leave an existing file at path
    // intact. It already holds the final sizes, which is why the frame count must be known now and
    // nothing is patched afterwards.
    const std::string head = WavFile::header(channels, sampleRate, frames, format, dataSize_, error);
    if (head.empty()) {
        return false;
    }
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = "cannot create '" + path + "'";
        return false;
    }
    path_ = path;
    channels_ = channels;
    frames_ = frames;
    format_ = format;
    written_ = 0;
    pending_ = 0;
    // Not checked here: a failed stream stays failed, and flush reports it.
    out_.write(head.data(), static_cast<std::streamsize>(head.size()));
    return true;
}

template <typename T>
bool WavWriter::writeFrames(const T* const* from, std::size_t count, std::string& error)
{
    // written_ never exceeds frames_ thanks to this test, so the subtraction cannot wrap. A
    // refused call adds nothing.
    if (count > frames_ - written_) {
        error = "more frames than announced for '" + path_ + "'";
        return false;
    }
    // A render hands over one host block at a time, a few kilobytes, which the file stream passes
    // straight to the system: the blocks are gathered here and written in large pieces.
    const std::size_t bytes = count * channels_ * static_cast<std::size_t>(WavFile::bytesPerSample(format_));
    // Between successful calls pending_ stays below kWriteBytes, so small blocks can still
    // overshoot that size; the buffer then grows to fit and is not shrunk again.
    if (block_.size() < pending_ + bytes) {
        block_.resize(std::max(pending_ + bytes, kWriteBytes));
    }
    WavFile::encode(from, channels_, count, format_, block_.data() + pending_);
    pending_ += bytes;
    // Counts frames accepted, which may still be waiting in block_.
    written_ += count;
    // Below the threshold nothing is written, so a full disk may show up in a later call or in
    // finish.
    return pending_ < kWriteBytes || flush(error);
}

// Hands the gathered bytes to the stream and empties the buffer, even on failure. With nothing
// pending it still reports an earlier stream error.
bool WavWriter::flush(std::string& error)
{
    out_.write(reinterpret_cast<const char*>(block_.data()), static_cast<std::streamsize>(pending_));
    pending_ = 0;
    if (!out_) {
        error = "cannot write '" + path_ + "'";
        return false;
    }
    return true;
}

bool WavWriter::write(const double* const* from, std::size_t count, std::string& error)
{
    return writeFrames(from, count, error);
}

bool WavWriter::write(const float* const* from, std::size_t count, std::string& error)
{
    return writeFrames(from, count, error);
}

// Has to be called after the last write: samples gathered since the last flush reach the file
// here.
bool WavWriter::finish(std::string& error)
{
    // The header has promised frames_ frames, so a shorter total is an error.
    if (written_ != frames_) {
        error = "'" + path_ + "' holds " + std::to_string(written_) + " of " + std::to_string(frames_) + " frames";
        return false;
    }
    if (!flush(error)) {
        return false;
    }
    // Chunks take an even number of bytes: three bytes of data are followed by one zero. It must
    // come after the flush to land behind the last sample.
    if (dataSize_ & 1) {
        out_.put(0);
    }
    // Closing pushes out what the stream itself still buffers, so the last write errors can be
    // seen only after it.
    out_.close();
    if (!out_) {
        error = "cannot write '" + path_ + "'";
        return false;
    }
    return true;
}

} // namespace glent::vst3host
