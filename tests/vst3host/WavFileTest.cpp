// The command-line host's WAV reader and writer: every format round-trips, malformed files give a
// clear error and never a crash.

#include "WavFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <random>

namespace {

using glent::vst3host::AudioData;
using glent::vst3host::SampleFormat;
using glent::vst3host::WavFile;

// Gives each channel its own frequency (channel c runs c + 1 times as fast as channel 0), so
// swapped channels show up in a comparison. The peak of 0.9 stays below full scale, and frame 0 is
// exactly zero in every channel.
AudioData testSignal(std::size_t channels, std::size_t frames)
{
    AudioData audio;
    audio.sampleRate = 44100;
    audio.channels.assign(channels, std::vector<double>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t f = 0; f < frames; ++f) {
            audio.channels[c][f] = 0.9 * std::sin(0.013 * static_cast<double>(f * (c + 1)));
        }
    }
    return audio;
}

// Overwrites size bytes in place, lowest first; the string must already reach pos + size. For
// example 0xFFFE with size 2 stores FE, then FF.
void putLE(std::string& s, std::size_t pos, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) s[pos + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

TEST(WavFile, EveryFormatRoundTripsWithinItsResolution)
{
    const AudioData audio = testSignal(3, 257);
    // The integer tolerances for 16 and 24 bits are one step of the format, 1/2^15 and 1/2^23.
    // Float64 has to come back exactly.
    for (auto [format, tolerance] : {std::pair{SampleFormat::Pcm16, 1.0 / 32768}, std::pair{SampleFormat::Pcm24, 1.0 / 8388608},
                                     std::pair{SampleFormat::Pcm32, 1e-9}, std::pair{SampleFormat::Float32, 1e-7},
                                     std::pair{SampleFormat::Float64, 0.0}}) {
        std::string error;
        const std::string bytes = WavFile::serialize(audio, format, error);
        ASSERT_FALSE(bytes.empty()) << error;
        AudioData back;
        SampleFormat backFormat;
        ASSERT_TRUE(WavFile::parse(bytes, back, backFormat, error)) << WavFile::formatName(format) << ": " << error;
        EXPECT_EQ(backFormat, format);
        EXPECT_EQ(back.sampleRate, 44100u);
        // The counts are asserted, not just expected, because the loops below index by them.
        ASSERT_EQ(back.channels.size(), 3u);
        ASSERT_EQ(back.frameCount(), 257u);
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t f = 0; f < 257; ++f) {
                ASSERT_NEAR(back.channels[c][f], audio.channels[c][f], tolerance) << WavFile::formatName(format);
            }
        }
    }
}

TEST(WavFile, ReadsTheExtensibleFormatAndSkipsUnknownChunks)
{
    std::string error;
    const std::string plain = WavFile::serialize(testSignal(2, 10), SampleFormat::Float32, error);
    // Rebuild as: RIFF, WAVE, an odd-sized "junk" chunk with its pad byte, an extensible fmt, data.
    std::string fmt(8 + 40, '\0');
    fmt.replace(0, 4, "fmt ");
    // The positions include the chunk's 8-byte header, so the first field of the 40-byte body is
    // at 8. The body is the 18 bytes of a plain format with its extension size, then the 22 bytes
    // of extension announced at 24.
    putLE(fmt, 4, 40, 4);
    // 0xFFFE marks the extensible form: the real sample format is then given by the GUID in the
    // extension, not by this field.
    putLE(fmt, 8, 0xFFFE, 2);
    putLE(fmt, 10, 2, 2);
    putLE(fmt, 12, 44100, 4);
    // Bytes per second: 44100 frames of 8 bytes, which is 2 channels of 4 bytes each.
    putLE(fmt, 16, 44100 * 8, 4);
    putLE(fmt, 20, 8, 2);
    putLE(fmt, 22, 32, 2);
    putLE(fmt, 24, 22, 2);
    putLE(fmt, 26, 32, 2);
    putLE(fmt, 28, 3, 4);
    const unsigned char guid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // Position 32 is the 8-byte header plus 24 bytes of body; the 16 bytes fill the chunk exactly
    // to its end at 48.
    fmt.replace(32, 16, reinterpret_cast<const char*>(guid), 16);
    const std::size_t dataAt = plain.find("data");
    // The junk chunk declares 3 bytes, holds "xyz" and is followed by a pad byte that its size
    // does not count; a reader that forgets the pad looks for the next chunk one byte too early.
    // The explicit length of 8 keeps the zeros that would otherwise end the literal.
    std::string file = "RIFF0000WAVEjunk" + std::string("\x03\0\0\0xyz\0", 8) + fmt + plain.substr(dataAt);
    // The RIFF size counts everything after the first 8 bytes and replaces the "0000" placeholder.
    putLE(file, 4, static_cast<std::uint32_t>(file.size() - 8), 4);
    AudioData audio;
    SampleFormat format;
    ASSERT_TRUE(WavFile::parse(file, audio, format, error)) << error;
    EXPECT_EQ(format, SampleFormat::Float32);
    EXPECT_EQ(audio.frameCount(), 10u);
}

