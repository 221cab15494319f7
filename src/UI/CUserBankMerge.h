#pragma once
// The three-way merge of a user-bank list: the banks as this window last read or wrote them (the
// base), as the window holds them after its own changes (ours), and as another process has
// stored them meanwhile (theirs). Every change either side made since the base is kept:
//
// - Banks and presets are told apart by their whole content (a bank by its name and all its
//   presets, a preset by its name and all its entries). Each side is lined up with the base at
//   the items it left as they were (a longest common subsequence); between two such items, the
//   base items the side dropped and the items it added there are versions of each other (paired
//   in order when there are as many of each, else by equal names), the rest were deleted or added.
// - The result follows the base: before each base item the items either side added there
//   (theirs first, so what this window adds comes last), then the item as the sides left it: kept,
//   changed by one side (that version), changed by both (a bank: one bank named as ours when ours
//   renamed it, else as theirs, with its presets merged the same way; a preset: both versions),
//   or gone when one side deleted it and the other left it as it was. A bank deleted on one side
//   but changed on the other stays in its changed form.
//
// Stretches whose comparison would take more than kMaxCompareCells steps are lined up by their
// common start and end only (the rest counts as changed, which may keep two versions of an item).
//
// Main thread (or any one thread at a time); no lock.

#include "Audio/CAudioPresetBank.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CUserBankMerge {
public:
    CUserBankMerge() = delete;

    // The largest table (base run length x side run length) a comparison builds.
    static constexpr std::int64_t kMaxCompareCells = std::int64_t{1} << 22;

    // out (cleared first) becomes the merge of base, ours and theirs as told above. With
    // theirsNewer (theirs holds changes made after ours), a bank both renamed is named as theirs.
    static void merge(const CObjArray<CAudioPresetBank>& base, const CObjArray<CAudioPresetBank>& ours,
                      const CObjArray<CAudioPresetBank>& theirs, CObjArray<CAudioPresetBank>& out,
                      bool theirsNewer = false);
};

} // namespace kep
