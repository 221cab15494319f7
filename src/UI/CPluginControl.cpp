/*
 * Carries the editor's preset commands and the user's default preset to the parameter registry,
 * and shows the message about saves that were kept aside. init reads the stored default before it
 * listens, so that onRegistryListened has something to send; a later change of the stored item
 * arrives as default-preset-update and runs the same read and send again. Everything sent goes
 * through listeningClient, which gives null while there is no listen id, so commands do nothing
 * until then. deinit ends the store listener, the teller and the registry listen.
 */
#include "UI/CPluginControl.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioPreset.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace kep {

namespace {

constexpr const char* kCPluginControlSourcePath = "UI/CPluginControl";
constexpr const char* kDefaultPresetKey = "default-preset";
// The title of the message that tells where saves not made were kept.
constexpr const char* kUntoldTitle = "File save";

} // namespace

CPluginControl::CPluginControl() = default;

CPluginControl::~CPluginControl()
{
    // Done here as well as in deinit, so that an object destroyed without deinit is not left
    // followed by the store.
    m_defPresetListener.listen(nullptr, nullptr);
    m_interfaceClient.reset();
}

void CPluginControl::describeClass(CObjectClassInfo& info)
{
    describeObject(info);
    info.addEvent<&CPluginControl::onOnAb>("on-ab");
    info.addEvent<&CPluginControl::onOnCopy>("on-copy");
    info.addEvent<&CPluginControl::onOnReset>("on-reset");
    info.addEvent<&CPluginControl::onDefaultPresetUpdate>("default-preset-update");
}

CError* CPluginControl::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCPluginControlSourcePath, __LINE__, getFullName());
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    m_defaultPreset = std::make_unique<CAudioPreset>();
    m_hasDefaultPreset = false;
    // Has to come before the listen below: onRegistryListened sends only a default that was
    // already read.
    loadDefaultPreset();
    m_registry.listen(m_interfaceClient, getAttrString("param-registry"), this);
    return nullptr;
}

CError* CPluginControl::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCPluginControlSourcePath, __LINE__, getFullName());
    }
    // The owner is set before listening begins, because notify drops a notice that finds no owner.
    m_defPresetListener.setOwner(this);
    m_defPresetListener.listenItem(CAppData::localStore(), CString(kDefaultPresetKey));
    m_untoldTeller.start(true);
    return nullptr;
}

CError* CPluginControl::deinit()
{
    m_defPresetListener.listen(nullptr, nullptr);
    m_untoldTeller.stop();
    m_registry.unlisten(m_interfaceClient);
    return CObject::deinit();
}

void CPluginControl::loadDefaultPreset()
{
    CAppData* store = CAppData::localStore();
    if (store == nullptr) {
        return;
    }
    CBuffer<std::uint8_t> bytes;
    store->load(CString(kDefaultPresetKey), bytes, kBlockIdPreset, false);
    // No bytes means no stored default; the preset held so far and m_hasDefaultPreset both stay.
    if (bytes.size() == 0) {
        return;
    }
    // Parsed into a new object, so a record that fails half-way never touches the default in use.
    auto preset = std::make_unique<CAudioPreset>();
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* err = preset->load(reader)) {
        // The last readable default stays; the registry keeps the defaults it has.
        freeError(err);
        return;
    }
    m_defaultPreset = std::move(preset);
    m_hasDefaultPreset = true;
}

CAudioInterfaceClient* CPluginControl::listeningClient()
{
    // A listen id of -1 means that the registry is not listened to.
    return m_registry.listenId != -1 ? m_interfaceClient.get() : nullptr;
}

void CPluginControl::sendDefaultPreset()
{
    if (!m_hasDefaultPreset || m_defaultPreset == nullptr) {
        return;
    }
    if (CAudioInterfaceClient* client = listeningClient()) {
        client->setDefaultPreset(m_registry.listenId, *m_defaultPreset);
    }
}

void CPluginControl::onRegistryListened()
{
    sendDefaultPreset();
}

bool CPluginControl::tellUntold()
{
    auto* shared = dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
    CWindowRenderer* main = shared != nullptr ? shared->getMainWindow() : nullptr;
    CView* root = main != nullptr ? main->getRootView() : nullptr;
    const CString& tag = root != nullptr ? root->getAttrString("win-error-message-tag") : emptyString;
    if (tag.isEmpty()) {
        // True ends the asking although nothing was taken, so the record stays for another window.
        return true;
    }
    // A message of a window that does not show yet would belong to no window, and one shown now
    // would replace the message the main window shows (which may be the last one of these).
    const CString* shown = root->findPopupWindow(tag);
    if (!main->isShown() || (shown != nullptr && findObject(*shown) != nullptr)) {
        return false;
    }
    // Taken only after the tests above: a notice once taken is told by nobody else, so a refusal
    // has to come first.
    if (CError* notice = CPendingFileSaves::takeUntold()) {
        root->showErrors(notice, CString(kUntoldTitle), true);
    }
    return true;
}

CError* CPluginControl::onOnAb()
{
    if (CAudioInterfaceClient* client = listeningClient()) {
        client->exchangeShadowPreset(m_registry.listenId);
    }
    return nullptr;
}

CError* CPluginControl::onOnCopy()
{
    if (CAudioInterfaceClient* client = listeningClient()) {
        client->updateShadowPreset(m_registry.listenId);
    }
    return nullptr;
}

CError* CPluginControl::onOnReset()
{
    if (CAudioInterfaceClient* client = listeningClient()) {
        client->activateDefaultPreset(m_registry.listenId);
    }
    return nullptr;
}

CError* CPluginControl::onDefaultPresetUpdate()
{
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

} // namespace kep
