#include "UI/CUserBankMerge.h"

#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace kep {

namespace {

// One number per item: equal numbers for equal content, across the three lists.
using Ids = std::vector<std::int32_t>;

class ContentIds {
public:
    template <typename Record>
    Ids of(const CObjArray<Record>& records)
    {
        Ids ids;
        ids.reserve(static_cast<std::size_t>(records.count()));
        for (const Record* record : records) {
            CWriteSeqBuffer written;
            if (CError* err = record->save(written)) {
                // Never equal to anything: the item counts as changed and is kept as it is.
                freeError(err);
                ids.push_back(m_next++);
                continue;
            }
            std::string bytes(static_cast<std::size_t>(written.getSize()), '\0');
            written.copyTo(bytes.data());
            const auto [found, added] = m_ids.try_emplace(std::move(bytes), m_next);
            m_next += added ? 1 : 0;
            ids.push_back(found->second);
        }
        return ids;
    }

private:
    std::unordered_map<std::string, std::int32_t> m_ids;
    std::int32_t m_next = 0;
};

// For each item of base, the index of the item of side that a longest common subsequence pairs it
// with, or -1.
std::vector<std::int32_t> commonItems(const Ids& base, const Ids& side)
{
    const auto nb = static_cast<std::int32_t>(base.size());
    const auto ns = static_cast<std::int32_t>(side.size());
    std::vector<std::int32_t> pairs(base.size(), -1);
    std::int32_t head = 0;
    while (head < nb && head < ns && base[head] == side[head]) {
        pairs[head] = head;
        ++head;
    }
    std::int32_t tail = 0;
    while (tail < nb - head && tail < ns - head && base[nb - 1 - tail] == side[ns - 1 - tail]) {
        pairs[nb - 1 - tail] = ns - 1 - tail;
        ++tail;
    }
    const std::int32_t n = nb - head - tail;
    const std::int32_t m = ns - head - tail;
    if (n == 0 || m == 0 || static_cast<std::int64_t>(n + 1) * (m + 1) > CUserBankMerge::kMaxCompareCells) {
        return pairs;
    }
    // lengths[i * (m + 1) + j]: the longest common subsequence of base[head + i ..] and side[head + j ..].
    std::vector<std::int32_t> lengths(static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(m + 1), 0);
    const auto at = [m](std::int32_t i, std::int32_t j) {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(m + 1) + static_cast<std::size_t>(j);
    };
    for (std::int32_t i = n - 1; i >= 0; --i) {
        for (std::int32_t j = m - 1; j >= 0; --j) {
            lengths[at(i, j)] = base[head + i] == side[head + j]
                                    ? lengths[at(i + 1, j + 1)] + 1
                                    : std::max(lengths[at(i + 1, j)], lengths[at(i, j + 1)]);
        }
    }
    for (std::int32_t i = 0, j = 0; i < n && j < m;) {
        if (base[head + i] == side[head + j]) {
            pairs[head + i] = head + j;
            ++i;
            ++j;
        } else if (lengths[at(i + 1, j)] >= lengths[at(i, j + 1)]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

void append(CObjArray<CAudioPreset>& out, const CAudioPreset& preset)
{
    out.add(preset);
}

void append(CObjArray<CAudioPresetBank>& out, const CAudioPresetBank& bank)
{
    CAudioPresetBank* copy = out.addNew();
    copy->name = bank.name;
    copy->assignPresets(bank.presets);
}

// The three lists with their ids.
template <typename Record>
struct Sides {
    const CObjArray<Record>& base;
    const CObjArray<Record>& ours;
    const CObjArray<Record>& theirs;
    Ids baseIds;
    Ids ourIds;
    Ids theirIds;
};

// What one side did to each item of the base: kept it (the side's index of it), replaced it by a
// changed version (the side's index of that), or neither (deleted). The side's other items are new.
struct SideView {
    std::vector<std::int32_t> kept;     // per base item: the side's index, or -1
    std::vector<std::int32_t> replaced; // per base item: the side's index of its new version, or -1
    std::vector<bool> isReplacement;    // per side item
};

// Between two kept items, the base items the side dropped there and the items it added there are
// versions of one another: paired in order when their numbers are equal, else by equal names,
// always in order (a version lies after the version of an earlier base item).
template <typename Record>
SideView sideView(const CObjArray<Record>& base, const Ids& baseIds, const CObjArray<Record>& side, const Ids& sideIds)
{
    SideView view;
    view.kept = commonItems(baseIds, sideIds);
    view.replaced.assign(baseIds.size(), -1);
    view.isReplacement.assign(sideIds.size(), false);
    const auto nb = static_cast<std::int32_t>(baseIds.size());
    const auto ns = static_cast<std::int32_t>(sideIds.size());
    std::int32_t fromBase = 0;
    std::int32_t fromSide = 0;
    for (std::int32_t k = 0; k <= nb; ++k) {
        if (k < nb && view.kept[k] < 0) {
            continue;
        }
        const std::int32_t toSide = k < nb ? view.kept[k] : ns;
        const std::int32_t dropped = k - fromBase;
        const std::int32_t added = toSide - fromSide;
        std::int32_t nextFree = fromSide;
        for (std::int32_t d = 0; d < dropped && nextFree < toSide; ++d) {
            const std::int32_t b = fromBase + d;
            for (std::int32_t n = nextFree; n < toSide; ++n) {
                if (dropped == added ? n - fromSide == d : side[n]->name == base[b]->name) {
                    view.replaced[b] = n;
                    view.isReplacement[n] = true;
                    nextFree = n + 1;
                    break;
                }
            }
        }
        fromBase = k + 1;
        fromSide = toSide + 1;
    }
    return view;
}

// One side's walk: the items it added (neither kept nor a version of a base item) are handed out
// in its order, up to a given position.
template <typename Record>
class SideCursor {
public:
    SideCursor(const CObjArray<Record>& items, const Ids& ids, const SideView& view)
        : m_items(items), m_ids(ids), m_view(view)
    {
    }
    // Appends the added items before position end (without those whose ids are in skip; with
    // addedIds, records the ids appended), then moves past end.
    void addUpTo(std::int32_t end, CObjArray<Record>& out, const Ids* skip, Ids* addedIds)
    {
        for (; m_next < end; ++m_next) {
            const std::int32_t id = m_ids[m_next];
            if (m_view.isReplacement[m_next] ||
                (skip != nullptr && std::find(skip->begin(), skip->end(), id) != skip->end())) {
                continue;
            }
            append(out, *m_items[m_next]);
            if (addedIds != nullptr) {
                addedIds->push_back(id);
            }
        }
        m_next = std::max(m_next, end + 1);
    }
    // Where the side holds base item k, kept or in its version; -1 when it deleted it.
    std::int32_t positionOf(std::int32_t k) const
    {
        return m_view.kept[k] >= 0 ? m_view.kept[k] : m_view.replaced[k];
    }

private:
    const CObjArray<Record>& m_items;
    const Ids& m_ids;
    const SideView& m_view;
    std::int32_t m_next = 0;
};

// Walks the base: before each item the items either side added there (theirs first; ours without
// those theirs added alike), then the item itself as the sides left it: kept by both, or in the
// version one side changed it to (both changed it: bothChanged(base index, ours' index, theirs'
// index, out)), or dropped when one side deleted it and the other left it as it was. Where ours
// is the base the result is theirs, and the other way round.
template <typename Record, typename BothChanged>
void mergeLists(const Sides<Record>& sides, BothChanged bothChanged, CObjArray<Record>& out)
{
    const SideView ours = sideView(sides.base, sides.baseIds, sides.ours, sides.ourIds);
    const SideView theirs = sideView(sides.base, sides.baseIds, sides.theirs, sides.theirIds);
    SideCursor<Record> ourCursor(sides.ours, sides.ourIds, ours);
    SideCursor<Record> theirCursor(sides.theirs, sides.theirIds, theirs);
    const auto nb = static_cast<std::int32_t>(sides.baseIds.size());
    for (std::int32_t k = 0; k <= nb; ++k) {
        const std::int32_t ourPosition =
            k < nb ? ourCursor.positionOf(k) : static_cast<std::int32_t>(sides.ourIds.size());
        const std::int32_t theirPosition =
            k < nb ? theirCursor.positionOf(k) : static_cast<std::int32_t>(sides.theirIds.size());
        Ids addedByThem;
        if (theirPosition >= 0) {
            theirCursor.addUpTo(theirPosition, out, nullptr, &addedByThem);
        }
        if (ourPosition >= 0) {
            ourCursor.addUpTo(ourPosition, out, &addedByThem, nullptr);
        }
        if (k == nb) {
            break;
        }
        const bool keptByUs = ours.kept[k] >= 0;
        const bool keptByThem = theirs.kept[k] >= 0;
        const std::int32_t ourVersion = ours.replaced[k];
        const std::int32_t theirVersion = theirs.replaced[k];
        if (keptByUs && keptByThem) {
            append(out, *sides.ours[ours.kept[k]]);
        } else if (ourVersion >= 0 && theirVersion >= 0) {
            if (sides.ourIds[ourVersion] == sides.theirIds[theirVersion]) {
                append(out, *sides.ours[ourVersion]);
            } else {
                bothChanged(k, ourVersion, theirVersion, out);
            }
        } else if (ourVersion >= 0) {
            append(out, *sides.ours[ourVersion]);
        } else if (theirVersion >= 0) {
            append(out, *sides.theirs[theirVersion]);
        }
    }
}

void mergePresets(const CAudioPresetBank& base, const CAudioPresetBank& ours, const CAudioPresetBank& theirs,
                  ContentIds& ids, CObjArray<CAudioPreset>& out)
{
    const Sides<CAudioPreset> sides{base.presets,         ours.presets,         theirs.presets,
                                    ids.of(base.presets), ids.of(ours.presets), ids.of(theirs.presets)};
    // A preset changed on both sides is kept in both versions.
    mergeLists(
        sides,
        [&sides](std::int32_t, std::int32_t ourVersion, std::int32_t theirVersion, CObjArray<CAudioPreset>& into) {
            append(into, *sides.theirs[theirVersion]);
            append(into, *sides.ours[ourVersion]);
        },
        out);
}

} // namespace

void CUserBankMerge::merge(const CObjArray<CAudioPresetBank>& base, const CObjArray<CAudioPresetBank>& ours,
                           const CObjArray<CAudioPresetBank>& theirs, CObjArray<CAudioPresetBank>& out,
                           bool theirsNewer)
{
    out.clear();
    ContentIds ids;
    const Sides<CAudioPresetBank> sides{base, ours, theirs, ids.of(base), ids.of(ours), ids.of(theirs)};
    // A bank changed on both sides becomes one bank with both sides' changes.
    mergeLists(
        sides,
        [&sides, &ids, theirsNewer](std::int32_t baseIndex, std::int32_t ourVersion, std::int32_t theirVersion,
                                    CObjArray<CAudioPresetBank>& into) {
            const CAudioPresetBank& was = *sides.base[baseIndex];
            const CAudioPresetBank& mine = *sides.ours[ourVersion];
            const CAudioPresetBank& other = *sides.theirs[theirVersion];
            CAudioPresetBank* merged = into.addNew();
            // The newer side's name where both renamed it.
            const CAudioPresetBank& first = theirsNewer ? other : mine;
            const CAudioPresetBank& second = theirsNewer ? mine : other;
            merged->name = first.name != was.name ? first.name : second.name;
            mergePresets(was, mine, other, ids, merged->presets);
        },
        out);
}

} // namespace kep
