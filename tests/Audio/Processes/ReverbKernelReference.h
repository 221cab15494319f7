/*
 * Models a feedback-delay reverb one sample at a time. damping() sets filter coefficients at once,
 * while build() sets delay and gain targets that sample() ramps towards or reset() jumps to. Each
 * input sample is filtered into a shared ring; the units then read it in index order, mix the
 * outputs of their four lines and write the mix back. Units also pass line outputs to each other,
 * so their order affects the result. Call reset() after the first build(), since it alone starts
 * the oscillators.
 */
#pragma once
// A second, plain model of one reverb kernel, written separately from the production code to catch
// transcription errors in it: its own generator, rounding, storage (one vector per line) and
// control flow, no pointers into shared stores, no clamping. It is slow and is meant to be.
// Compile it with -ffp-contract=off, as the production DSP is (tests/CMakeLists.txt).

#include <cmath>
#include <cstdint>
#include <vector>

namespace glent::test::ref {

inline double sq(double x)
{
    return x * x;
}

// Rounds halves away from zero whatever the sign: 2.5 gives 3 and -2.5 gives -3.
inline double roundAway(double x)
{
    if (x >= 0) {
        return std::floor(x + 0.5);
    }
    return -std::floor(0.5 - x);
}

struct Rng {
    std::uint64_t A = 0, B = 0, C = 0;

    static std::uint64_t rotl32(std::uint64_t x) { return (x << 32) | (x >> 32); }

    std::uint32_t draw()
    {
        // X needs the old A and B, whereas A needs the new C and the result needs the new B, so
        // the updates cannot be reordered freely.
        std::uint64_t X = (B * 2 + 1) * A;
        std::uint64_t R = rotl32(X);
        C = C + 0xAAAAAAAAAAAAAAAAULL + R;
        B = B + 0x5555555555555555ULL + X;
        A = X ^ C;
        return static_cast<std::uint32_t>((R ^ B) & 0xFFFFFFFFULL);
    }

    explicit Rng(std::int32_t seed)
    {
        // Going through int64 sign-extends, so a negative seed sets the upper 32 bits. The four
        // discarded draws below belong to the sequence; dropping one would shift all later
        // numbers.
        std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(seed));
        C = rotl32(v) + 0xAAAAAAAAAAAAAAAAULL;
        B = v + 0x5555555555555555ULL;
        A = C ^ v;
        draw();
        draw();
        draw();
        draw();
    }
};

// A gliding value: the audio uses cur and build() sets target. start and delta are frozen when a
// ramp begins, so a new target does not bend a ramp already running.
struct Ramped {
    double cur = 0, start = 0, delta = 0, target = 0;
};

struct RampedInt {
    int cur = 0, start = 0, delta = 0, target = 0;
};

struct Unit {
    Ramped er;
    Ramped out[4];
    RampedInt tap;
    double lineTime[4] = {};
    Ramped fb[4];
    std::vector<double> lines[4];
    RampedInt del[4];
    // Write position shared by the four lines. It counts down, so index w + d holds the sample
    // written d calls ago.
    int w = 0;
    double coef[6] = {};
    bool noDamp1 = false, noDamp2 = false;
    double state[6] = {};
    double osc = 0, oscPrev = 0, oscCoef = 0;
    int slotWrite = 0, slotRead = 0;
    int mode = 0;
};

class Kernel {
public:
    Kernel(int inCh, int outCh, int unitCount, double fs)
        : inCh_(inCh), outCh_(outCh), n_(unitCount), fs_(fs), units_(unitCount), slots_(unitCount, 0.0)
    {
        ringLen_ = static_cast<int>(roundAway(0.22 * fs));
        ring_.assign(ringLen_, 0.0);
        steps_ = static_cast<int>(roundAway(0.003125 * fs)) + 1;
        lineLen_ = static_cast<int>(roundAway(0.145 * fs));
        for (Unit& u : units_) {
            for (auto& l : u.lines) {
                l.assign(lineLen_, 0.0);
            }
        }
    }

