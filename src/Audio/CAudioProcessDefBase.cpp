/*
 * Copies the attributes of a node definition into plain fields while loading, and later builds
 * live nodes from those fields. createInstance chooses between a multiband container, a stack and
 * the definition's own kind, and prepares the collector for the outermost node before any node
 * registers and initialises. It relies on resolveName for the remap names and on bindParams for
 * the parameter names, both of which turn names relative to a node into full dotted ones.
 */
#include "Audio/CAudioProcessDefBase.h"

#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessStack.h"

namespace kep {

namespace {

constexpr const char* kCAudioProcessDefBaseSourcePath = "Audio/CAudioProcessDefBase";

// An unknown text falls through to the sum mode instead of raising an error, so loading never
// fails over this attribute.
std::int32_t comboModeOf(const CString& text)
{
    if (text.equals("avg")) {
        return CAudioProcessBase::kComboAvg;
    }
    if (text.equals("max")) {
        return CAudioProcessBase::kComboMax;
    }
    return CAudioProcessBase::kComboSum;
}

// The containers that a definition's flags ask for. They are made here rather than by the
// definition's own kind, so every definition can be stacked or split into bands.
CAudioProcessBase* newMultibandProcess()
{
    return new CAudioProcessMB();
}

CAudioProcessBase* newStackProcess()
{
    return new CAudioProcessStack();
}

} // namespace

CError* CAudioProcessDefBase::init()
{
    // The base runs first; until it succeeds m_fullName is still empty, which is why this error
    // asks for the name directly.
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioProcessDefBaseSourcePath, __LINE__, getFullName());
    }
    m_fullName = getFullName();
    m_shortName = getName();
    m_multibandFreqParam = getAttrString("multiband-freq-param");
    m_multibandCountParam = getAttrString("multiband-count-param");
    m_multibandSplitPath = getAttrString("multiband-lp");
    m_multibandHighPath = getAttrString("multiband-hp");
    m_multibandPrePath = getAttrString("multiband-pre");
    m_multibandPassThroughPorts = getAttrString("multiband-pt-ports");
    m_stackParam = getAttrString("stack-param");
    m_isStacked = getAttrBool("is-stacked");
    m_isSmoothUpdate = getAttrBool("is-smooth-update");
    m_stackIndexShift = getAttrInt("stack-index-shift");
    m_isMultiband = getAttrBool("is-multiband");
    m_isTerminalWhole = getAttrBool("is-terminal-whole");
    m_isChannelStack = getAttrBool("is-channel-stack");
    m_isPrototype = getAttrBool("is-prototype");
    m_isOutOfOrder = getAttrBool("is-outoforder");
    m_bypassStateId = getAttrInt("bypass-state-id");
    m_isCompInput = getAttrBool("is-comp-input");
    m_inputComboMode = comboModeOf(getAttrString("input-combo-mode"));
    m_crossfadeSeconds = getAttrDouble("xfade-length");
    // The shift is added to every element index in createInstance, so a negative one is refused
    // here: 0 passes, -1 fails the definition.
    if (m_stackIndexShift < 0) {
        return makeError(nullptr, kCAudioProcessDefBaseSourcePath, __LINE__, m_fullName,
                         "@kepstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value "
                         "'%1' specified.",
                         CString::initInt(m_stackIndexShift));
    }
    return nullptr;
}

// Worked on path "a.b.c": "/x" gives "x", "x" gives "a.b.c.x", and "^x" gives "a.b.x". With an
// empty path, "x" becomes ".x", the same leading dot that the relative parameter names carry.
CString CAudioProcessDefBase::resolveName(const CString& name, const CString& path)
{
    const int n = name.length();
    if (n > 0 && name.charAt(0) == U'/') {
        return CString::initSubstring(name, 1, n - 1);
    }
    int cut = path.length(); // the shortened path is path[0, cut)
    int i = 0;
    for (; i < n && name.charAt(i) == U'^'; ++i) {
        // Steps back to just behind the last dot: for "a.b.c" cut goes from 5 to 4, and the line
        // after the loop drops the dot itself, leaving 3, which is "a.b". Surplus "^" signs stay
        // at 0.
        while (cut > 0 && path.charAt(cut - 1) != U'.') {
            --cut;
        }
        cut = cut > 0 ? cut - 1 : 0; // without the "." (a path without one becomes empty)
    }
    CString result = CString::initSubstring(path, 0, cut);
    // A name made only of "^" signs adds nothing, so "^^" on "a.b.c" yields plain "a" without a
    // trailing dot.
    if (i < n) {
        if (name.charAt(i) != U'.') {
            result.appendText(".");
        }
        result.append(CString::initSubstring(name, i, n - i));
    }
    return result;
}

