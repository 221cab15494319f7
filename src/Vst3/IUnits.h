/*
 * Declares the binary contract through which a host reads a plug-in's units and program lists and
 * is told when they change. The plug-in implements IUnitInfo, and the host implements
 * IUnitHandler. Callers enumerate units and lists by index and then address them by the ids found
 * in the structs. UnitInfo::programListId ties a unit to its list, and parentUnitId links units
 * into a tree.
 */
#pragma once
// Units (groups of parameters) and program lists, and the host's handler for their changes.

#include "Vst3/IBStream.h"
#include "Vst3/IComponent.h"

namespace Steinberg::Vst {

// Parameters created without an explicit unit belong to this one, as Parameter's constructor
// defaults to it.
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;
constexpr int32 kAllProgramInvalid = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

class IUnitHandler : public FUnknown {
public:
    // The order of the virtual methods is the call layout shared with the host, so inserting or
    // reordering them breaks existing binaries.
    virtual tresult notifyUnitSelection(UnitID unitId) = 0;
    // programIndex kAllProgramInvalid: every program of the list changed.
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    static constexpr FUID iid{0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56};
};

class IUnitInfo : public FUnknown {
public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr FUID iid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
};

// Both structs cross the module boundary, so their layout must stay fixed. A String128 takes 256
// bytes; three 4-byte fields bring UnitInfo to 268, two bring ProgramListInfo to 264.
static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);

} // namespace Steinberg::Vst
