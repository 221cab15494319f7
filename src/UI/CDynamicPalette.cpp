/*
 * Keeps the editor's named colours, answers lookups by name and moves colour values between the
 * palette parameter, the colours' attributes and the local cache. init loads the cache, colours
 * then claim their data through getColorData and register, and initChilds applies the parameter's
 * records. computeColors holds back updates while attributes are written, then recomputes each
 * registered colour once. An edit takes the other way: onColorChanged stores the attributes in the
 * parameter and sends an event. m_computing keeps these two directions from feeding each other,
 * and m_cacheDirty decides whether detach writes the cache.
 */
#include "UI/CDynamicPalette.h"

#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/Clock.h"
#include "UI/CCaptionGlyphRun.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace kep {

namespace {

constexpr const char* kCDynamicPaletteSourcePath = "UI/CDynamicPalette";

// The smallest cache record: an empty name, the seven inputs, a step count of 0 and no hover.
constexpr std::int64_t kMinCacheRecordBytes = 4 + 4 * 8 + 3 * 4 + 4 + 1;

// Nanoseconds to seconds: a difference of 2,500,000 gives 0.0025.
double secondsSince(std::uint64_t t0)
{
    return static_cast<double>(platform::monotonicNanos() - t0) * 1e-9;
}

bool allValuesFinite(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Every number of data is finite (a cache that holds others is damaged).
bool isFiniteData(const CDynamicColorData& data)
{
    // The four stored doubles are tested first, then the opacity of each ramp and of the hover
    // ramp. Tones are integers and need no test.
    if (!allValuesFinite({data.getBrightness(), data.getContrast(), data.getHoverBrightness(), data.getOpacity()})) {
        return false;
    }
    for (std::int32_t i = 0; i < data.getStepCount(); ++i) {
        if (!std::isfinite(data.getStep(i)->opacity())) {
            return false;
        }
    }
    return data.getHover() == nullptr || std::isfinite(data.getHover()->opacity());
}

// Keeps the first error of a run that goes on; later ones are logged.
void keepFirst(CError*& first, CError* err)
{
    if (err == nullptr) {
        return;
    }
    if (first == nullptr) {
        first = err;
        return;
    }
    // err belongs to this function once passed in: it either becomes first, which the caller must
    // return or free, or it is logged and freed here.
    logErrors(err);
    freeError(err);
}

} // namespace

// The counterpart of parseHexColor: 0x3f3e2b gives "3f3e2b" and 5 gives "000005". The unset tone
// must be caught first, because masking -1 would print "ffffff", a real white.
CString formatHexColor(std::int32_t tone)
{
    if (tone == -1) {
        return CString();
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned>((tone >> 16) & 255),
                  static_cast<unsigned>((tone >> 8) & 255), static_cast<unsigned>(tone & 255));
    return CString(text);
}

CDynamicPalette::CDynamicPalette()
{
    // The fallback that findColor returns when it has nothing better, a ramp built from mid grey.
    // It is made here so that lookups have an answer even before a colour has registered.
    m_defaultColor = new CColor();
    m_defaultColor->buildTintedRamp(69, 69, 69, 0.5, 1.0, 0);
}

// Frees the default colour, the cached data, the data of colours with doubled names and the plain
// colours. The dynamic colours in m_colors and m_hoverColors are not owned, so those maps are only
// cleared.
CDynamicPalette::~CDynamicPalette()
{
    delete m_defaultColor;
    m_defaultColor = nullptr;
    freeColorData();
    for (std::int32_t i = 0; i < m_unlistedData.count(); ++i) {
        delete m_unlistedData[i];
    }
    m_colors.clear();
    m_hoverColors.clear();
    freeColors(m_plainColors);
    freeColors(m_plainHoverColors);
}

void CDynamicPalette::freeColors(CMap<CString, CColor*>& colors) noexcept
{
    for (auto& node : colors) {
        delete node.value;
        node.value = nullptr;
    }
    colors.clear();
}

void CDynamicPalette::freeColorData() noexcept
{
    for (auto& node : m_colorData) {
        delete node.value;
        node.value = nullptr;
    }
    m_colorData.clear();
}

// ---- life cycle ---------------------------------------------------------------------------------

CError* CDynamicPalette::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    const std::uint64_t t0 = platform::monotonicNanos();
    m_cacheDirty = false;
    m_computing = false;
    // Loading comes before any colour asks for its data, so that getColorData can hand out the
    // cached ramps. A damaged cache does not fail init: loadCache logs it and goes on with an
    // empty map.
    if (CError* err = loadCache()) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    // The slot number is kept to find the parameter again in getPaletteParam and to recognise its
    // changes in onUIParamChangedById.
    m_paletteSlot = registerUIParam(CString(".ui-param-palette"), true);
    char line[128];
    std::snprintf(line, sizeof line, "Dynamic palette init time 1: %.4f s @ %.4f s", secondsSince(t0),
                  secondsSince(platform::moduleStartNanos()));
    printWithFullName(line);
    return nullptr;
}

