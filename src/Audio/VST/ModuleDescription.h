#pragma once
// What the Glent module hands to its start-up (Core/CApplication.h): its creator tables in their
// registration order, the process-wide objects of the layers above Core at their places in the
// order, and the embedded resources. The module's unit (ModuleEntry.cpp) starts with it; tests that
// start the product in-process include this header and link glent_resources.
//
// A subsystem that comes later
// - adds its tags to the table of their domain (rows in tag order; the tables are registered in
//   the order of glentCreatorTables, and a new domain's table goes into that list at its place:
//   core, then the tags without a domain, other, audio, ui);
// - adds its process-wide objects as CModuleStep entries to the list of their place:
//     glentSeedSteps       place 2: the DSP seed source (before the pools; no pool use)
//     glentEarlySteps      place 8, in this order: the audio-thread log queue's drain timer, the
//                          parameter bridge's empty buffer
//     glentSubsystemSteps  places 22 to 29, in this order: the visualisation export slots, the
//                          parameter data's empty buffer, the static parameter value storage, the
//                          key focus and window map, the editor's list texts, the file-dialog
//                          service, the untold kept file saves, the UI event-bridge registry, the
//                          scaled-image cache, the editor's X11 platform type
// - sets the file-dialog start-up as initServices.

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/ParamFilters/CAudioParamFilterMulConstDef.h"
#include "Audio/ParamFilters/CAudioParamFilterMultDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModDelayDef.h"
#include "Audio/Processes/CModDualMonoDef.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Audio/Processes/CModMidSideDef.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/Processes/CModOutputDef.h"
#include "Audio/Processes/CModReverbAlpha3Def.h"
#include "Core/CApplication.h"
#include "Core/CAttrDoubler.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"
#include "Other/CImageResampler.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Platform/X11/X11PlatformType.h"
#include "UI/CColorSwatch.h"
#include "UI/CControlArray.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListPresets.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFileDialog.h"
#include "UI/CGlobalSettings.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPendingFileSaves.h"
#include "UI/CPluginControl.h"
#include "UI/CPresetManager.h"
#include "UI/CStateSwitch.h"
#include "UI/CStyle.h"
#include "UI/CStdEventBridge.h"
#include "UI/CTextView.h"
#include "UI/CUIParam.h"
#include "UI/CValueListAudio.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CInstancePresetSelector.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/CUIEventBridge.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CURLOpener.h"
#include "UI/CValueList.h"
#include "UI/CViewState.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "glentEmbeddedResources.h"

