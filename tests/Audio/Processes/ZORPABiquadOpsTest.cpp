// Biquad ops: the first coefficients against a plain direct-form-I filter, the crossfade's length,
// raised-cosine weight and queued change, block splitting, empty blocks, in-place runs, the shaped
// process ops, and the filter workspace that hands out op sets.

#include "Audio/Processes/ZORPABiquadOps.h"

#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/CZORPAFilterWorkspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace kep;

using Coefficients = std::vector<double>; // b0, b1, b2, a1, a2

// A low-pass and a high shelf (normalised), for changes between two real designs.
const Coefficients kLowPass = {0.0200833656, 0.0401667311, 0.0200833656, -1.5610180758, 0.6413515381};
const Coefficients kShelf = {1.3, -1.1, 0.35, -0.8, 0.25};
const Coefficients kBright = {0.9, -0.2, 0.1, -0.3, 0.1};

// One section: its state block and the ops run on it through a context, as a filter module does.
class Section {
public:
    Section()
    {
        pool_ = context_.getBufferPool(0);
        state_ = CAudioBufferPool::acquire(pool_, kZORPABiquadStateBytes);
    }
    ~Section() { CAudioBufferPool::release(state_); }

    void init(const Coefficients& c, double fs) { runWithCoefficients(kZORPAFltBiqInit, c, fs); }
    void update(const Coefficients& c) { runWithCoefficients(kZORPAFltBiqUpdate, c, 0.0); }

    // Filters input in blocks of blockLength samples; inPlace runs each block with output = input.
    std::vector<double> process(const std::vector<double>& input, std::int32_t blockLength = 512,
                                const CZORPAOpDesc& op = kZORPAFltBiqCommon, bool inPlace = false)
    {
        std::vector<double> output;
        for (std::size_t start = 0; start < input.size(); start += blockLength) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(blockLength, input.size() - start));
            double* in = CAudioBufferPool::acquire(pool_, n * 8);
            std::memcpy(in, input.data() + start, n * sizeof(double));
            double* out = inPlace ? in : CAudioBufferPool::acquire(pool_, n * 8);
            runOp(context_, &op, n, out, state_, in);
            output.insert(output.end(), out, out + n);
            if (!inPlace) {
                CAudioBufferPool::release(out);
            }
            CAudioBufferPool::release(in);
        }
        return output;
    }

    // Runs the process op over 0 samples (buffers of one sample whose contents must stay).
    void runEmptyBlock()
    {
        double* in = CAudioBufferPool::acquire(pool_, 8);
        double* out = CAudioBufferPool::acquire(pool_, 8);
        in[0] = 1.0;
        out[0] = 2.0;
        runOp(context_, &kZORPAFltBiqCommon, 0, out, state_, in);
        EXPECT_EQ(out[0], 2.0);
        CAudioBufferPool::release(out);
        CAudioBufferPool::release(in);
    }

    CZORPABiquadState state() const
    {
        CZORPABiquadState s;
        std::memcpy(&s, state_, sizeof s);
        return s;
    }
    std::vector<std::uint8_t> stateBytes() const
    {
        auto* bytes = reinterpret_cast<const std::uint8_t*>(state_);
        return {bytes, bytes + sizeof(CZORPABiquadState)};
    }
    CZORPAContext& context() { return context_; }

private:
    void runWithCoefficients(const CZORPAOpDesc& op, const Coefficients& c, double constant)
    {
        double* coefficients = CAudioBufferPool::acquire(pool_, 5 * 8);
        std::memcpy(coefficients, c.data(), 5 * sizeof(double));
        runOpWithConstant(context_, &op, static_cast<std::int32_t>(c.size()), state_, coefficients, constant);
        CAudioBufferPool::release(coefficients);
    }

    CZORPAContext context_;
    CAudioBufferPool* pool_ = nullptr;
    double* state_ = nullptr;
};

// The stored layout of a coefficient set: feedback coefficients negated.
Coefficients stored(const double* set)
{
    return {set[0], set[1], set[2], -set[3], -set[4]};
}

std::vector<double> noise(std::size_t n)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) {
        x = uniform(random);
    }
    return v;
}

// A plain direct-form-I filter, a second way to the same response.
std::vector<double> directFormOne(const Coefficients& c, const std::vector<double>& input)
{
    std::vector<double> out(input.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const double y = c[0] * input[i] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = input[i];
        y2 = y1;
        y1 = y;
        out[i] = y;
    }
    return out;
}

