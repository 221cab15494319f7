#pragma once
// CInstancePresetSelector ("ui:instance-preset-selector"): the title-area view that shows the name
// of this instance's current program and steps through and renames the programs of the Session
// Bank. Its children draw (two glyph buttons that run "prev-preset" and "next-preset" on it, and
// the readout "preset-name-readout" names); it follows the registry "param-registry" through the
// interface client "interface-client" as a registry listener and only ever sends requests:
//   "next-preset" / "prev-preset"  set-current-program with the following / preceding program,
//                                  wrapping at both ends (from no current program: the first /
//                                  the last)
//   "text-changed"                 (the readout's, after the user edited it) rename-preset of the
//                                  current program to the readout's text
// The shown name changes only with the registry's report ("update-registry"): the display name of
// the current program's stored name (the text after the first colon), empty without one. The
// Factory ROM's reports are ignored. Without a listen id, names or a current program nothing is
// sent. Editor thread only.

#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CRegistryNames.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CReadOut;

class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener {
public:
    using CView::operator new;
    using CView::operator delete;

    CInstancePresetSelector() = default;
    ~CInstancePresetSelector() override;

    // The view's names, then "next-preset", "prev-preset" and "text-changed".
    static void describeClass(CObjectClassInfo& info);

    // CView::init, the client and readout links, the readout's "text-changed".
    CError* init() override;
    // CView::initChilds, then the registry listen.
    CError* initChilds() override;
    // Unlistens the registry, then CObject::deinit.
    CError* deinit() override;

    void onRegistryListened() override {}
    void onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;

    virtual CError* onNextPreset();
    virtual CError* onPrevPreset();
    virtual CError* onTextChanged();

    // Shows the current program's display name (empty without one) as the readout's title.
    CError* updateShownName();

    std::int32_t getListenId() const noexcept { return m_registry.listenId; }
    std::int32_t getCurrentProgram() const noexcept { return m_registry.currentProgram; }
    const CString& getRegistryId() const noexcept { return m_registry.registryId; }
    const CStringList& getPresetNames() const noexcept { return m_registry.sessionPresetNames; }

private:
    // set-current-program with the current program moved by step, wrapping around.
    void stepProgram(std::int32_t step);

    // Only the Session Bank's side is kept: the Factory ROM's reports never reach it.
    CRegistryNames m_registry;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    CTarget<CReadOut*> m_nameReadout;
};

} // namespace kep
