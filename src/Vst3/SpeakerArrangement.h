/*
 * Represents an arrangement as a 64-bit mask in which each set bit is one channel. A channel's
 * position in the bus follows from its bit, lowest first, so the constants define both which
 * speakers exist and the order of their channels. The two helpers derive the channel count and a
 * speaker's index from the mask alone.
 */
#pragma once
// Speakers (one bit each) and the named speaker arrangements of audio buses.

#include "Vst3/VstTypes.h"

namespace Steinberg::Vst {

constexpr Speaker kSpeakerL = 1ull << 0;
constexpr Speaker kSpeakerR = 1ull << 1;
constexpr Speaker kSpeakerC = 1ull << 2;
constexpr Speaker kSpeakerLfe = 1ull << 3;
constexpr Speaker kSpeakerLs = 1ull << 4;
constexpr Speaker kSpeakerRs = 1ull << 5;
constexpr Speaker kSpeakerLc = 1ull << 6;
constexpr Speaker kSpeakerRc = 1ull << 7;
constexpr Speaker kSpeakerS = 1ull << 8;
// A second name for the same bit, so the two cannot appear as separate channels in one
// arrangement.
constexpr Speaker kSpeakerCs = kSpeakerS;
constexpr Speaker kSpeakerSl = 1ull << 9;
constexpr Speaker kSpeakerSr = 1ull << 10;
constexpr Speaker kSpeakerTc = 1ull << 11;
constexpr Speaker kSpeakerTfl = 1ull << 12;
constexpr Speaker kSpeakerTfc = 1ull << 13;
constexpr Speaker kSpeakerTfr = 1ull << 14;
constexpr Speaker kSpeakerTrl = 1ull << 15;
constexpr Speaker kSpeakerTrc = 1ull << 16;
constexpr Speaker kSpeakerTrr = 1ull << 17;
constexpr Speaker kSpeakerLfe2 = 1ull << 18;
// Mono has a bit of its own and is not the left speaker: looking up kSpeakerL in kMono gives -1.
constexpr Speaker kSpeakerM = 1ull << 19;
constexpr Speaker kSpeakerACN0 = 1ull << 20;
constexpr Speaker kSpeakerACN1 = 1ull << 21;
constexpr Speaker kSpeakerACN2 = 1ull << 22;
constexpr Speaker kSpeakerACN3 = 1ull << 23;
constexpr Speaker kSpeakerTsl = 1ull << 24;
constexpr Speaker kSpeakerTsr = 1ull << 25;
constexpr Speaker kSpeakerLcs = 1ull << 26;
constexpr Speaker kSpeakerRcs = 1ull << 27;

namespace SpeakerArr {
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = kSpeakerM;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
constexpr SpeakerArrangement kStereoSurround = kSpeakerLs | kSpeakerRs;
constexpr SpeakerArrangement kStereoCenter = kSpeakerLc | kSpeakerRc;
constexpr SpeakerArrangement kStereoSide = kSpeakerSl | kSpeakerSr;
constexpr SpeakerArrangement k30Cine = kSpeakerL | kSpeakerR | kSpeakerC;
// The Cine and Music variants have equal channel counts but different speakers: here the third
// channel is Cs, in k30Cine it is C. Compare masks, not counts, to tell arrangements apart.
constexpr SpeakerArrangement k30Music = kSpeakerL | kSpeakerR | kSpeakerCs;
constexpr SpeakerArrangement k31Cine = k30Cine | kSpeakerLfe;
constexpr SpeakerArrangement k31Music = k30Music | kSpeakerLfe;
constexpr SpeakerArrangement k40Cine = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerCs;
constexpr SpeakerArrangement k40Music = kSpeakerL | kSpeakerR | kSpeakerLs | kSpeakerRs;
constexpr SpeakerArrangement kQuadro = k40Music;
constexpr SpeakerArrangement k41Cine = k40Cine | kSpeakerLfe;
constexpr SpeakerArrangement k41Music = k40Music | kSpeakerLfe;
constexpr SpeakerArrangement k50 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLs | kSpeakerRs;
constexpr SpeakerArrangement k51 = k50 | kSpeakerLfe;
constexpr SpeakerArrangement k60Cine = k50 | kSpeakerCs;
// Built on k40Music, not k50, so it has no centre speaker; k70Music does.
constexpr SpeakerArrangement k60Music = k40Music | kSpeakerSl | kSpeakerSr;
constexpr SpeakerArrangement k61Cine = k60Cine | kSpeakerLfe;
constexpr SpeakerArrangement k61Music = k60Music | kSpeakerLfe;
constexpr SpeakerArrangement k70Cine = k50 | kSpeakerLc | kSpeakerRc;
constexpr SpeakerArrangement k70Music = k50 | kSpeakerSl | kSpeakerSr;
constexpr SpeakerArrangement k71Cine = k70Cine | kSpeakerLfe;
constexpr SpeakerArrangement k71Music = k70Music | kSpeakerLfe;

// Number of channels (set bits) of an arrangement.
constexpr int32 getChannelCount(SpeakerArrangement arr)
{
    // For example, k51 is 0x3F, six set bits, so 6 channels. Being constexpr, it can also be used
    // in compile-time checks.
    return static_cast<int32>(__builtin_popcountll(arr));
}

// Index of speaker among the channels of arr (channels count from bit 0 upward); -1 when absent.
constexpr int32 getSpeakerIndex(SpeakerArrangement arr, Speaker speaker)
{
    // Expects a single speaker bit. A speaker of 0 also ends here with -1, before the subtraction
    // below could wrap.
    if ((arr & speaker) == 0) {
        return -1;
    }
    // Subtracting 1 from a single bit sets all the bits below it, so this counts the channels that
    // come earlier. For kSpeakerSl (0x200) in k61Music (0x63B), the lower bits are 0x3B, five
    // channels, hence index 5. In k71Music the added centre moves it to 6.
    return getChannelCount(arr & (speaker - 1));
}
} // namespace SpeakerArr

// Hosts exchange these masks as raw numbers, so an accidental change to a speaker bit must fail
// the build.
static_assert(SpeakerArr::kMono == 0x80000);
static_assert(SpeakerArr::k30Music == 0x103 && SpeakerArr::k31Music == 0x10B);
static_assert(SpeakerArr::k41Music == 0x3B && SpeakerArr::k51 == 0x3F);
static_assert(SpeakerArr::k61Music == 0x63B && SpeakerArr::k71Music == 0x63F);

} // namespace Steinberg::Vst
