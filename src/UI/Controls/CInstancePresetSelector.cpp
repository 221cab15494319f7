/*
 * Shows the name of the current session preset in a readout, steps to neighbouring presets and
 * renames the current one. init links the client and the readout, initChilds then subscribes
 * m_registry through that client, and deinit ends the subscription. Reports arrive in
 * onUpdateRegistry, which stores them and refreshes the title; the handlers for stepping and
 * renaming only read that stored state and send requests.
 */
#include "UI/Controls/CInstancePresetSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/Controls/CReadOut.h"

namespace kep {

namespace {

constexpr const char* kCInstancePresetSelectorSourcePath = "UI/Controls/CInstancePresetSelector";

} // namespace

CInstancePresetSelector::~CInstancePresetSelector()
{
    m_nameReadout.reset();
    m_interfaceClient.reset();
}

void CInstancePresetSelector::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addEvent<&CInstancePresetSelector::onNextPreset>("next-preset");
    info.addEvent<&CInstancePresetSelector::onPrevPreset>("prev-preset");
    info.addEvent<&CInstancePresetSelector::onTextChanged>("text-changed");
}

CError* CInstancePresetSelector::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCInstancePresetSelectorSourcePath, __LINE__, getFullName());
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    m_nameReadout.init(this, emptyString, emptyString, nullptr, CString("preset-name-readout"));
    m_nameReadout.setLogMissing(true);
    m_nameReadout.listen(CString("text-changed"), CString("text-changed"));
    return nullptr;
}

CError* CInstancePresetSelector::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCInstancePresetSelectorSourcePath, __LINE__, getFullName());
    }
    // The subscription goes through m_interfaceClient, which init has to have set up before.
    m_registry.listen(m_interfaceClient, getAttrString("param-registry"), this);
    return nullptr;
}

CError* CInstancePresetSelector::deinit()
{
    m_registry.unlisten(m_interfaceClient);
    return CObject::deinit();
}

void CInstancePresetSelector::onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                                               std::int32_t current)
{
    // Factory reports are dropped before the store, so currentProgram stays an index into
    // sessionPresetNames and not into another bank's list.
    if (factory) {
        return;
    }
    m_registry.update(false, registryId, names, current);
    // This callback returns nothing, so an error is logged and freed here instead of being passed
    // up.
    if (CError* err = updateShownName()) {
        logErrors(err);
        freeError(err);
    }
}

CError* CInstancePresetSelector::updateShownName()
{
    CString text;
    // An index of -1 or one past the names leaves text empty, and the title is then cleared
    // instead of keeping an old name.
    if (m_registry.currentProgram >= 0 && m_registry.currentProgram < m_registry.sessionPresetNames.count()) {
        text = CString::initAfterColon(*m_registry.sessionPresetNames[m_registry.currentProgram]);
    }
    CReadOut* readout = m_nameReadout.get();
    if (readout == nullptr) {
        return nullptr;
    }
    // Preset names are the user's text: shown as they are, never read as attribute references.
    if (CError* err = readout->setAttributeLiteral(CString("title"), text, true)) {
        return makeError(err, kCInstancePresetSelectorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CInstancePresetSelector::stepProgram(std::int32_t step)
{
    const std::int32_t n = m_registry.sessionPresetNames.count();
    // An empty list must stop here, since the wrap below would turn n - 1 into program -1.
    if (m_registry.listenId == -1 || n == 0) {
        return;
    }
    // With 4 programs, stepping on from 3 gives 4 and wraps to 0. With no current program (-1), a
    // step forward gives 0 and a step back gives -2, which becomes 3.
    std::int32_t p = m_registry.currentProgram + step;
    if (p < 0) {
        p = n - 1;
    } else if (p >= n) {
        p = 0;
    }
    if (CAudioInterfaceClient* client = m_interfaceClient.get()) {
        client->setCurrentProgram(m_registry.listenId, p);
    }
}

CError* CInstancePresetSelector::onNextPreset()
{
    stepProgram(1);
    return nullptr;
}

CError* CInstancePresetSelector::onPrevPreset()
{
    stepProgram(-1);
    return nullptr;
}

CError* CInstancePresetSelector::onTextChanged()
{
    CReadOut* readout = m_nameReadout.resolve();
    // Stepping can start from no current program, but a rename needs one, so a negative index ends
    // here.
    if (readout == nullptr || m_registry.listenId == -1 || m_registry.currentProgram < 0) {
        return nullptr;
    }
    // The text is only sent. m_registry keeps the old name until the registry's next report
    // replaces it.
    const CString name = readout->getAttrString("title");
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) {
        client->renamePreset(m_registry.listenId, m_registry.currentProgram, name);
    }
    return nullptr;
}

} // namespace kep