    int ringLength() const { return ringLen_; }
    int lineLength() const { return lineLen_; }
    int rampSteps() const { return steps_; }
    void setLineDampingOff(bool line1Off, bool line2Off)
    {
        for (Unit& u : units_) {
            u.noDamp1 = line1Off;
            u.noDamp2 = line2Off;
        }
    }

    void damping(double loHz, double hiHz)
    {
        const double w = 6.283185307179586 / fs_;
        const double c = std::cos(loHz * w);
        const double a = (c - 1) + std::sqrt(sq(2 - c) - 1);
        inLowCoef_ = a;

        const double s = std::sin(hiHz * w);
        const double k = std::cos(hiHz * w);
        double low = 0, high = 1, g;
        // Bisects g until the one-pole filter's power response at hiHz is about 0.53, or -2.75 dB.
        // m is 0.53 divided by that power, so m above 1 means too much loss and g must rise. The
        // search stops once m lies between 0.995 and 1.005 squared.
        while (true) {
            g = (low + high) * 0.5;
            double first = (g - 1) * s;
            double second = g * k + (1 - k);
            double m = (first * first + second * second) * 0.5308844442309884 / (g * g);
            if (m >= 1) {
                if (m > 1.0100249999999997) {
                    low = g;
                } else {
                    break;
                }
            } else {
                if (m < 0.990025) {
                    high = g;
                } else {
                    break;
                }
            }
        }
        inHighCoef_ = g;

        for (int j = 0; j < n_; j++) {
            // Spreads the units around the nominal damping: with 16 units t runs from 1.03 down to
            // 0.97. The division requires at least two units.
            double t = 1.03 - j * (0.06 / (n_ - 1));
            Unit& u = units_[j];
            u.coef[0] = a * (1 / t);
            u.coef[1] = t * g;
            u.coef[2] = (0.98 * a) * (1 / t);
            u.coef[3] = ((t * 2) * g) * 0.49;
            u.coef[4] = (1 / t) * (0.96 * a);
            u.coef[5] = ((t * 2) * g) * 0.48;
        }
    }