CError* CDynamicPalette::initChilds()
{
    // The base call comes first because computeColors walks the registered colours, and a colour
    // registers in its own init.
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    const std::uint64_t t0 = platform::monotonicNanos();
    // Palette data comes with the host's state: damaged data is reported, but the editor still
    // opens with the colours that could be applied, and editing repairs the data.
    if (CError* err = computeColors()) {
        err = makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
        logErrors(err);
        freeError(err);
    }
    if (CError* err = buildColorList()) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    char line[128];
    std::snprintf(line, sizeof line, "Dynamic palette init time 2: %.4f s @ %.4f s", secondsSince(t0),
                  secondsSince(platform::moduleStartNanos()));
    printWithFullName(line);
    return nullptr;
}

void CDynamicPalette::detach()
{
    // The cache is written before the base class detaches, while the palette can still pass itself
    // to the store.
    saveCache();
    CObject::detach();
}

// ---- lookups ------------------------------------------------------------------------------------

CColor* CDynamicPalette::withTable(CColor* color)
{
    // A colour whose ramp was never built gets a flat dark grey at its first lookup. The fill goes
    // into the colour itself, so it is not a copy that the caller receives.
    if (color != nullptr && color->ramp() == nullptr) {
        color->fillFlat(64, 64, 64);
    }
    return color;
}

// Dynamic names are tried before plain ones, and normal names before hover names, so a dynamic
// colour hides a plain colour of the same name. x matters only for dynamic colours, where it picks
// the gradient step. The result stays owned by the palette or by its data, and callers must not
// free it.
CColor* CDynamicPalette::findColor(const CString& name, double x)
{
    if (const auto* node = m_colors.find(name)) {
        if (CColor* color = withTable(node->value->getStepColor(x))) {
            return color;
        }
        // A registered name whose colour has no data, such as a copy with a broken parent link,
        // ends here with the default; the plain maps are not searched.
        return m_defaultColor;
    }
    if (const auto* node = m_hoverColors.find(name)) {
        if (CColor* color = withTable(node->value->getHoverColor(x))) {
            return color;
        }
        return m_defaultColor;
    }
    if (const auto* node = m_plainColors.find(name)) {
        return node->value;
    }
    if (const auto* node = m_plainHoverColors.find(name)) {
        return node->value;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "Color not found: '%s'", CString::initNarrowCopy(name).data8());
    printWithFullName(line);
    return m_defaultColor;
}

