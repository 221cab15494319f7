#pragma once
// The definition of one node of the audio process graph, an object of the shared tree: the node
// attributes every kind of node understands, and createInstance, which turns the definition into a
// live, initialised process object with its remaps, parameters and filters in place. Each kind of
// node (a container, a module) derives from it and makes its own process object in createProcess.
//
// One definition serves every plug-in instance and, inside stacked and multiband nodes, every
// layer, level or band, and containers make nodes on the audio thread while other instances are
// built on the main thread. Reading an object's attributes writes their conversion caches, so the
// definition reads every attribute once, in init on the loading thread, into plain fields; after
// loading everything here is only read, from any thread.

#include "Audio/CAudioProcessDefBaseInit.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioBufferPool;
class CAudioParamCollector;
class CAudioProcessBase;
struct CAudioGraphContext;

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
public:
    // Loading thread. Reads the node attributes; a negative "stack-index-shift" fails.
    CError* init() override;

    // Any thread. A new, uninitialised process object of the definition's kind (the caller owns
    // it); createInstance completes it. Null when the kind cannot be made.
    virtual CAudioProcessBase* createProcess() const = 0;

    // Any thread that builds or rebuilds a graph (the main thread, or the audio thread when a
    // container activates a child). Makes the node for path (owned by the caller, kept by
    // pointer): a multiband or stacked container unless the matching inner flag is set, else the
    // definition's own kind; fills its fields (element index = elementBase + stack index shift);
    // for the outermost node of the definition (both flags false) installs the remaps, binds the
    // parameters and attaches the filters (an error here deletes the node and leaves slot as it
    // was); registers the node's parameters, replaces slot's old node and initialises the new one
    // (an error here leaves the new node in slot).
    CError* createInstance(CAudioProcessBase*& slot, const CString* path, CAudioGraphContext* context,
                           std::int32_t groupIndex, std::int32_t elementBase, CAudioBufferPool* pool,
                           bool innerOfStack, bool innerOfMultiband) const;

    // Any thread. Resolves name against the dotted path: a leading "/" makes it absolute, each
    // leading "^" drops the last segment of path, the rest is appended after a "." (unless it
    // starts with one).
    static CString resolveName(const CString& name, const CString& path);

    // Any thread. Installs the description of every global parameter of the definition in the
    // collector under path + its relative name (unless the collector redirects that name), and
    // joins the shared storages to their stores.
    void bindParams(const CString& path, CAudioParamCollector* collector) const;

    const CString& multibandFreqParam() const noexcept { return m_multibandFreqParam; }
    const CString& multibandCountParam() const noexcept { return m_multibandCountParam; }
    // A multiband node's inner definitions by path ("multiband-lp", "multiband-hp",
    // "multiband-pre") and its unsplit input ports ("multiband-pt-ports", comma-separated).
    const CString& multibandSplitPath() const noexcept { return m_multibandSplitPath; }
    const CString& multibandHighPath() const noexcept { return m_multibandHighPath; }
    const CString& multibandPrePath() const noexcept { return m_multibandPrePath; }
    const CString& multibandPassThroughPorts() const noexcept { return m_multibandPassThroughPorts; }
    const CString& stackParam() const noexcept { return m_stackParam; }
    bool isStacked() const noexcept { return m_isStacked; }
    bool isSmoothUpdate() const noexcept { return m_isSmoothUpdate; }
    std::int32_t stackIndexShift() const noexcept { return m_stackIndexShift; }
    bool isMultiband() const noexcept { return m_isMultiband; }
    bool isTerminalWhole() const noexcept { return m_isTerminalWhole; }
    bool isChannelStack() const noexcept { return m_isChannelStack; }
    bool isPrototype() const noexcept { return m_isPrototype; }
    bool isOutOfOrder() const noexcept { return m_isOutOfOrder; }
    std::int32_t bypassStateId() const noexcept { return m_bypassStateId; }
    bool isCompInput() const noexcept { return m_isCompInput; }
    // "input-combo-mode": "avg" 1, "max" 2, any other text 0 (CAudioProcessBase::kCombo...).
    std::int32_t inputComboMode() const noexcept { return m_inputComboMode; }
    // "xfade-length" (s, 0 when absent): a terminal node's module crossfade.
    double crossfadeSeconds() const noexcept { return m_crossfadeSeconds; }
    // The full name, copied at init.
    const CString& definitionName() const noexcept { return m_fullName; }
    // The last segment of the full name.
    const CString& shortName() const noexcept { return m_shortName; }

private:
    CString m_fullName;
    CString m_shortName;
    CString m_multibandFreqParam;
    CString m_multibandCountParam;
    CString m_multibandSplitPath;
    CString m_multibandHighPath;
    CString m_multibandPrePath;
    CString m_multibandPassThroughPorts;
    CString m_stackParam;
    bool m_isStacked = false;
    bool m_isSmoothUpdate = false;
    std::int32_t m_stackIndexShift = 0;
    bool m_isMultiband = false;
    bool m_isTerminalWhole = false;
    bool m_isChannelStack = false;
    bool m_isPrototype = false;
    bool m_isOutOfOrder = false;
    std::int32_t m_bypassStateId = 0;
    bool m_isCompInput = false;
    std::int32_t m_inputComboMode = 0;
    double m_crossfadeSeconds = 0.0;
};

} // namespace kep