    void build(int fbMode, int variation, double roomSize, double ambience, double jitter)
    {
        const double fs = fs_;
        const int n = n_;
        const double c = roomSize, d = ambience, e = jitter;
        const double K = variation - 1;
        // The order of draws is fixed: four per unit for line times, then one per unit for tap
        // jitter, then one per unit for slots. Moving one changes the values that follow.
        Rng rng(static_cast<std::int32_t>(outCh_ + 32 * variation + 2 * inCh_));

        double u = 0.05000000000000002 * d + 0.09;
        double H = 0.054 * d + 0.006;
        double I = 0.036000000000000004 * d + 0.004;
        double G = 0.03 * d + 0.08;
        double lo[4] = {I, (H - I) * 0.3333333333333333 + I, (H - I) * 0.6666666666666666 + I, H};
        double hi[4] = {G, (u - G) * 0.3333333333333333 + G, (u - G) * 0.6666666666666666 + G, u};
        const double twoM32 = std::ldexp(1.0, -32);

        for (int j = 0; j < n; j++) {
            std::uint32_t o[4];
            for (int q = 0; q < 4; q++) {
                o[q] = rng.draw();
            }
            for (int q = 0; q < 4; q++) {
                units_[j].lineTime[q] = lo[q] + o[q] * ((hi[q] - lo[q]) * twoM32);
                units_[j].del[q].target = static_cast<int>(roundAway(fs * units_[j].lineTime[q])) - 1;
            }
        }

        double W = std::exp(3.7410652072845063 * c - 1.9661128563728327);
        double F = (0.4 * d + 0.8) * W;
        double Gx = inCh_ == 0 ? 0.5999999999999999 * F : 5.4 * F;
        // Geometry of a 10F by 6F rectangle with end points (6F, 3F) and (2F, Gx), Y being their
        // direct distance. Below, o0 and o1 are squared distances from a reflection point to the
        // two ends. The first three quarters of the units alternate between the sides y = 0 and y
        // = 6F; the rest lie on x = 10F.
        double Y = std::sqrt(sq(-4 * F) + sq(Gx - 3 * F));
        int N = (3 * n) / 4;
        double largest = 0;
        bool first = true;
        for (int j = 0; j < n; j++) {
            double o0, o1;
            if (j < N && j % 2 == 0) {
                double P = (j * 0.8 * (1.0 / N) + 0.2) * (10 * F);
                o0 = sq(P - 6 * F) + sq(3 * F);
                o1 = sq(2 * F - P) + sq(Gx);
            } else if (j < N) {
                double P = ((j * 0.8 + 0.4) * (1.0 / N) + 0.2) * (10 * F);
                o0 = sq(P - 6 * F) + sq(3 * F);
                o1 = sq(2 * F - P) + sq(Gx - 6 * F);
            } else if (j % 2 == 0) {
                double m = (j - N) * (3 * F) * (1.0 / (n - N));
                o0 = sq(Gx - m) + sq(-8 * F);
                o1 = sq(m - 3 * F) + sq(4 * F);
            } else {
                double m = ((j + (0.5 - N)) * (-0.5) * (1.0 / (n - N)) + 1) * (6 * F);
                o0 = sq(Gx - m) + sq(-8 * F);
                o1 = sq(m - 3 * F) + sq(4 * F);
            }
            double o = rng.draw();
            // The detour over the direct path, times 1/344, plus jitter of up to e * e. A detour
            // cannot be shorter than the direct line, so the tap offset is not negative.
            double T = o * (e * e * twoM32) + (std::sqrt(o1) + std::sqrt(o0) - Y) * 0.0029069767441860465;
            double R = std::exp((2.15 * K - 51.6) * T);
            Unit& un = units_[j];
            un.er.target = j < N ? R : -R;
            un.tap.target = static_cast<int>(roundAway(T * fs));
            for (int q = 0; q < 4; q++) {
                // Gain per pass for a 60 dB fall in 3 * W seconds, as 9.9658 is log2(1000): about
                // 0.42 s at room size 0 and 17.7 s at 1. The 0.5 offsets the four-way mix in
                // unit(), which doubles the signal's norm.
                un.fb[q].target = 0.5 * std::exp2(-9.965784284662087 * (un.del[q].target + 1) * (1 / (3 * W * fs)));
            }
            if (first || R > largest) {
                largest = R;
                first = false;
            }
        }

        double Q1 = std::exp(((std::fabs(0.5 - c) + (1 - d)) * (-0.25) * K + (5 * d + (-4 * c - 9.0308999))) *
                             0.11512925464970228);
        double S = (1 - d - c) * 0.125 + 1.225;
        if (inCh_ != outCh_) {
            S = 1 / S;
        }
        double Q2 = std::exp(((std::fabs(0.5 - d) * 0.375 + 0.5) * K + 5 * (0.5 - d)) * 0.11512925464970228);
        double h = 0.7;
        if (fbMode == 0) {
            h = 1;
        } else if (fbMode == 1) {
            h = 0.64;
        }
        double Z = S * Q1 / std::sqrt(static_cast<double>(n));
        double LG = h * ((n - 16) * (-0.01) + 1) * Z;
        double E = Q2 * 1.6 * Z;
        for (Unit& un : units_) {
            un.er.target = un.er.target * (E / largest);
            for (int q = 0; q < 4; q++) {
                // Longer lines are quieter: the gain halves over a time of u, so it stays between
                // LG and LG / 2.
                un.out[q].target = std::exp(un.lineTime[q] * (-0.6931471805599453) * (1 / u)) * LG;
            }
        }

        // A running ramp is finished first, and sample() then starts another towards the targets
        // written above. Slots and mode, set below, switch at once.
        if (ramping_) {
            pending_ = true;
        } else {
            ramping_ = true;
            pending_ = false;
            remaining_ = steps_;
            sub_ = 0;
            beginRamp();
        }

        for (int j = 0; j < n; j++) {
            units_[j].slotWrite = j;
            units_[j].slotRead = j;
            units_[j].mode = fbMode;
        }
        for (int j = 0; j < n; j++) {
            double o = rng.draw();
            int p = static_cast<int>(std::trunc(o * (n * twoM32)));
            // The drawn index p itself is stored, not the slot that unit p was reading, so two
            // units can end up reading the same slot. Later passes overwrite earlier ones.
            int prev = fbMode < 2 ? j : units_[j].slotRead;
            units_[j].slotRead = p;
            units_[p].slotRead = prev;
        }
    }