// Gives a colour the data it will compute into, and keeps ownership. The first colour to ask for a
// name claims the cache entry, and a second one with the same name gets separate data that lives
// until the palette is destroyed. The shape asked for wins over the cached one, see fitColorData.
CDynamicColorData* CDynamicPalette::getColorData(const CString& name, std::int32_t gradientSize, bool hoverable)
{
    auto* node = m_colorData.findOrInsert(name);
    if (m_claimedNames.find(name) != nullptr) {
        // Another colour of that name holds the entry and draws from it: replacing (and freeing)
        // it, or sharing it between two colours that compute different values, would corrupt the
        // first one. The later colour gets data of its own, outside the cache.
        char line[200];
        std::snprintf(line, sizeof line, "Two colors are named '%s'; the later one is not cached",
                      CString::initNarrowCopy(name).data8());
        printWithFullName(line);
        auto* own = new CDynamicColorData(gradientSize, hoverable);
        m_unlistedData.add(own);
        return own;
    }
    // The claim lasts until unregisterColor, so it outlives this call and guards the entry for as
    // long as the colour draws from it.
    m_claimedNames.findOrInsert(name)->value = true;
    return fitColorData(node->value, gradientSize, hoverable);
}

// Returns the slot's data when its step count and hover state match, with its ramps and stored
// inputs intact, so an equal computation can be skipped. Otherwise the slot gets empty data: a
// cached entry of 1 step is replaced when the colour now wants 3. Any pointer to the old data
// dangles afterwards, so this may only be called on an entry nobody has claimed.
CDynamicColorData* CDynamicPalette::fitColorData(CDynamicColorData*& slot, std::int32_t gradientSize, bool hoverable)
{
    if (slot != nullptr && slot->getStepCount() == gradientSize && (slot->getHover() != nullptr) == hoverable) {
        return slot;
    }
    auto* fresh = new CDynamicColorData(gradientSize, hoverable);
    delete slot;
    slot = fresh;
    return fresh;
}

// A later colour with the same name takes over the lookup. A colour without a hover name is
// entered in the first map only.
void CDynamicPalette::registerColor(CDynamicColor* color, const CString& name, const CString& hoverName)
{
    m_colors.findOrInsert(name)->value = color;
    if (!hoverName.isEmpty()) {
        m_hoverColors.findOrInsert(hoverName)->value = color;
    }
}

void CDynamicPalette::unregisterColor(const CDynamicColor* color) noexcept
{
    // The entry of the colour's own name is free again once the colour that holds it goes.
    const auto* held = color->getData() != nullptr ? m_colorData.find(color->getColorName()) : nullptr;
    // The pointers are compared because a second colour of the same name holds data outside the
    // cache; when that one goes, the claim of the first must stand. The data itself stays in
    // m_colorData, ready for a later colour of that name and for the cache.
    if (held != nullptr && held->value == color->getData()) {
        m_claimedNames.erase(color->getColorName());
    }
    for (CMap<CString, CDynamicColor*>* map : {&m_colors, &m_hoverColors}) {
        for (auto* node = map->first(); node != nullptr;) {
            // The successor is fetched before the node can be erased. Entries are matched by
            // colour and not by name, so an entry that a later colour has taken over is left
            // alone.
            auto* next = CMap<CString, CDynamicColor*>::next(node);
            if (node->value == color) {
                map->eraseNode(node);
            }
            node = next;
        }
    }
}

// Takes ownership of color and frees the one it replaces. Setting the same object again must not
// delete it, hence the comparison.
void CDynamicPalette::setColor(const CString& name, CColor* color)
{
    CColor*& slot = m_plainColors.findOrInsert(name)->value;
    if (slot != color) {
        delete slot;
    }
    slot = color;
}

void CDynamicPalette::setHoverColor(const CString& hoverName, CColor* color)
{
    CColor*& slot = m_plainHoverColors.findOrInsert(hoverName)->value;
    if (slot != color) {
        delete slot;
    }
    slot = color;
}