namespace kep {

inline constexpr CreatorEntry glentCoreCreators[] = {
    {"core:attr-doubler", &createObject<CAttrDoubler>, &CAttrDoubler::describeClass},
    {"core:object", &createObject<CObject>, &describeObject},
    {"core:shared-attribute", &createObject<CSharedAttribute>, &CSharedAttribute::describeClass},
    {"core:timer", &createObject<CTimerQueued>, &CTimerQueued::describeClass},
    {"", nullptr, nullptr},
};

inline constexpr CreatorEntry glentAudioCreators[] = {
    {"audio:audio-env", &createObject<CAudioEnv>, &describeObject},
    {"audio:cctable", &createObject<CAudioCCTable>, &describeObject},
    {"audio:cvt-bw", &createObject<CAudioParamConverterBW>, &describeObject},
    {"audio:cvt-enum", &createObject<CAudioParamConverterEnum>, &CAudioParamConverterEnum::describeClass},
    {"audio:cvt-freq", &createObject<CAudioParamConverterFreq>, &describeObject},
    {"audio:cvt-gain", &createObject<CAudioParamConverterGain>, &describeObject},
    {"audio:cvt-percent", &createObject<CAudioParamConverterPercent>, &describeObject},
    {"audio:cvt-real", &createObject<CAudioParamConverterReal>, &describeObject},
    {"audio:cvt-text", &createObject<CAudioParamConverterText>, &describeObject},
    {"audio:cvt-time", &createObject<CAudioParamConverterTime>, &describeObject},
    {"audio:ext-param", &createObject<CAudioExtParam>, &describeObject},
    {"audio:ext-param-list", &createObject<CAudioExtParamList>, &describeObject},
    {"audio:fltgen-array", &createObject<CAudioFilterGenArray>, &describeObject},
    {"audio:fltgen-array-item", &createObject<CAudioFilterGenArrayItem>, &describeObject},
    {"audio:fltgen-bypass", &createObject<CAudioFilterBypassGen>, &describeObject},
    {"audio:fltgen-magnus", &createObject<CAudioFilterMagnusGen>, &describeObject},
    {"audio:fltgen-rbj", &createObject<CAudioFilterRBJGen>, &describeObject},
    {"audio:interface-base", &createObject<CAudioInterfaceBase>, &CAudioInterfaceBase::describeClass},
    {"audio:interface-client", &createObject<CAudioInterfaceClient>, &CAudioInterfaceClient::describeClass},
    {"audio:modBypass", &createObject<CModBypassDef>, &describeObject},
    {"audio:modDelay", &createObject<CModDelayDef>, &describeObject},
    {"audio:modDualMono", &createObject<CModDualMonoDef>, &describeObject},
    {"audio:modFilterIIR", &createObject<CModFilterIIRDef>, &describeObject},
    {"audio:modGain", &createObject<CModGainDef>, &describeObject},
    {"audio:modMeter", &createObject<CModMeterDef>, &describeObject},
    {"audio:modMidSide", &createObject<CModMidSideDef>, &describeObject},
    {"audio:modNode", &createObject<CModNodeDef>, &describeObject},
    {"audio:modOutput", &createObject<CModOutputDef>, &describeObject},
    {"audio:modReverbAlpha3", &createObject<CModReverbAlpha3Def>, &describeObject},
    {"audio:param", &createObject<CAudioParamDef>, &describeObject},
    {"audio:param-alloc", &createObject<CAudioParamAllocDef>, &describeObject},
    {"audio:param-collector", &createObject<CAudioParamCollector>, &describeObject},
    {"audio:param-filter-bypass-group-solo", &createObject<CAudioParamFilterBypassGroupSoloDef>, &describeObject},
    {"audio:param-filter-mulconst", &createObject<CAudioParamFilterMulConstDef>, &describeObject},
    {"audio:param-filter-mult", &createObject<CAudioParamFilterMultDef>, &describeObject},
    {"audio:param-registry", &createObject<CAudioParamRegistry>, &describeObject},
    {"audio:param-remap", &createObject<CAudioParamRemapDef>, &describeObject},
    {"audio:param-shared-storage", &createObject<CAudioParamSharedStorage>, &describeObject},
    {"audio:process-bypass-state", &createObject<CAudioProcessBypassStateDef>, &describeObject},
    {"audio:process-def", &createObject<CAudioProcessDef>, &describeObject},
    {"audio:process-link", &createObject<CAudioProcessLinkDef>, &describeObject},
    {"audio:viz-collector", &createObject<CAudioVizCollector>, &describeObject},
    {"", nullptr, nullptr},
};

// Tags without a domain.
inline constexpr CreatorEntry glentPlainCreators[] = {
    {"font", &createObject<CFontObject>, &CFontObject::describeClass},
    {"imageset", &createObject<CImageSetObject>, &CImageSetObject::describeClass},
    {"", nullptr, nullptr},
};

inline constexpr CreatorEntry glentOtherCreators[] = {
    {"other:param-interface-base-connector-uni", &createObject<CParamInterfaceBaseConnectorUni>, &describeObject},
    {"other:param-interface-client-connector-uni", &createObject<CParamInterfaceClientConnectorUni>,
     &CParamInterfaceClientConnectorUni::describeClass},
    {"", nullptr, nullptr},
};

inline constexpr CreatorEntry glentUICreators[] = {
    {"ui:button-ab", &createObject<CButtonAB>, &CButtonAB::describeClass},
    {"ui:button-base", &createObject<CButton>, &CButton::describeClass},
    {"ui:caption", &createObject<CCaption>, &CCaption::describeClass},
    {"ui:color-fill", &createObject<CColorFill>, &CView::describeClass},
    {"ui:color-picker", &createObject<CColorPicker>, &CColorPicker::describeClass},
    {"ui:color-swatch", &createObject<CColorSwatch>, &describeObject},
    {"ui:control-array", &createObject<CControlArray>, &CControlArray::describeClass},
    {"ui:dynamic-color", &createObject<CDynamicColor>, &CDynamicColor::describeClass},
    {"ui:dynamic-palette", &createObject<CDynamicPalette>, &describeObject},
    {"ui:dynlist-presets", &createObject<CDynListPresets>, &CDynListPresets::describeClass},
    {"ui:dynlist-value-list", &createObject<CDynListValueList>, &CDynListValueList::describeClass},
    {"ui:dynlist-whats-new", &createObject<CDynListWhatsNew>, &describeObject},
    {"ui:frame-base", &createObject<CFrame>, &CFrame::describeClass},
    {"ui:global-settings", &createObject<CGlobalSettings>, &CGlobalSettings::describeClass},
    {"ui:gradient-base", &createObject<CGradientBase>, &CView::describeClass},
    {"ui:history", &createObject<CHistory>, &CHistory::describeClass},
    {"ui:instance-preset-selector", &createObject<CInstancePresetSelector>,
     &CInstancePresetSelector::describeClass},
    {"ui:interval-timer", &createObject<CIntervalTimer>, &CIntervalTimer::describeClass},
    {"ui:knob", &createObject<CKnob>, &CKnob::describeClass},
    {"ui:knob-labels", &createObject<CKnobLabels>, &CKnobLabels::describeClass},
    {"ui:last-check-date", &createObject<CLastCheckDate>, &CLastCheckDate::describeClass},
    {"ui:level-meter-listener", &createObject<CLevelMeterListener>, &CLevelMeterListener::describeClass},
    {"ui:level-meter-simple", &createObject<CLevelMeterSimple>, &CLevelMeterBase::describeClass},
    {"ui:min-max", &createObject<CMinMax>, &CMinMax::describeClass},
    {"ui:mouse-move-notifier", &createObject<CMouseMoveNotifier>, &CView::describeClass},
    {"ui:multichange-display", &createObject<CMultiChangeDisplay>, &CMultiChangeDisplay::describeClass},
    {"ui:multichange-display-item", &createObject<CView>, &CView::describeClass},
    {"ui:param-bridge", &createObject<CParamBridge>, &CParamBridge::describeClass},
    {"ui:param-data", &createObject<CObject>, &describeObject},
    {"ui:param-group-controller", &createObject<CParamGroupController>, &CParamGroupController::describeClass},
    {"ui:param-group-selector", &createObject<CParamGroupSelector>, &CParamGroupSelector::describeClass},
    {"ui:picture", &createObject<CPicture>, &CView::describeClass},
    {"ui:plugin-control", &createObject<CPluginControl>, &CPluginControl::describeClass},
    {"ui:preset-manager", &createObject<CPresetManager>, &CPresetManager::describeClass},
    {"ui:quick-preset-selector", &createObject<CQuickPresetSelector>, &CQuickPresetSelector::describeClass},
    {"ui:readout", &createObject<CReadOut>, &CReadOut::describeClass},
    {"ui:readout-alt", &createObject<CReadOutAlt>, &CReadOutAlt::describeClass},
    {"ui:scroller-bar", &createObject<CScrollerBar>, &CScrollerBar::describeClass},
    {"ui:selector-fps", &createObject<CSelectorFPS>, &CSelectorFPS::describeClass},
    {"ui:selector-scale", &createObject<CSelectorScale>, &CSelectorScale::describeClass},
    {"ui:shadow", &createObject<CFrame>, &CFrame::describeClass},
    {"ui:simple-slider", &createObject<CSimpleSlider>, &CSimpleSlider::describeClass},
    {"ui:spotlight-base", &createObject<CSpotlightBase>, &CView::describeClass},
    {"ui:state-data", &createObject<CObject>, &describeObject},
    {"ui:state-switch", &createObject<CStateSwitch>, &describeObject},
    {"ui:status-line-controller", &createObject<CStatusLineController>, &CFrame::describeClass},
    {"ui:style", &createObject<CStyle>, &CStyle::describeClass},
    {"ui:textview", &createObject<CTextView>, &CTextView::describeClass},
    {"ui:textview-br", &createObject<CObject>, &describeObject},
    {"ui:textview-p", &createObject<CObject>, &describeObject},
    {"ui:ui-event-bridge", &createObject<CStdEventBridge>, &describeObject},
    {"ui:ui-param", &createObject<CUIParam>, &CUIParam::describeClass},
    {"ui:ui-param-controller", &createObject<CUIParamController>, &CUIParamController::describeClass},
    {"ui:update-timer", &createObject<CUpdateTimer>, &CUpdateTimer::describeClass},
    {"ui:update-timer-group", &createObject<CUpdateTimerGroup>, &CUpdateTimerGroup::describeClass},
    {"ui:url-opener", &createObject<CURLOpener>, &CURLOpener::describeClass},
    {"ui:value-list", &createObject<CValueListAudio>, &CValueListAudio::describeClass},
    {"ui:value-list-manual", &createObject<CValueList>, &CValueList::describeClass},
    {"ui:view", &createObject<CView>, &CView::describeClass},
    {"ui:view-color-slot", &createObject<CViewColorSlot>, &describeObject},
    {"ui:view-command", &createObject<CViewCommand>, &describeObject},
    {"ui:view-state", &createObject<CViewState>, &describeObject},
    {"ui:viz-exchange", &createObject<CVizExchange>, &CVizExchange::describeClass},
    {"ui:win-error-message", &createObject<CWinErrorMessage>, &CWinErrorMessage::describeClass},
    {"ui:window-closer", &createObject<CWindowCloser>, &CWindowCloser::describeClass},
    {"ui:window-drag", &createObject<CWinDrag>, &CFrame::describeClass},
    {"ui:window-opener", &createObject<CWindowOpener>, &CWindowOpener::describeClass},
    {"ui:window-renderer", &createObject<CWindowRenderer>, &CWindowRenderer::describeClass},
    {"ui:window-shared-data", &createObject<CWindowSharedData>, &describeObject},
    {"", nullptr, nullptr},
};

inline constexpr const CreatorEntry* glentCreatorTables[] = {
    glentCoreCreators,
    glentPlainCreators,
    glentOtherCreators,
    glentAudioCreators,
    glentUICreators,
    nullptr,
};

inline constexpr CModuleStep glentSeedSteps[] = {
    {&CInstanceSeed::initInstanceSeed, &CInstanceSeed::finalizeInstanceSeed},
    {nullptr, nullptr},
};

inline constexpr CModuleStep glentEarlySteps[] = {
    {&CAudioLogQueue::startDrainTimer, &CAudioLogQueue::stopDrainTimer},
    {nullptr, nullptr},
};

inline constexpr CModuleStep glentSubsystemSteps[] = {
    {&CAudioVizSlotManager::initStatics, &CAudioVizSlotManager::finalizeStatics},
    {&CAudioParamData::initEmptyRaw, &CAudioParamData::finalizeEmptyRaw},
    {&CAudioParamStorage::initStaticEmpty, &CAudioParamStorage::finalizeStaticEmpty},
    {&CFileDialog::initStatics, &CFileDialog::finalizeStatics},
    {&CPendingFileSaves::initStatics, &CPendingFileSaves::finalizeStatics},
    {&CUIEventBridge::initRegistry, &CUIEventBridge::finalizeRegistry},
    {&CImageResampler::initCache, &CImageResampler::finalizeCache},
    {&platform::X11PlatformType::announce, &platform::X11PlatformType::withdraw},
    {nullptr, nullptr},
};

// The product's description; logPath as CModuleDescription::logPath.
inline CModuleDescription glentModuleDescription(const char* logPath)
{
    CModuleDescription module;
    module.logPath = logPath;
    module.seedSteps = glentSeedSteps;
    module.earlySteps = glentEarlySteps;
    module.subsystemSteps = glentSubsystemSteps;
    module.initServices = &CFileDialog::init;
    module.creatorTables = glentCreatorTables;
    module.resources = glentEmbeddedResources;
    return module;
}

} // namespace kep
