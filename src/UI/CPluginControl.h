#pragma once
// CPluginControl ("ui:plugin-control"): the editor's invisible carrier of the plug-in-wide preset
// commands to the instance's parameter registry. It listens to the registry named by
// "param-registry" through the interface client ("interface-client") only to have a listen id, and
// sends with it:
//   "on-ab"     exchange-shadow-preset (swap the current state with the other A/B side)
//   "on-copy"   update-shadow-preset (copy the current state to the other side)
//   "on-reset"  activate-default-preset (every parameter back to its default, one undo step)
// Without a listen id (no client, no "param-registry") the events send nothing.
//
// Default preset: the user's default is stored under "default-preset" in the local application
// data store (one "aprs" block holding a preset record). It is read at init and handed to the
// registry ("set-default-preset") as soon as the registry is listened to; every later save of the
// item, from any editor in the process, posts "default-preset-update", which reads it again and
// hands it over again. A stored default that cannot be read changes nothing: the last readable one
// stays and is handed over again. The stored bytes reach the registry only as a parsed record,
// which the registry checks like any other preset.
//
// Saves not made: where the bank, preset or colour files whose saves still waited for another
// program when their windows went (or when a whole editor closed) were kept is told in a message
// window over the editor's main window, soon after (once a message it shows has closed), or once
// the main window of the next editor shows (CPendingFileSaves::CTeller). The record is the
// process's: of all its editors one tells it, once.
//
// Editor thread only (the store's notification only posts).

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CPendingFileSaves.h"
#include "UI/CPluginControlDefPresetListener.h"
#include "UI/CRegistryNames.h"

#include <cstdint>
#include <memory>

namespace kep {

class CAudioInterfaceClient;
class CAudioPreset;

class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CPluginControl();
    // Stops following the store; the preset goes with its owner.
    ~CPluginControl() override;

    // The object's names, then "on-ab", "on-copy", "on-reset" and "default-preset-update".
    static void describeClass(CObjectClassInfo& info);

    // CObject::init, the client link, a fresh empty default, the stored default, then the registry
    // listen (which hands a stored default over at once).
    CError* init() override;
    // CObject::initChilds, then follows the stored default and the record of saves not made.
    CError* initChilds() override;
    // Stops following the store and the record and unlistens the registry, then CObject::deinit.
    CError* deinit() override;

    // The client sent "listen-registry": hands the default preset over when there is one.
    void onRegistryListened() override;

    virtual CError* onOnAb();
    virtual CError* onOnCopy();
    virtual CError* onOnReset();
    // The stored default changed: reads it and hands the default over again.
    virtual CError* onDefaultPresetUpdate();

    // Reads the stored default; it replaces the default preset only when it is there and readable.
    void loadDefaultPreset();

    std::int32_t getListenId() const noexcept { return m_registry.listenId; }
    bool hasDefaultPreset() const noexcept { return m_hasDefaultPreset; }
    const CAudioPreset* getDefaultPreset() const noexcept { return m_defaultPreset.get(); }

private:
    // The client when the registry is listened to, else null.
    CAudioInterfaceClient* listeningClient();
    void sendDefaultPreset();
    // The untold teller's turn: false while the main window does not show yet, or shows a message;
    // else tells the record there (CPendingFileSaves::takeUntold) and is done. Without a main
    // window that names a message window it leaves the record to another window.
    bool tellUntold();

    // Only the listen id is used: the registry's name reports are not needed here.
    CRegistryNames m_registry;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    CPluginControlDefPresetListener m_defPresetListener;
    std::unique_ptr<CAudioPreset> m_defaultPreset;
    bool m_hasDefaultPreset = false;
    CPendingFileSaves::CTeller m_untoldTeller{[this] { return tellUntold(); }};
};

} // namespace kep