CError* CDynamicPalette::notifyUpdated()
{
    if (CError* err = sendEvent(CString("dynamic-palette-updated"), false)) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- the palette parameter ----------------------------------------------------------------------

CUIParam* CDynamicPalette::getPaletteParam()
{
    // Null here means there is no parameter to read or write at the moment; computeColors and
    // storeParamValues then return without an error.
    if (!isNamedMode() || !isHandlerActive()) {
        return nullptr;
    }
    const CSlot* slot = findSlot(m_paletteSlot);
    return slot != nullptr ? slot->param : nullptr;
}

CError* CDynamicPalette::onUIParamChangedById(const UIParamChange& change)
{
    // Changes that arrive before init state 4 are ignored; initChilds applies the parameter's
    // content itself.
    if (getInitState() < 4) {
        return nullptr;
    }
    if (change.slotIndex == m_paletteSlot) {
        if (CError* err = computeColors()) {
            return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
        }
    }
    if (CError* err = sendEvent(CString("palette-updated-from-param"), false)) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CDynamicPalette::onColorChanged()
{
    // Set before the early return below, because ramps computed during a recomputation or during
    // start-up must reach the cache too.
    m_cacheDirty = true;
    // During computeColors the values come from the parameter, so writing them back for each
    // colour would store a half-applied palette. computeColors sends one event at its end instead.
    if (m_computing || getInitState() < 4) {
        return nullptr;
    }
    if (CError* err = storeParamValues()) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    return notifyUpdated();
}

// Works in three passes: switch updates off and clear the seen marks, write the records into the
// attributes, then restore defaults where no record applied and recompute. Returns the first error
// after all passes have run, with later ones logged. An absent or empty item leaves the colours
// untouched.
CError* CDynamicPalette::computeColors()
{
    CUIParam* param = getPaletteParam();
    const CBuffer<std::uint8_t>* item = param != nullptr ? param->getDataItem(0, 0) : nullptr;
    if (item == nullptr || item->size() == 0) {
        return nullptr;
    }
    // The attribute writes below can reach the parameter's owner; the records are read from a copy.
    CBuffer<std::uint8_t> bytes;
    bytes.alloc(item->size());
    std::memcpy(bytes.data(), item->data(), static_cast<std::size_t>(item->size()));

    m_computing = true;
    for (auto& node : m_colors) {
        // With updates off, writing brightness, contrast, opacity and tone does not trigger up to
        // four computations per colour; the single update in the last loop covers them.
        node.value->setUpdatesEnabled(false);
        node.value->setSeenInPaletteData(false);
    }

    // A damaged item stops applying records at its first bad field, but the recomputation always
    // runs to its end, so no colour is left with updates disabled.
    CError* failure = nullptr;
    CMemoryReader in(bytes.data(), bytes.size());
    std::uint32_t version = 0;
    if (CError* err = in.readValue(version)) {
        failure = makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    } else if (version == kDataVersion) {
        // Two errors can come back: err ended the reading, while bad is a record that was skipped.
        // Both are handed to keepFirst, which takes err first. An item of another version applies
        // no records, so editable colours fall back to their defaults.
        CError* bad = nullptr;
        if (CError* err = applyParamRecords(in, bad)) {
            keepFirst(failure, makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName()));
        }
        keepFirst(failure, bad);
    }

    for (auto& node : m_colors) {
        CDynamicColor* color = node.value;
        // The mark is missing when the item has no record for the colour, when its record was
        // skipped, or when reading stopped before it.
        if (!color->isSeenInPaletteData() && color->hasEditableValues()) {
            if (CError* err = restoreDefaults(color)) {
                keepFirst(failure, makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName()));
            }
        }
        // Updates go on only after the defaults are in place, so update sees the final attribute
        // values.
        color->setUpdatesEnabled(true);
        if (CError* err = color->update()) {
            keepFirst(failure, makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName()));
        }
    }
    // Cleared before the event is sent, so a colour change made in answer to it is stored like any
    // other edit.
    m_computing = false;
    keepFirst(failure, notifyUpdated());
    return failure;
}