TEST(ZORPABiquadOps, AfterInitTheFirstCoefficientsApplyAtOnce)
{
    struct Case {
        double fs;
        std::int32_t fadeLength;
    };
    for (const Case& c : {Case{44100.0, 1103}, Case{48000.0, 1200}, Case{96000.0, 2400}, Case{20.0, 1}}) {
        Section section;
        section.init(kLowPass, c.fs);
        const CZORPABiquadState s = section.state();
        EXPECT_EQ(s.fadeLength, c.fadeLength) << c.fs;
        EXPECT_EQ(s.remaining, 0);
        EXPECT_EQ(s.hasPending, 0);
        EXPECT_EQ(stored(s.current), kLowPass);

        const std::vector<double> input = noise(700);
        const std::vector<double> expected = directFormOne(kLowPass, input);
        const std::vector<double> output = section.process(input, 100);
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_NEAR(output[i], expected[i], 1e-12) << "sample " << i << " at " << c.fs;
        }
    }
}

TEST(ZORPABiquadOps, ACrossfadeLastsTwentyFiveMillisecondsAndEndsOnTheNewSet)
{
    Section section;
    section.init(kLowPass, 48000.0);
    section.process(noise(300));
    section.update(kShelf);
    EXPECT_EQ(section.state().remaining, 1200);
    EXPECT_EQ(stored(section.state().current), kLowPass) << "the old set runs until the end";

    section.process(noise(1199));
    EXPECT_EQ(section.state().remaining, 1);
    // A block that ends on the last sample of the crossfade leaves the section idle on the new set.
    section.process(noise(1));
    EXPECT_EQ(section.state().remaining, 0);
    EXPECT_EQ(stored(section.state().current), kShelf);

    // From then on the section is the new filter on the state the crossfade left.
    Section reference;
    reference.init(kShelf, 48000.0);
    const std::vector<double> tail = noise(64);
    const CZORPABiquadState before = section.state();
    std::vector<double> expected(tail.size());
    double w1 = before.w[0], w2 = before.w[1];
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const double w = tail[i] - kShelf[3] * w1 - kShelf[4] * w2;
        expected[i] = kShelf[0] * w + kShelf[1] * w1 + kShelf[2] * w2;
        w2 = w1;
        w1 = w;
    }
    const std::vector<double> output = section.process(tail);
    for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_NEAR(output[i], expected[i], 1e-12) << i;
    }
}

TEST(ZORPABiquadOps, TheCrossfadeWeightFollowsARaisedCosine)
{
    // From a unity gain to a gain g on a constant input: the old path gives 1, the blended path
    // A + B·g, and the output A·1 + B·(A + B·g) with A = 0.5 + 0.5·cos(k·π/N), B = 1 − A.
    const double g = 0.25;
    Section section;
    section.init({1, 0, 0, 0, 0}, 48000.0);
    section.update({g, 0, 0, 0, 0});
    const std::vector<double> output = section.process(std::vector<double>(1300, 1.0), 64);
    for (int k = 0; k < 1300; ++k) {
        const double a = k < 1200 ? 0.5 + 0.5 * std::cos(k * std::numbers::pi / 1200.0) : 0.0;
        const double b = 1.0 - a;
        // The weight comes from a two-term recursion, which drifts from the cosine by rounding only.
        ASSERT_NEAR(output[k], a + b * (a + b * g), 1e-10) << "sample " << k;
    }
}

TEST(ZORPABiquadOps, ChangesDuringACrossfadeWaitAndOnlyTheLastOneRuns)
{
    Section section;
    section.init(kLowPass, 48000.0);
    section.update(kShelf);   // starts the crossfade
    section.update(kBright);  // waits
    section.update(kLowPass); // replaces the waiting change
    CZORPABiquadState s = section.state();
    EXPECT_EQ(s.remaining, 1200);
    EXPECT_EQ(s.hasPending, 1);
    EXPECT_EQ(stored(s.target), kShelf);
    EXPECT_EQ(stored(s.pending), kLowPass);

    section.process(noise(1200), 100);
    s = section.state();
    EXPECT_EQ(stored(s.current), kShelf);
    EXPECT_EQ(stored(s.target), kLowPass) << "a new crossfade towards the last change";
    EXPECT_EQ(s.remaining, 1200);
    EXPECT_EQ(s.hasPending, 0);
    EXPECT_DOUBLE_EQ(s.h, 0.5);

    section.process(noise(1200), 100);
    s = section.state();
    EXPECT_EQ(stored(s.current), kLowPass);
    EXPECT_EQ(s.remaining, 0);
}

