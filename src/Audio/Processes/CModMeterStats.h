#pragma once
// The statistics of one meter channel: the kernel that runs over each chunk of input, the peak
// hold over 25 ms subframes, and the two values a meter posts per display frame (level, peak).
//
// Kernels:
// - level: smoothed power (k_rms) with instant attack and release by k_rel; held maximum;
// - loudness: weighted power (a high shelf of about +4 dB after a high-pass near 38 Hz) summed over a
//   sliding window of rms-time; held maximum of |x|;
// - compression: smoothed power, optionally normalised by a slow bias average, with instant fall and
//   slow rise; held minimum;
// - difference: ratio of the smoothed powers of two inputs, optionally normalised by a bias average
//   (then with a held minimum).
//
// The peak hold is a sliding extreme over the last `count` subframes kept in a ring that is written
// downwards; the extreme is rescanned only when it leaves the window.
//
// Audio thread (the meter module's update and process); no lock. configure takes its ring and
// window from the instance's buffer pool and reuses them while they are large enough.

#include <cstdint>

namespace kep {

class CAudioBufferPool;

class CModMeterStats {
public:
    // Scale of the loudness value, and the guard added to both powers of a ratio.
    static constexpr double kLoudnessScale = 0.927414538975768;
    static constexpr double kRatioGuard = 1e-15;

    // The timing parameters as the module reads them (seconds; switches as booleans).
    struct CSettings {
        double peakTime = 1.0;
        double rmsTime = 0.15;
        double biasTime = 1.0;
        double release = 0.0;
        double rmsTime2 = 0.15;
        double release2 = 0.0;
        bool useBias = false;
        bool useTime2 = false;
        bool useEbu128 = false;
    };

    using Kernel = void (*)(CModMeterStats& stats, const double* in1, const double* in2, std::int32_t n);

    CModMeterStats() = default;
    // Gives the ring and window buffers back to their pool.
    ~CModMeterStats();
    CModMeterStats(const CModMeterStats&) = delete;
    CModMeterStats& operator=(const CModMeterStats&) = delete;

    // Sets the meter up for sample rate fs: subframes, coefficients, kernel, buffers; every state
    // restarts from the initial value. False when the pool refused a buffer: the meter then stays
    // silent (accumulate does nothing) until the next configure.
    bool configure(double fs, const CSettings& settings, CAudioBufferPool* pool);
    // Runs the kernel over n samples of in1 (and in2 for the difference meter).
    void accumulate(const double* in1, const double* in2, std::int32_t n) noexcept;
    // The level and peak values of the frame so far, with the gains, inverted when so switched.
    void readValues(double& levelOut, double& peakOut) const noexcept;
    // Releases the buffers (the destructor does it too).
    void releaseBuffers() noexcept;

    // Coefficient of a one-pole smoother of time T seconds at fs.
    static double timeCoefficient(double fs, double seconds) noexcept;

    // Switches and gains, set by the module.
    bool isDiff = false;
    bool isCompression = false;
    bool isInverted = false;
    double gain = 1.0;
    double peakGain = 1.0;

    // State, readable for tests.
    bool ready = false;
    std::int32_t subframeLength = 0; // d, samples
    std::int32_t holdCount = 0;      // subframes in the peak hold
    double rmsTime = 0.15;
    double releaseTime = 0.0;
    double biasTime = 1.0;
    bool useBias = false;
    bool useEbu128 = false;
    Kernel kernel = nullptr;
    double initial = 0.0;
    double kRms = 1.0;
    double kRel = 1.0;
    double kBias = 1.0;
    double p1 = 0.0; // smoothed power (the window sum for loudness)
    double p2 = 0.0; // second input's smoothed power
    double level = 0.0;
    double bias = 0.0; // B
    double held = 0.0; // H
    double sub = 0.0;  // V
    std::int32_t subLeft = 0;
    double* ring = nullptr;
    double extreme = 0.0; // M
    std::int32_t life = 0;
    std::int32_t writeIndex = 0;
    std::int32_t lastIndex = 0;
    double hp[5] = {}; // b0, b1, b2, -a1, -a2
    double hpState[2] = {};
    double shelf[5] = {};
    double shelfState[2] = {};
    double* window = nullptr;
    std::int32_t windowLength = 0; // L
    std::int32_t windowIndex = 0;
    std::int32_t fillCountdown = 0;
    std::int32_t blockCountdown = 0;
    double blockSum = 0.0;

private:
    // One subframe ends: V into the ring, the running extreme updated (maximum or minimum), H = M,
    // V restarts from restart.
    template <bool Maximum> void endSubframe(double restart) noexcept;
    void setupLoudnessFilter(double fs) noexcept;

    static void kernelLevel(CModMeterStats& s, const double* in1, const double* in2, std::int32_t n);
    static void kernelLoudness(CModMeterStats& s, const double* in1, const double* in2, std::int32_t n);
    static void kernelCompression(CModMeterStats& s, const double* in1, const double* in2, std::int32_t n);
    static void kernelDiff(CModMeterStats& s, const double* in1, const double* in2, std::int32_t n);
};

} // namespace kep