// An empty name ends the list and has no numbers after it, so reading must stop there. All three
// tones are read even though applyParamRecords uses just the first; otherwise the next record
// would start at the wrong byte.
CError* CDynamicPalette::readParamRecord(CInputStream& in, CParamRecord& record)
{
    if (CError* err = in.readString(record.name)) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__);
    }
    if (record.name.isEmpty()) {
        return nullptr;
    }
    for (double* field : {&record.brightness, &record.contrast, &record.opacity}) {
        if (CError* err = in.readValue(*field)) {
            return makeError(err, kCDynamicPaletteSourcePath, __LINE__);
        }
    }
    for (std::int32_t& tone : record.tones) {
        if (CError* err = in.readValue(tone)) {
            return makeError(err, kCDynamicPaletteSourcePath, __LINE__);
        }
    }
    return nullptr;
}

// Applies records until the end mark. A read error or a refused attribute stops the loop and is
// returned, while numbers that are not finite cost only their own record. bad receives the first
// such record and stays as it was when there is none; the caller owns it.
CError* CDynamicPalette::applyParamRecords(CInputStream& in, CError*& bad)
{
    for (;;) {
        CParamRecord record;
        if (CError* err = readParamRecord(in, record)) {
            return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
        }
        const CString& name = record.name;
        if (name.isEmpty()) {
            return nullptr;
        }
        const double brightness = record.brightness;
        const double contrast = record.contrast;
        const double opacity = record.opacity;
        const std::int32_t* tones = record.tones;
        if (!allValuesFinite({brightness, contrast, opacity})) {
            if (bad == nullptr) {
                bad = makeError(nullptr, kCDynamicPaletteSourcePath, __LINE__, getFullName(),
                                "@kepstr_CDynamicPalette_computeColors_NotFinite The palette data of color '%1' "
                                "holds a number that is not finite; its defaults apply.",
                                name);
            }
            // The colour is not marked as seen, which is what makes computeColors restore its
            // defaults.
            continue;
        }
        const auto* node = m_colors.find(name);
        // A record may name a colour that this palette does not have. It is passed over, as its
        // bytes have already been read.
        if (node == nullptr) {
            continue;
        }
        CDynamicColor* color = node->value;
        color->setSeenInPaletteData(true);
        CError* err = nullptr;
        // A value is taken only where the colour allows editing, so a record cannot change a fixed
        // attribute. After the first failure the remaining steps are skipped.
        if (err == nullptr && color->isBrightnessEditable()) {
            err = color->setAttrDouble(CString("brightness"), brightness, true);
        }
        if (err == nullptr && color->isContrastEditable()) {
            err = color->setAttrDouble(CString("contrast"), contrast, true);
        }
        if (err == nullptr && color->isOpacityEditable()) {
            err = color->setAttrDouble(CString("opacity"), opacity, true);
        }
        if (err == nullptr && color->isToneEditable()) {
            // The tone goes back to text because the attribute holds hexadecimal digits: -1
            // becomes the empty text, which means unset.
            err = color->setAttribute(CString("tone"), formatHexColor(tones[0]), true);
        }
        if (err != nullptr) {
            return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
        }
    }
}

// Writes only the editable attributes, like applyParamRecords. The values come from the colour
// named by copy-default-from when it is registered, otherwise from the initial values the colour
// noted itself. Called with updates off, so nothing is computed here.
CError* CDynamicPalette::restoreDefaults(CDynamicColor* color)
{
    const CDynamicColor* source = nullptr;
    if (!color->getCopyDefaultFrom().isEmpty()) {
        if (const auto* node = m_colors.find(color->getCopyDefaultFrom())) {
            source = node->value;
        }
    }
    // With a source, its present attribute value is used and not its initial one.
    const auto restoreDouble = [&](const char* name, double initial) {
        const CString key(name);
        return color->setAttrDouble(key, source != nullptr ? source->getAttrDouble(key) : initial, true);
    };
    CError* err = nullptr;
    if (err == nullptr && color->isBrightnessEditable()) {
        err = restoreDouble("brightness", color->getInitialBrightness());
    }
    if (err == nullptr && color->isContrastEditable()) {
        err = restoreDouble("contrast", color->getInitialContrast());
    }
    if (err == nullptr && color->isOpacityEditable()) {
        err = restoreDouble("opacity", color->getInitialOpacity());
    }
    if (err == nullptr && color->isToneEditable()) {
        const CString tone =
            source != nullptr ? source->getAttrString("tone") : formatHexColor(color->getInitialTone());
        err = color->setAttribute(CString("tone"), tone, true);
    }
    return err != nullptr ? makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName()) : nullptr;
}

