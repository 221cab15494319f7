/*
 * Builds one ordered list of name pairs for later lookup. The base class initialises first, then
 * the attribute pair is added, then the pairs parsed from the "content" children in child order.
 * An error ends the work at once and keeps the pairs added so far.
 */
#include "Audio/CAudioParamRemapDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioParamRemapDefSourcePath = "Audio/CAudioParamRemapDef";

} // namespace

CError* CAudioParamRemapDef::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCAudioParamRemapDefSourcePath, __LINE__, getFullName());
    }
    const CString& orig = getAttrString("orig");
    const CString& replacement = getAttrString("new");
    // A lone "orig" or "new" is skipped without an error; the check at the end still fails if the
    // text supplies no pair.
    if (!orig.isEmpty() && !replacement.isEmpty()) {
        m_remaps.add(CAudioParamRemapItem{orig, replacement});
    }
    CStringList entries;
    CStringList sides;
    for (const CObject* child : getChildren()) {
        if (child->getTag() != "content") {
            continue;
        }
        const CString& text = child->getAttrString("value");
        if (text.isEmpty()) {
            continue;
        }
        // One ';' anywhere makes it the separator for the whole text, so blanks may surround '='.
        // Without it blanks separate the entries: "a = b" yields "a" first, which has one side and
        // fails below.
        const char32_t separator = text.find(CString(";")) >= 0 ? U';' : U' ';
        text.split(entries, separator, true, true);
        for (const CString* entry : entries) {
            entry->split(sides, U'=', true, true);
            if (sides.count() != 2) {
                return makeError(nullptr, kCAudioParamRemapDefSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' "
                                 "defined.",
                                 text);
            }
            m_remaps.add(CAudioParamRemapItem{CString::initTrimmed(*sides[0]), CString::initTrimmed(*sides[1])});
        }
    }
    if (m_remaps.isEmpty()) {
        return makeError(nullptr, kCAudioParamRemapDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    }
    return nullptr;
}

} // namespace kep