TEST(WavFile, MalformedFilesAreRefusedWithAClearMessage)
{
    std::string error;
    const std::string good = WavFile::serialize(testSignal(2, 4), SampleFormat::Pcm16, error);
    // Returns a changed copy, so each case starts from the same good file and differs in one field
    // only.
    auto patched = [&](std::size_t pos, std::uint32_t value, int size) {
        std::string s = good;
        putLE(s, pos, value, size);
        return s;
    };
    // The positions are those of a 44-byte header: format chunk at 12 with its size at 16, format
    // code at 20, channels at 22, rate at 24, block alignment at 32, bits at 34, data chunk at 36
    // with its size at 40. The good file has 4 frames of 2 x 2 bytes, so a data size of 5 still
    // fits in the file but leaves a partial frame, and an alignment of 3 contradicts the 4 bytes
    // per frame. The size 0xFFFFFFF0 would wrap to a small end position if added in 32 bits.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "not a WAV file"},
        {"RIFF\0\0\0\0WAVX", "not a WAV file"},
        {good.substr(0, 30), "runs past the end"},
        {good.substr(0, 12), "no format chunk"},
        {patched(16, 12, 4), "too short"},
        {patched(20, 2, 2), "unsupported sample format"},
        {patched(34, 20, 2), "unsupported sample format"},
        {patched(22, 0, 2), "channel count 0"},
        {patched(22, 65, 2), "channel count 65"},
        {patched(24, 0, 4), "sample rate is 0"},
        {patched(32, 3, 2), "block alignment"},
        {patched(40, 5, 4), "partial sample frame"},
        {patched(40, 0xFFFFFFF0u, 4), "runs past the end"},
        {good.substr(0, 36), "no data chunk"},
        {std::string(good).replace(12, 4, "data"), "before the format chunk"},
    };
    for (const auto& c : cases) {
        AudioData audio;
        SampleFormat format;
        // Cleared so that a message left by the previous case cannot satisfy the search.
        error.clear();
        EXPECT_FALSE(WavFile::parse(c.bytes, audio, format, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << "expected '" << c.message << "', got '" << error << "'";
    }
}

TEST(WavFile, NoTruncationOrCorruptionCrashesTheReader)
{
    std::string error;
    const std::string good = WavFile::serialize(testSignal(2, 16), SampleFormat::Pcm24, error);
    AudioData audio;
    SampleFormat format;
    // Tries every prefix, from the empty file to one byte short. The result is ignored: the reader
    // only has to return.
    for (std::size_t n = 0; n < good.size(); ++n) {
        WavFile::parse(good.substr(0, n), audio, format, error);
    }
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string bad = good;
        for (int flips = 0; flips < 3; ++flips) {
            // The damage stays within the first 48 bytes, where the headers start, because changed
            // sample values would hardly test the parser. One position may be drawn twice, so a
            // round changes up to three bytes.
            bad[random() % 48] = static_cast<char>(random());
        }
        // Damaged bytes may still form a valid file; then the channels must at least agree in
        // length with frameCount().
        if (WavFile::parse(bad, audio, format, error)) {
            for (const auto& channel : audio.channels) EXPECT_EQ(channel.size(), audio.frameCount());
        }
    }
}