TEST(ZORPABiquadOps, BlockSplittingAndInPlaceRunsDoNotChangeTheOutput)
{
    const std::vector<double> input = noise(4000);
    auto run = [&](std::int32_t blockLength, bool inPlace) {
        Section section;
        section.init(kLowPass, 44100.0);
        std::vector<double> out =
            section.process({input.begin(), input.begin() + 500}, blockLength, kZORPAFltBiqCommon, inPlace);
        section.update(kShelf);
        section.update(kBright);
        const std::vector<double> rest =
            section.process({input.begin() + 500, input.end()}, blockLength, kZORPAFltBiqCommon, inPlace);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    const std::vector<double> reference = run(512, false);
    for (std::int32_t blockLength : {1, 7, 64, 1103}) {
        EXPECT_EQ(run(blockLength, false), reference) << blockLength;
    }
    EXPECT_EQ(run(64, true), reference) << "in place";
}

TEST(ZORPABiquadOps, AnEmptyBlockLeavesTheStateAlone)
{
    Section section;
    section.init(kLowPass, 48000.0);
    section.process(noise(50));
    for (bool fading : {false, true}) {
        if (fading) {
            section.update(kShelf);
            section.process(noise(10));
        }
        const std::vector<std::uint8_t> before = section.stateBytes();
        section.runEmptyBlock();
        EXPECT_EQ(section.stateBytes(), before) << (fading ? "crossfading" : "idle");
    }
}

TEST(ZORPABiquadOps, ShapedProcessOpsMatchTheGenericOne)
{
    struct Case {
        const CZORPAOpDesc* op;
        Coefficients from, to; // numerators of the op's shape
    };
    const Case cases[] = {
        {&kZORPAFltBiqLowPass, {0.02, 0.04, 0.02, -1.56, 0.64}, {0.1, 0.2, 0.1, -0.9, 0.3}},
        {&kZORPAFltBiqHighPass, {0.8, -1.6, 0.8, -1.56, 0.64}, {0.6, -1.2, 0.6, -0.9, 0.3}},
        {&kZORPAFltBiqBandPass, {0.05, 0.0, -0.05, -1.8, 0.9}, {0.2, 0.0, -0.2, -1.2, 0.6}},
        {&kZORPAFltBiqNotch, {0.95, -1.7, 0.95, -1.7, 0.9}, {0.9, -0.5, 0.9, -0.5, 0.8}},
    };
    const std::vector<double> input = noise(3000);
    for (const Case& c : cases) {
        std::vector<double> outputs[2];
        for (int shaped = 0; shaped < 2; ++shaped) {
            Section section;
            section.init(c.from, 48000.0);
            const CZORPAOpDesc& op = shaped != 0 ? *c.op : kZORPAFltBiqCommon;
            outputs[shaped] = section.process({input.begin(), input.begin() + 1000}, 256, op);
            section.update(c.to);
            const std::vector<double> rest = section.process({input.begin() + 1000, input.end()}, 256, op);
            outputs[shaped].insert(outputs[shaped].end(), rest.begin(), rest.end());
        }
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_NEAR(outputs[1][i], outputs[0][i], 1e-12) << c.op->name << " sample " << i;
        }
    }
}

TEST(ZORPABiquadOps, TheWorkspaceKeepsTheFirstContentsOfAnOpSet)
{
    CZORPAContext context;
    CZORPAFilterWorkspace* workspace = context.getFilterWorkspace();
    EXPECT_EQ(context.getFilterWorkspace(), workspace);
    EXPECT_EQ(context.findWorkspace(CZORPAFilterWorkspace::kWorkspaceId), workspace);
    EXPECT_EQ(workspace->getContext(), &context);
    EXPECT_EQ(workspace->findOpSet(12), nullptr);

    CZORPAOpSet* lowPass = workspace->getOpSet(12, kZORPABiquadOpSets[1]);
    EXPECT_EQ(workspace->getOpSet(12, kZORPABiquadOpSets[0]), lowPass);
    EXPECT_EQ(lowPass->processOp, &kZORPAFltBiqLowPass);
    EXPECT_EQ(workspace->opSetCount(), 1);

    // Another workspace under the filter id gives way to a filter workspace.
    CZORPAContext other;
    other.insertWorkspace(CZORPAFilterWorkspace::kWorkspaceId, std::make_unique<CZORPAContextWorkspace>());
    CZORPAFilterWorkspace* made = other.getFilterWorkspace();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(other.findWorkspace(CZORPAFilterWorkspace::kWorkspaceId), made);
}

} // namespace
