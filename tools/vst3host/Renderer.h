#pragma once
// Renders audio through a plug-in instance as a host does: bus negotiation, set-up at the file's
// sample rate, activation, block-by-block processing with parameter automation and a process
// context, deactivation. The controller is told each automated value after the block that played
// it, as hosts mirror automation into the editor.

#include "Automation.h"
#include "PluginInstance.h"
#include "WavFile.h"

#include "Vst3/hosting/HostRunLoop.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace glent::vst3host {

struct RenderOptions {
    // Samples per process call, 1 and up.
    Steinberg::int32 blockSize = 512;
    // Steinberg::Vst::kSample32 or kSample64.
    Steinberg::int32 symbolicSampleSize = 0;
    // Steinberg::Vst::kRealtime or kOffline.
    Steinberg::int32 processMode = 0;
    // Silence appended to the input, in samples.
    std::int64_t tailSamples = 0;
    // Sorted by sample; points past the end are dropped.
    std::vector<AutomationPoint> points;
    // The transport's tempo in beats per minute (the process context says playing, from sample 0).
    double tempo = 120.0;
    // Turned once after every process call, as a host's main loop runs between audio blocks; may be null.
    Steinberg::Vst::HostRunLoop* runLoop = nullptr;
};

// The samples a render plays, read block by block.
class RenderInput {
public:
    virtual ~RenderInput() = default;
    virtual std::size_t channelCount() const = 0;
    virtual std::uint32_t sampleRate() const = 0;
    virtual std::int64_t frameCount() const = 0;
    // Frames [first, first + count) of every channel c into to[c]; returns the channels (below 64)
    // that hold a sample other than zero there.
    virtual std::uint64_t read(std::int64_t first, std::int32_t count, float* const* to) const = 0;
    virtual std::uint64_t read(std::int64_t first, std::int32_t count, double* const* to) const = 0;
};

// Where a render's samples go: told their shape before the first block, then given block after
// block, then finished.
class RenderOutput {
public:
    virtual ~RenderOutput() = default;
    virtual bool begin(std::size_t channels, std::uint32_t sampleRate, std::int64_t frames, std::string& error) = 0;
    virtual bool write(const float* const* from, std::int32_t count, std::string& error) = 0;
    virtual bool write(const double* const* from, std::int32_t count, std::string& error) = 0;
    virtual bool finish(std::string& error) = 0;
};

// Audio held in memory as a render's input.
class AudioDataInput : public RenderInput {
public:
    explicit AudioDataInput(const AudioData& audio) : audio_(audio) {}
    std::size_t channelCount() const override { return audio_.channels.size(); }
    std::uint32_t sampleRate() const override { return audio_.sampleRate; }
    std::int64_t frameCount() const override { return static_cast<std::int64_t>(audio_.frameCount()); }
    std::uint64_t read(std::int64_t first, std::int32_t count, float* const* to) const override
    {
        return copy(first, count, to);
    }
    std::uint64_t read(std::int64_t first, std::int32_t count, double* const* to) const override
    {
        return copy(first, count, to);
    }

private:
    template <typename T>
    std::uint64_t copy(std::int64_t first, std::int32_t count, T* const* to) const
    {
        std::uint64_t audible = 0;
        for (std::size_t c = 0; c < audio_.channels.size(); ++c) {
            const double* from = audio_.channels[c].data() + first;
            bool any = false;
            for (std::int32_t i = 0; i < count; ++i) {
                to[c][i] = static_cast<T>(from[i]);
                any |= from[i] != 0.0;
            }
            if (any && c < 64) audible |= std::uint64_t(1) << c;
        }
        return audible;
    }
    const AudioData& audio_;
};

// A render's output gathered in memory.
class AudioDataOutput : public RenderOutput {
public:
    explicit AudioDataOutput(AudioData& audio) : audio_(audio) {}
    bool begin(std::size_t channels, std::uint32_t sampleRate, std::int64_t frames, std::string&) override
    {
        audio_.sampleRate = sampleRate;
        // Each channel grows block by block: reserved once, never zeroed first.
        audio_.channels.assign(channels, std::vector<double>());
        for (std::vector<double>& channel : audio_.channels) channel.reserve(static_cast<std::size_t>(frames));
        return true;
    }
    bool write(const float* const* from, std::int32_t count, std::string&) override { return append(from, count); }
    bool write(const double* const* from, std::int32_t count, std::string&) override { return append(from, count); }
    bool finish(std::string&) override { return true; }

private:
    template <typename T>
    bool append(const T* const* from, std::int32_t count)
    {
        for (std::size_t c = 0; c < audio_.channels.size(); ++c) {
            audio_.channels[c].insert(audio_.channels[c].end(), from[c], from[c] + count);
        }
        return true;
    }
    AudioData& audio_;
};

// A WAV file's samples, decoded from the mapped file as the blocks need them.
class WavRenderInput : public RenderInput {
public:
    // False with error set as WavReader::open.
    bool open(const std::string& path, std::string& error) { return reader_.open(path, error); }
    std::size_t channelCount() const override { return reader_.layout().channels; }
    std::uint32_t sampleRate() const override { return reader_.layout().sampleRate; }
    std::int64_t frameCount() const override { return static_cast<std::int64_t>(reader_.layout().frames); }
    std::uint64_t read(std::int64_t first, std::int32_t count, float* const* to) const override;
    std::uint64_t read(std::int64_t first, std::int32_t count, double* const* to) const override;

private:
    WavReader reader_;
};

// A WAV file of the given path and format, written block by block.
class WavRenderOutput : public RenderOutput {
public:
    WavRenderOutput(std::string path, SampleFormat format) : path_(std::move(path)), format_(format) {}
    bool begin(std::size_t channels, std::uint32_t sampleRate, std::int64_t frames, std::string& error) override;
    bool write(const float* const* from, std::int32_t count, std::string& error) override;
    bool write(const double* const* from, std::int32_t count, std::string& error) override;
    bool finish(std::string& error) override { return writer_.finish(error); }
    // Both 0 until begin has created the file.
    std::size_t channels() const { return channels_; }
    std::uint32_t sampleRate() const { return sampleRate_; }
    std::size_t framesWritten() const { return writer_.framesWritten(); }

private:
    std::string path_;
    SampleFormat format_;
    std::size_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    WavWriter writer_;
};

class Renderer {
public:
    // Renders input into output (the plug-in's main output channels at the input's rate). Messages
    // about the negotiation go to log (may be null). False with error set on failure.
    static bool render(PluginInstance& instance, const AudioData& input, const RenderOptions& options,
                       AudioData& output, std::string& error, std::ostream* log);
    // The same block by block: the input read and the output written a block at a time, neither
    // held whole.
    static bool render(PluginInstance& instance, const RenderInput& input, const RenderOptions& options,
                       RenderOutput& output, std::string& error, std::ostream* log);
};

} // namespace glent::vst3host