// Names join without a separator because each relative name already begins with a dot: "main.eq"
// and ".gain" make "main.eq.gain". Shared storages are joined without the remap test that
// parameters go through.
void CAudioProcessDefBase::bindParams(const CString& path, CAudioParamCollector* collector) const
{
    for (const ParamRecord* record : params()) {
        const CAudioParamInfo& info = record->param->getInfo();
        if (!info.isGlobal) {
            continue; // the node's own slot, read from the definition
        }
        const CString name = CString::concat(path, record->relativeName);
        // A redirected name gets no description of its own, which is why createInstance enters the
        // remaps before it calls this.
        if (!collector->isRemapped(name)) {
            CAudioParamChangeContext context;
            collector->getParam(name)->setInfo(&info, nullptr, context);
        }
    }
    for (const SharedStorageRecord* record : sharedStorages()) {
        collector->addSharedParam(CString::concat(path, record->relativeName), record->storage->getStore(),
                                  record->storage->getDataName());
    }
}

CError* CAudioProcessDefBase::createInstance(CAudioProcessBase*& slot, const CString* path, CAudioGraphContext* context,
                                             std::int32_t groupIndex, std::int32_t elementBase, CAudioBufferPool* pool,
                                             bool innerOfStack, bool innerOfMultiband) const
{
    CAudioProcessBase* node = nullptr;
    // Multiband is tested before stacked. A definition with both flags gives a multiband container
    // on the outside, a stack when only innerOfMultiband is set, and its own kind when both inner
    // flags are set.
    if (m_isMultiband && !innerOfMultiband) {
        node = newMultibandProcess();
    } else if (m_isStacked && !innerOfStack) {
        node = newStackProcess();
    } else {
        node = createProcess();
    }
    if (node == nullptr) {
        return makeError(nullptr, kCAudioProcessDefBaseSourcePath, __LINE__, m_fullName,
                         "@kepstr_CAudioProcessDefBase_createInstance_NoProcess No audio process can be made from the "
                         "definition '%1'.",
                         m_fullName);
    }
    // The fields go in before parameters are registered and before init runs. The element index
    // includes the shift, so base 2 with shift 1 gives 3.
    node->setInstanceFields(path, this, context, pool, groupIndex, elementBase + m_stackIndexShift);
    node->setInputMode(m_inputComboMode, m_isCompInput);

    CAudioParamCollector* collector = context != nullptr ? context->collector : nullptr;
    // Inner layers and bands come from this same definition, so repeating this block for them
    // would raise the remap use counts again. Without a context or collector the block is skipped,
    // yet the node is still registered and initialised.
    if (!innerOfStack && !innerOfMultiband && collector != nullptr) {
        const CString& base = path != nullptr ? *path : emptyString;
        for (const CAudioParamRemapDef* remap : remaps()) {
            for (const CAudioParamRemapItem* item : remap->getRemaps()) {
                const CString source = resolveName(item->origName, base);
                // Entries are keyed by the resolved source name. Two items with the same source
                // share one entry: the later serving name wins and the use count rises by two,
                // with the node told of the source each time.
                auto* entry = collector->remaps().findOrInsert(source);
                entry->value.servingName = resolveName(item->newName, base);
                ++entry->value.useCount;
                node->addRemapName(source);
            }
        }
        bindParams(base, collector);
        for (const FilterRecord* record : filters()) {
            if (CError* err = node->addParamFilter(record->filter, record->prefix, this)) {
                // The slot has not been touched yet, so the caller keeps its old node and only the
                // new one goes.
                delete node;
                return makeError(err, kCAudioProcessDefBaseSourcePath, __LINE__, m_fullName);
            }
        }
    }
    node->registerParams();
    // The old node lives until the new one has registered its parameters; a null slot makes the
    // delete do nothing. From the next line on the caller owns the new node, even if its init
    // fails.
    delete slot;
    slot = node;
    if (CError* err = node->init()) {
        return makeError(err, kCAudioProcessDefBaseSourcePath, __LINE__, m_fullName);
    }
    return nullptr;
}

} // namespace kep
