/*
 * Turns the attributes of a parameter declaration into the description that parameter entries work
 * from. init runs in a fixed order: the format comes first, because the later checks, the number
 * of converters and the parsing of values depend on it, and the default values come last, parsed
 * against the otherwise finished description.
 */
#include "Audio/CAudioParamDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioParamDefSourcePath = "Audio/CAudioParamDef";

} // namespace

CError* CAudioParamDef::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamDefSourcePath, __LINE__, getFullName());
    }
    CAudioParamFormat& format = m_info.format;
    format.elementSize = getAttrInt("element-size");
    // A missing attribute reads as 0 and so fails here; the message quotes the attribute's text
    // rather than the number.
    if (format.elementSize < 1) {
        return makeError(nullptr, kCAudioParamDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                         getAttrString("element-size"));
    }
    const CString& dataType = getAttrString("data-type");
    format.dataType = dataType == "string" ? kParamDataString : dataType == "raw" ? kParamDataRaw : kParamDataFloat;
    // A text or byte element is a single key into a CAudioParamData, so it cannot have several
    // components.
    if (format.dataType != kParamDataFloat && format.elementSize >= 2) {
        return makeError(nullptr, kCAudioParamDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                         "specified.",
                         CString::initInt(format.elementSize));
    }
    format.isSingleGroup = getAttrBool("is-single-group");
    format.isSingleElement = getAttrBool("is-single-element");
    m_info.isPersistent = getAttrBool("is-persistent");
    // The order of these three lines matters, as each uses the flags set before it: persistent and
    // storable both given yields isStorable false and isGlobal true.
    m_info.isStorable = !m_info.isPersistent && getAttrBool("is-storable");
    m_info.isGlobal = m_info.isPersistent || m_info.isStorable || getAttrBool("is-global");

    m_info.visualName = getAttrString("visual-name");
    m_info.name = getFullName();
    m_info.paramRegistry = getAttrString("param-registry");

    m_info.converterNames.add(getAttrString("converter"));
    // One name is added per component, so list index k - 1 belongs to component k: size 3 reads
    // "converter", "converter2" and "converter3". A missing attribute still adds an empty name,
    // which keeps the positions aligned.
    for (std::int32_t k = 2; k <= format.elementSize; ++k) {
        m_info.converterNames.add(getAttrString(concatString("converter", CString::initInt(k))));
    }
    if (CError* err = m_info.parseConverterNames()) {
        return makeError(err, kCAudioParamDefSourcePath, __LINE__, getFullName());
    }
    if (CError* err = m_info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values"))) {
        return makeError(err, kCAudioParamDefSourcePath, __LINE__, getFullName());
    }
    if (CError* err = m_info.parseStateNames(this, getAttrString("state-names"))) {
        return makeError(err, kCAudioParamDefSourcePath, __LINE__, getFullName());
    }
    readSwitches();
    if (CError* err = m_info.defValues.parseDefValues(getAttrString("def-values"), m_info)) {
        return makeError(err, kCAudioParamDefSourcePath, __LINE__, getFullName());
    }
    // Parsing may succeed and yield no group; an entry needs at least group 0 to initialise itself
    // from in setInfo.
    if (m_info.defValues.getGroupCount() == 0) {
        return makeError(nullptr, kCAudioParamDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamDef_init_NoDefValues No default values specified.");
    }
    return nullptr;
}

void CAudioParamDef::readSwitches()
{
    const CString& values = getAttrString("switch-values");
    if (values.isEmpty()) {
        return;
    }
    CStringList parts;
    values.split(parts, U',', true, true);
    for (const CString* part : parts) {
        bool ok = false;
        const double value = parseDouble(*part, &ok);
        if (!ok) {
            // Drops the values already added, so the list is either complete or empty; the names
            // have not been read yet and stay empty.
            m_info.switchValues.clear();
            return;
        }
        m_info.switchValues.add(value);
    }
    if (m_info.switchValues.isEmpty()) {
        return;
    }
    getAttrString("switch-names").split(m_info.switchNames, U',', true, true);
    // Pads with empty names so that each value index has a name: 3 values and 1 name add 2.
    // Surplus names are left in place.
    while (m_info.switchNames.count() < m_info.switchValues.count()) {
        m_info.switchNames.addNew();
    }
}

} // namespace kep