// Writes the record list that computeColors reads: version, then name, three doubles and three
// tones for each colour with editable values, then an empty name. The order must match
// readParamRecord. The block is built completely before the parameter is touched, so a failed
// write leaves the old palette data in place.
CError* CDynamicPalette::storeParamValues()
{
    CUIParam* param = getPaletteParam();
    if (param == nullptr) {
        return nullptr;
    }
    CWriteSeqBuffer buffer;
    CError* err = buffer.writeValue(kDataVersion);
    for (auto* node = m_colors.first(); node != nullptr && err == nullptr; node = m_colors.next(node)) {
        const CDynamicColor* color = node->value;
        if (!color->hasEditableValues()) {
            continue;
        }
        err = buffer.writeString(node->key);
        for (const char* name : {"brightness", "contrast", "opacity"}) {
            if (err == nullptr) {
                err = buffer.writeValue(color->getAttrDouble(name));
            }
        }
        for (const char* name : {"tone", "tone2", "tone3"}) {
            if (err == nullptr) {
                // An empty or unreadable tone is stored as -1, which formatHexColor turns back
                // into the empty text.
                err = buffer.writeValue(parseHexColor(color->getAttrString(name)));
            }
        }
    }
    // The end mark that applyParamRecords looks for; without it, reading would run off the end of
    // the item and report an error.
    if (err == nullptr) {
        err = buffer.writeString(CString());
    }
    if (err != nullptr) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    CBuffer<std::uint8_t> block;
    buffer.moveTo(block);
    if (getInitState() >= 4) {
        param->beginChange(true, -1, nullptr, false);
        param->setDataItem(0, 0, block);
        param->endChange(false);
    } else {
        param->setDataItem(0, 0, block);
    }
    return nullptr;
}

// ---- the colour list ----------------------------------------------------------------------------