    // Clears the audio history, jumps ramped values to their targets and cancels a ramp. pending_
    // may stay set: sample() looks at it only while ramping_, and build() clears it before
    // starting a ramp.
    void reset()
    {
        double omega = 1.5707963267948966 / fs_;
        for (int j = 0; j < n_; j++) {
            Unit& un = units_[j];
            for (auto& l : un.lines) {
                std::fill(l.begin(), l.end(), 0.0);
            }
            un.er.cur = un.er.target;
            un.tap.cur = un.tap.target;
            for (int q = 0; q < 4; q++) {
                un.out[q].cur = un.out[q].target;
                un.fb[q].cur = un.fb[q].target;
                un.del[q].cur = un.del[q].target;
            }
            un.w = 0;
            for (double& s : un.state) {
                s = 0;
            }
            // Unit j starts j / n_ of the way through a cycle, which lasts 4 s at this omega. Two
            // sine values one step apart are what the recursion in unit() needs to continue.
            double phi = j * 6.283185307179586 / n_;
            un.osc = std::sin(phi) * 0.005;
            un.oscPrev = std::sin(phi - omega) * 0.005;
            un.oscCoef = 2 * std::cos(omega);
        }
        std::fill(ring_.begin(), ring_.end(), 0.0);
        std::fill(slots_.begin(), slots_.end(), 0.0);
        ramping_ = false;
        ringPos_ = 0;
        inLow_ = inHigh_ = 0;
        chainLine1_ = chainLine0_ = chainLine0Before_ = 0;
    }

    double sample(double x)
    {
        if (ramping_) {
            sub_++;
            if (sub_ == 8) {
                sub_ = 0;
                remaining_--;
                double e = 1 - static_cast<double>(remaining_) / steps_;
                // Integer delays ramp in 11-bit fixed point. At 48000 Hz there are 151 steps, so
                // the first has e = 1/151 and q = 14. At the last, q is 2048 and the shift gives
                // back the whole delta, without rounding error.
                std::int32_t q = static_cast<std::int32_t>(roundAway(2048 * e));
                for (Unit& un : units_) {
                    un.er.cur = un.er.delta * e + un.er.start;
                    for (int k = 0; k < 4; k++) {
                        un.out[k].cur = un.out[k].delta * e + un.out[k].start;
                    }
                    un.tap.cur = ((q * un.tap.delta) >> 11) + un.tap.start;
                    for (int k = 0; k < 4; k++) {
                        un.fb[k].cur = un.fb[k].delta * e + un.fb[k].start;
                        un.del[k].cur = ((q * un.del[k].delta) >> 11) + un.del[k].start;
                    }
                }
                if (remaining_ == 0) {
                    if (pending_) {
                        pending_ = false;
                        remaining_ = steps_;
                        beginRamp();
                    } else {
                        ramping_ = false;
                    }
                }
            }
        }

        inLow_ = (x - inLow_) * inLowCoef_ + inLow_;
        double y = (x - (inLow_ + inHigh_)) * inHighCoef_ + inHigh_;
        inHigh_ = y;
        ring_[ringPos_] = y;

        double acc = 0, er = 0;
        for (Unit& un : units_) {
            er = er + unit(un, acc);
        }
        ringPos_ = (ringPos_ != 0 ? ringPos_ : ringLen_) - 1;
        return er + acc;
    }

private:
    void beginRamp()
    {
        for (Unit& un : units_) {
            auto beginD = [](Ramped& r) { r.start = r.cur; r.delta = r.target - r.cur; };
            auto beginI = [](RampedInt& r) { r.start = r.cur; r.delta = r.target - r.cur; };
            beginD(un.er);
            beginI(un.tap);
            for (int k = 0; k < 4; k++) {
                beginD(un.out[k]);
                beginD(un.fb[k]);
                beginI(un.del[k]);
            }
        }
    }