TEST(WavFile, FilesAreWrittenInBlocksAndReadBackWhole)
{
    // Three channels of 24 bits make an odd data size (a pad byte) over more than two blocks.
    const AudioData audio = testSignal(3, 20001);
    const std::string path = ::testing::TempDir() + "wavfile-blocks.wav";
    std::string error;
    ASSERT_TRUE(WavFile::write(path, audio, SampleFormat::Pcm24, error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The block-wise writer must give the same bytes as the serializer that builds the file in
    // memory.
    EXPECT_EQ(written, WavFile::serialize(audio, SampleFormat::Pcm24, error));
    EXPECT_EQ(written.size() % 2, 0u);

    AudioData back;
    SampleFormat format;
    ASSERT_TRUE(WavFile::read(path, back, format, error)) << error;
    EXPECT_EQ(format, SampleFormat::Pcm24);
    ASSERT_EQ(back.channels.size(), 3u);
    ASSERT_EQ(back.frameCount(), 20001u);
    for (std::size_t c = 0; c < 3; ++c) {
        // Checks the last frame, which is wrong if any block before it was lost or shifted.
        EXPECT_NEAR(back.channels[c][20000], audio.channels[c][20000], 1.0 / 8388608) << c;
    }
    std::remove(path.c_str());

    const struct {
        bool write;
        std::string path;
        const char* message;
    } failures[] = {
        {false, ::testing::TempDir() + "wavfile-missing.wav", "cannot open"},
        {false, ::testing::TempDir(), "cannot read"}, // a folder
        {true, ::testing::TempDir() + "no-such-folder/out.wav", "cannot create"},
    };
    // The flag write selects the call under test; each failure must name the step that failed, so
    // a folder is reported as unreadable and not as missing.
    for (const auto& f : failures) {
        error.clear();
        EXPECT_FALSE(f.write ? WavFile::write(f.path, audio, SampleFormat::Pcm16, error)
                             : WavFile::read(f.path, back, format, error))
            << f.path;
        EXPECT_NE(error.find(f.message), std::string::npos) << error;
    }
}

// A file read from its mapping and written block by block, in blocks of any length and either
// precision, holds what a whole read and a whole write give, in every format. The files are larger
// than what the writer gathers before it writes.
TEST(WavFile, TheBlockReaderAndWriterGiveWhatTheWholeFileGives)
{
    constexpr std::size_t kFrames = 50001;
    const AudioData audio = testSignal(3, kFrames);
    const std::string in = ::testing::TempDir() + "wavfile-stream-in.wav";
    const std::string out = ::testing::TempDir() + "wavfile-stream-out.wav";
    for (const SampleFormat format : {SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Pcm32,
                                      SampleFormat::Float32, SampleFormat::Float64}) {
        std::string error;
        ASSERT_TRUE(WavFile::write(in, audio, format, error)) << error;
        AudioData whole;
        SampleFormat read;
        ASSERT_TRUE(WavFile::read(in, whole, read, error)) << error;
        glent::vst3host::WavReader reader;
        ASSERT_TRUE(reader.open(in, error)) << error;
        ASSERT_EQ(reader.layout().frames, kFrames);
        ASSERT_EQ(reader.layout().channels, 3u);
        glent::vst3host::WavWriter writer;
        // The frame count is announced at open, before any sample is written, and finish() holds
        // the writer to it.
        ASSERT_TRUE(writer.open(out, 3, 44100, kFrames, format, error)) << error;
        std::vector<double> wide[3];
        std::vector<float> narrow[3];
        // The blocks grow as 1, 4, 13, 40 and so on, starting at frames 0, 1, 5, 18. The position
        // must advance by the old length before the length grows. The last block starts at 44281
        // and is cut to the remaining 5720 frames.
        for (std::size_t first = 0, count = 1; first < kFrames; first += count, count = count * 3 + 1) {
            count = std::min<std::size_t>(count, kFrames - first);
            double* w[3];
            float* n[3];
            const double* cw[3];
            const float* cn[3];
            for (int c = 0; c < 3; ++c) {
                // The fill of -9 lies outside the signal, so a sample that decode leaves unwritten
                // fails the comparison.
                wide[c].assign(count, -9.0);
                narrow[c].assign(count, -9.0f);
                // The pointers are taken again for each block, after assign, which may move the
                // storage as the blocks grow.
                cw[c] = w[c] = wide[c].data();
                cn[c] = n[c] = narrow[c].data();
            }
            // The expected return value of decode: bit c is set when channel c has a non-zero
            // sample in this block. The first block is frame 0 alone, silent in all channels, and
            // gives 0; the second, frames 1 to 4, gives 7.
            std::uint64_t sounding = 0;
            for (std::uint64_t c = 0; c < 3; ++c) {
                for (std::size_t f = first; f < first + count; ++f) {
                    sounding |= whole.channels[c][f] != 0.0 ? std::uint64_t{1} << c : 0;
                }
            }
            EXPECT_EQ(reader.decode(first, count, w), sounding) << first;
            EXPECT_EQ(reader.decode(first, count, n), sounding) << first;
            for (int c = 0; c < 3; ++c) {
                for (std::size_t f = 0; f < count; ++f) {
                    ASSERT_EQ(wide[c][f], whole.channels[c][first + f]) << c << " " << first + f;
                    ASSERT_EQ(narrow[c][f], static_cast<float>(whole.channels[c][first + f])) << c << " " << first + f;
                }
            }
            // Odd blocks go out in single precision where the format's values are floats exactly.
            const bool single = (first & 1) != 0 && format != SampleFormat::Float64 && format != SampleFormat::Pcm32;
            ASSERT_TRUE(single ? writer.write(cn, count, error) : writer.write(cw, count, error)) << error;
        }
        ASSERT_TRUE(writer.finish(error)) << error;
        AudioData back;
        ASSERT_TRUE(WavFile::read(out, back, read, error)) << error;
        for (int c = 0; c < 3; ++c) {
            // Compared exactly: whole was already rounded to the format by the first write, so
            // decoding and writing it again must change nothing.
            EXPECT_EQ(back.channels[c], whole.channels[c]) << WavFile::formatName(format) << " " << c;
        }
    }
    // Announces 10 frames and writes none, so finish() must refuse.
    glent::vst3host::WavWriter shortWriter;
    std::string error;
    ASSERT_TRUE(shortWriter.open(out, 1, 44100, 10, SampleFormat::Pcm16, error)) << error;
    EXPECT_FALSE(shortWriter.finish(error)) << "fewer frames than the header announced";
    EXPECT_NE(error.find("0 of 10 frames"), std::string::npos) << error;
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST(WavFile, RefusesToWriteWhatNoWavFileHolds)
{
    std::string error;
    AudioData none;
    none.sampleRate = 48000;
    // An empty string is how serialize reports failure; here there are no channels at all.
    EXPECT_TRUE(WavFile::serialize(none, SampleFormat::Float32, error).empty());
    AudioData ragged = testSignal(2, 8);
    // Leaves 8 samples in channel 0 and 7 in channel 1.
    ragged.channels[1].pop_back();
    EXPECT_TRUE(WavFile::serialize(ragged, SampleFormat::Float32, error).empty());
    EXPECT_NE(error.find("differ in length"), std::string::npos);
}

} // namespace