CError* CDynamicPalette::buildColorList()
{
    // The list is optional: when no object has the attribute, list stays null and there is nothing
    // to fill.
    CValueList* list = nullptr;
    if (CError* err = findObjectByAttr(list, CString("color-list"), false)) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    if (list == nullptr) {
        return nullptr;
    }
    CStringList items;
    // Walks the children and not m_colors, so that entries keep the order of the children and
    // headings stand before the colours that follow them.
    for (const CObject* child : getChildren()) {
        if (const auto* color = dynamic_cast<const CDynamicColor*>(child)) {
            if (color->hasEditableValues()) {
                // The colour name goes in twice, in the image tag and after the semicolon. Button
                // with the title "Buttons" gives "[IMG=is.button#Color:Button] Buttons;Button".
                CString item("[IMG=is.button#Color:");
                item.append(color->getColorName());
                item.appendText("] ");
                item.append(color->getAttrString("title"));
                item.appendText(";");
                item.append(color->getColorName());
                items.add(item);
            }
        } else if (child->getTag().equals("core:object") && !child->getAttrString("title").isEmpty()) {
            // A titled plain object among the children serves as a group heading. It is marked
            // unavailable and carries no colour name.
            CString heading("[IMG=is.button#Color:Invisible] [B]");
            heading.append(child->getAttrString("title"));
            heading.appendText("[/B][IMG=is.button#IconCMD:Invisible]");
            items.add(markUnavailable(heading));
        }
    }
    if (CError* err = list->setValues(items)) {
        return makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- the cache ----------------------------------------------------------------------------------

void CDynamicPalette::dropCache(CError* err)
{
    // Takes over err, logs it and frees it. Records that were read before the damage are dropped
    // as well, and the dirty flag makes the next saveCache write a whole new cache.
    err = makeError(err, kCDynamicPaletteSourcePath, __LINE__, getFullName(),
                    "@kepstr_CDynamicPalette_loadCache_Damaged The palette cache is damaged; it is ignored and "
                    "written again.");
    logErrors(err);
    freeError(err);
    freeColorData();
    m_cacheDirty = true;
}

CError* CDynamicPalette::loadCache()
{
    CAppData* store = CAppData::localStore();
    if (store == nullptr) {
        return nullptr;
    }
    CBuffer<std::uint8_t> bytes;
    // No cache, as at a first start, leaves the buffer empty and is no error.
    store->load(CString(kCacheKey), bytes, kBlockIdData, false);
    if (bytes.size() == 0) {
        return nullptr;
    }
    CMemoryReader in(bytes.data(), bytes.size());
    std::uint32_t version = 0;
    if (CError* err = in.readValue(version)) {
        dropCache(err);
        return nullptr;
    }
    // A cache of another version is passed over without a message. The map stays empty and the
    // colours compute their ramps anew.
    if (version != kCacheVersion) {
        m_cacheDirty = false;
        return nullptr;
    }
    std::int32_t count = 0;
    if (CError* err = in.readValue(count)) {
        dropCache(err);
        return nullptr;
    }
    // A smallest record has 4 + 32 + 12 + 4 + 1 = 53 bytes, so with 100 bytes left a count of 2 is
    // refused, as it needs 106. This stops a damaged count before the loop starts, and the 64-bit
    // product cannot overflow.
    if (count < 0 || static_cast<std::int64_t>(count) * kMinCacheRecordBytes > in.bytesLeft()) {
        dropCache(makeError(nullptr, kCDynamicPaletteSourcePath, __LINE__, getFullName(),
                            "@kepstr_CDynamicPalette_loadCache_BadCount Invalid record count %1.",
                            CString::initInt(count)));
        return nullptr;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        CString name;
        if (CError* err = in.readString(name)) {
            dropCache(err);
            return nullptr;
        }
        // Data without steps or hover is enough, since read gives it the shape found in the
        // record. getColorData checks that shape later against what the colour wants.
        CDynamicColorData* data = fitColorData(m_colorData.findOrInsert(name)->value, 0, false);
        if (CError* err = data->read(in)) {
            dropCache(err);
            return nullptr;
        }
        if (!isFiniteData(*data)) {
            dropCache(makeError(nullptr, kCDynamicPaletteSourcePath, __LINE__, getFullName(),
                                "@kepstr_CDynamicPalette_loadCache_NotFinite The cached color '%1' holds a number "
                                "that is not finite.",
                                name));
            return nullptr;
        }
    }
    m_cacheDirty = false;
    return nullptr;
}

void CDynamicPalette::saveCache()
{
    if (!m_cacheDirty) {
        return;
    }
    // Cleared first, so a second call without new changes writes nothing.
    m_cacheDirty = false;
    CAppData* store = CAppData::localStore();
    if (store == nullptr) {
        return;
    }
    CWriteSeqBuffer buffer;
    CError* failure = nullptr;
    keepFirst(failure, buffer.writeValue(kCacheVersion));
    keepFirst(failure, buffer.writeValue(static_cast<std::uint32_t>(m_colorData.count())));
    // All entries of the map are written, including loaded ones that no colour claimed in this
    // run. Data of colours with doubled names is kept in m_unlistedData and stays out.
    for (const auto& node : m_colorData) {
        keepFirst(failure, buffer.writeString(node.key));
        keepFirst(failure, node.value->write(buffer));
    }
    if (failure != nullptr) {
        // A cache with a gap would be read as damaged at the next start: keep the old one.
        failure = makeError(failure, kCDynamicPaletteSourcePath, __LINE__, getFullName());
        logErrors(failure);
        freeError(failure);
        return;
    }
    CBuffer<std::uint8_t> bytes;
    buffer.moveTo(bytes);
    store->save(CString(kCacheKey), bytes, this, kBlockIdData);
}

} // namespace kep
