#pragma once
// What the plug-in frame offers the instance's audio interface base: the figures an editor lays
// itself out by, the host's edit gestures, and the import of the host's channel labels. The frame
// implements it and hands itself to CAudioInterfaceBase::setDataProvider at the end of its
// initialisation (and null before it goes, when it goes before the instance's tree).
//
// The getters may be called from any thread (the audio thread included) and read under the audio
// environment's spin lock. beginParamEdit and endParamEdit come with the interface base's undo
// mutex held, and always in pairs for one (entry, group, element).

#include "Core/CCheckedObject.h"

#include <cstdint>

namespace kep {

class CAudioParamEntry;

class CAudioInterfaceDataProvider : public CCheckedObject {
public:
    virtual std::int32_t getInternalChannelCount() = 0;
    virtual std::int32_t getGroupCount() = 0;
    // Input channels, side-chain channels included.
    virtual std::int32_t getInputChannelCount() = 0;
    virtual std::int32_t getOutputChannelCount() = 0;
    virtual std::int32_t getSidechainChannelCount() = 0;
    // Hz.
    virtual double getSampleRate() = 0;
    // The host's edit gesture on the host parameter bound to that element of entry, if any.
    virtual void beginParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element) = 0;
    virtual void endParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element) = 0;
    virtual void importChannelLabels() = 0;
};

} // namespace kep