    // in has to be a copy, because callers pass the same variable as in and out.
    static void onePolePair(double in, double& low, double& high, double cLow, double cHigh, double& out)
    {
        low = (in - low) * cLow + low;
        out = (in - (low + high)) * cHigh + high;
        high = out;
    }

    double unit(Unit& un, double& acc)
    {
        const int N = lineLen_;
        const int w = un.w;
        double x0 = ring_[ringPos_];
        int ti = ringPos_ + un.tap.cur;
        if (ti >= ringLen_) {
            ti -= ringLen_;
        }
        double x1 = ring_[ti];

        int p[3];
        for (int k = 0; k < 3; k++) {
            p[k] = w + un.del[k].cur;
            if (p[k] >= N) {
                p[k] -= N;
            }
        }
        double s = un.osc;
        un.osc = un.oscCoef * s - un.oscPrev;
        un.oscPrev = s;
        double pos = (1 - (s + 0.005)) * un.del[3].cur + w;
        int m = static_cast<int>(std::trunc(pos));
        int i0 = m >= N ? m - N : m;
        int i1 = m + 1 >= N ? m + 1 - N : m + 1;
        double frac = pos - m;

        double y0 = un.lines[0][p[0]];
        double y1 = un.lines[1][p[1]];
        double y2 = un.lines[2][p[2]];
        double t0 = un.lines[3][i0];
        double t1 = un.lines[3][i1];

        double v;
        onePolePair(y0, un.state[0], un.state[1], un.coef[0], un.coef[1], v);
        if (un.noDamp1) {
            // While damping is off the high state follows the raw signal, so switching it on again
            // continues from the last sample.
            un.state[2] = 0;
            un.state[3] = y1;
        } else {
            onePolePair(y1, un.state[2], un.state[3], un.coef[2], un.coef[3], y1);
        }
        if (un.noDamp2) {
            un.state[4] = 0;
            un.state[5] = y2;
        } else {
            onePolePair(y2, un.state[4], un.state[5], un.coef[4], un.coef[5], y2);
        }

        double a0, a1, passOn;
        if (un.mode != 0) {
            // The read must precede the write. A slot written by a lower-numbered unit already
            // holds this sample's value, while the unit's own slot or a later unit's still holds
            // the previous sample's.
            a0 = slots_[un.slotRead];
            slots_[un.slotWrite] = v;
            a1 = y1;
            chainLine1_ = y1;
            passOn = a0;
        } else {
            slots_[un.slotWrite] = v;
            a1 = chainLine1_;
            chainLine1_ = y1;
            a0 = chainLine0Before_;
            passOn = v;
        }
        chainLine0Before_ = chainLine0_;
        chainLine0_ = passOn;

        double t = (t1 - t0) * frac + t0;
        double in = x0 + x1;
        double a2 = y2, a3 = t;
        double mix[4] = {
            ((a2 + a3) + (a1 + a0)) * un.fb[0].cur,
            ((a2 - a3) + (a0 - a1)) * un.fb[1].cur,
            ((a1 + a0) - (a2 + a3)) * un.fb[2].cur,
            ((a3 - a2) + (a0 - a1)) * un.fb[3].cur,
        };
        for (int k = 0; k < 4; k++) {
            un.lines[k][w] = mix[k] + in;
        }
        un.w = (w != 0 ? w : N) - 1;
        // Floating-point addition is not associative, so regrouping this sum would change its low
        // bits.
        acc = ((mix[3] * un.out[3].cur + mix[2] * un.out[2].cur) + (mix[1] * un.out[1].cur + mix[0] * un.out[0].cur)) + acc;
        return x1 * un.er.cur;
    }

    int inCh_, outCh_, n_;
    double fs_;
    std::vector<Unit> units_;
    std::vector<double> slots_;
    std::vector<double> ring_;
    int ringLen_ = 0, ringPos_ = 0, lineLen_ = 0, steps_ = 0, remaining_ = 0, sub_ = 0;
    bool ramping_ = false, pending_ = false;
    double inLowCoef_ = 0, inHighCoef_ = 0, inLow_ = 0, inHigh_ = 0;
    double chainLine1_ = 0, chainLine0_ = 0, chainLine0Before_ = 0;
};

} // namespace glent::test::ref
