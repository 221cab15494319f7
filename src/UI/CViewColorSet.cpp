/*
 * Resolves slot and state names into colour pointers through a palette and serves them by index
 * from two tables. Changes to names, raw colours, palette or phase raise the dirty flag, and the
 * next read outside a DrawScope passes through readRow, which calls update before indexing. Inside
 * a DrawScope a read uses the tables as they stand plus a per-thread selection, so update has to
 * run before painting starts. The tables are stored row by row, so adding a slot moves the entries
 * of later rows and needs a full rebuild.
 */
#include "UI/CViewColorSet.h"

#include "Core/CConsole.h"
#include "Core/RelativeTolerance.h"
#include "Platform/Clock.h"
#include "UI/CDynamicPalette.h"

#include <cmath>
#include <cstdio>

namespace kep {

namespace {

// Grows a table to count entries (new entries null).
void sizeTable(CArray<CColor*, 8>& table, std::int32_t count)
{
    const std::int32_t old = table.count();
    table.setCount(count);
    for (std::int32_t i = old; i < count; ++i) {
        table[i] = nullptr;
    }
}

// Makes the list hold at least one entry and entry 0 the empty name; true when it changed.
bool ensureEmptyFirst(CStringList& list)
{
    if (list.count() == 0) {
        addText(list, "");
        return true;
    }
    if (!list[0]->isEmpty()) {
        *list[0] = CString();
        return true;
    }
    return false;
}

} // namespace

CViewColorSet::CViewColorSet(const CString& ownerName)
    : m_disabledName("Disabled"), m_disabledTextName("DisabledText"), m_ownerName(ownerName)
{
    // Row 0 is the plain state: its empty name makes fullName add no suffix, and active row 0
    // exists from the start.
    ensureEmptyFirst(m_stateNames);
    ensureEmptyFirst(m_colorSlotNames);
    ensureEmptyFirst(m_imageSlotNames);
    m_activeState = 0;
    m_isDirty = true;
}

void CViewColorSet::release() noexcept
{
    // The count starts at 1 for the creator. Nothing may touch a member after the delete.
    if (--m_references <= 0) {
        delete this;
    }
}

CString CViewColorSet::fullName(const CString& slot, const CString& state) const
{
    // With base "btn-", slot "text" and state "hover" the result is "btn-text_hover"; slot "/text"
    // skips the base and gives "text_hover".
    CString name = !slot.isEmpty() && slot.charAt(0) == U'/' ? CString::initSubstring(slot, 1, -1)
                                                             : CString::concat(m_baseName, slot);
    if (!state.isEmpty()) {
        name.appendText("_");
        name.append(state);
    }
    return name;
}

CColor* CViewColorSet::fallback() const
{
    return m_palette != nullptr ? m_palette->getDefaultColor() : nullptr;
}

void CViewColorSet::update()
{
    // Returning before the flag is cleared leaves a dirty set dirty, so a later call rebuilds once
    // a root set is there.
    if (m_rootColors == nullptr) {
        consolePrint("RootColors IS NULL", true);
        return;
    }
    if (m_isDirty) {
        m_updateTime = double(platform::monotonicNanos() - platform::moduleStartNanos()) * 1e-9;
    }
    if (!m_isDirty && m_palette == m_rootColors->m_palette) {
        return;
    }
    // Cleared before the palette check, so a missing palette is not reported again on every read;
    // when the root later gets one, the pointers differ and the rebuild runs.
    m_isDirty = false;
    m_palette = m_rootColors->m_palette;
    if (m_palette == nullptr) {
        consolePrint("PALETTE IS NULL", true);
        return;
    }
    const std::int32_t states = m_stateNames.count();
    const std::int32_t slots = m_colorSlotNames.count();
    sizeTable(m_colors, slots * states);
    for (std::int32_t s = 0; s < states; ++s) {
        for (std::int32_t i = 0; i < slots; ++i) {
            // With 3 slots, slot 2 of state 1 is entry 1 * 3 + 2 = 5; getColor must use the same
            // formula.
            CColor*& entry = m_colors[s * slots + i];
            // A raw colour depends on neither state nor gradient phase, so the same pointer fills
            // this column in every row.
            if (*m_colorSlotNames[i] == "RAW") {
                // A raw slot without a raw colour gets the default colour rather than nothing.
                entry = i < m_rawColors.count() && m_rawColors[i] != nullptr ? m_rawColors[i]
                                                                             : m_palette->getDefaultColor();
            } else {
                entry = m_palette->findColor(fullName(*m_colorSlotNames[i], *m_stateNames[s]), m_gradientPhase);
            }
        }
    }
    const std::int32_t layers = m_imageSlotNames.count();
    sizeTable(m_slotColors, layers * states);
    for (std::int32_t s = 0; s < states; ++s) {
        for (std::int32_t j = 0; j < layers; ++j) {
            m_slotColors[s * layers + j] =
                m_palette->findColor(fullName(*m_imageSlotNames[j], *m_stateNames[s]), m_gradientPhase);
        }
    }
    m_disabledColor = m_palette->findColor(m_disabledName, 0.0);
    m_disabledTextColor = m_palette->findColor(m_disabledTextName, 0.0);
}

namespace {

// The drawing thread's selection (DrawScope).
struct ThreadSelection {
    bool drawing = false;
    const CViewColorSet* set = nullptr;
    std::int32_t row = -1;
};
thread_local ThreadSelection threadSelection;

} // namespace

CViewColorSet::DrawScope::DrawScope() noexcept
{
    threadSelection = ThreadSelection{true, nullptr, -1};
}

CViewColorSet::DrawScope::~DrawScope()
{
    threadSelection = ThreadSelection{};
}

void CViewColorSet::DrawScope::select(const CViewColorSet* set, std::int32_t row) noexcept
{
    threadSelection.set = set;
    threadSelection.row = row;
}

bool CViewColorSet::isDrawingThread() noexcept
{
    return threadSelection.drawing;
}

std::int32_t CViewColorSet::readRow()
{
    if (!threadSelection.drawing) {
        update();
        return m_activeState;
    }
    // The selection covers one set at a time: another set read in the same scope uses its own
    // active row.
    return threadSelection.set == this && threadSelection.row >= 0 ? threadSelection.row : m_activeState;
}

CColor* CViewColorSet::getColor(std::int32_t i)
{
    // Must come before the range check, because outside a DrawScope it may rebuild and resize the
    // table.
    const std::int32_t row = readRow();
    const std::int64_t k = std::int64_t(i) + std::int64_t(row) * m_colorSlotNames.count();
    if (k >= 0 && k < m_colors.count()) {
        return m_colors[std::int32_t(k)];
    }
    char line[128];
    std::snprintf(line, sizeof line, "WRONG COLOR INDEX %i", static_cast<int>(i));
    consolePrint(line, true);
    return fallback();
}

CColor* CViewColorSet::getSlotColor(std::int32_t i)
{
    const std::int32_t row = readRow();
    const std::int64_t k = std::int64_t(i) + std::int64_t(row) * m_imageSlotNames.count();
    if (k >= 0 && k < m_slotColors.count()) {
        return m_slotColors[std::int32_t(k)];
    }
    char line[128];
    std::snprintf(line, sizeof line, "WRONG SLOT INDEX %i (state %i) // %p", static_cast<int>(i),
                  static_cast<int>(row), static_cast<const void*>(this));
    consolePrint(line, true);
    return fallback();
}

void CViewColorSet::activateState(const CString& name)
{
    // Switching to a known state needs no rebuild, since update fills the rows of all states, not
    // just the active one.
    m_activeState = addState(name);
}

std::int32_t CViewColorSet::addState(const CString& name)
{
    const std::int32_t found = findState(name);
    if (found >= 0) {
        return found;
    }
    // New names go to the end, so existing row numbers stay valid: with "" and "hover" present,
    // adding "down" returns 2.
    m_stateNames.addOwned(CStringList::makeItem(name));
    m_isDirty = true;
    return m_stateNames.count() - 1;
}

std::int32_t CViewColorSet::findState(const CString& name) const
{
    for (std::int32_t i = 0; i < m_stateNames.count(); ++i) {
        if (*m_stateNames[i] == name) {
            return i;
        }
    }
    return -1;
}

void CViewColorSet::setBaseName(const CString& name)
{
    if (!(m_baseName == name)) {
        m_baseName = name;
        m_isDirty = true;
    }
}

void CViewColorSet::setDisabledNames(const CString& name)
{
    m_disabledName = name;
    m_disabledTextName = name;
    m_isDirty = true;
}

void CViewColorSet::setSlotName(CStringList& names, std::int32_t i, const CString& name)
{
    if (i < 0) {
        return;
    }
    // Index 3 on a list of one entry appends three empty names. Each added column widens the rows,
    // hence the dirty flag even if the name itself stays empty.
    while (names.count() <= i) {
        addText(names, "");
        m_isDirty = true;
    }
    if (!(*names[i] == name)) {
        *names[i] = name;
        m_isDirty = true;
    }
}

void CViewColorSet::setImageSlotName(std::int32_t i, const CString& name)
{
    setSlotName(m_imageSlotNames, i, name);
}

void CViewColorSet::setColorSlotName(std::int32_t i, const CString& name)
{
    setSlotName(m_colorSlotNames, i, name);
}

void CViewColorSet::setColorSlotNames(const CStringList& names)
{
    m_colorSlotNames = names;
    // Entry 0 is emptied even when the given list names it, so a name for slot 0 has to be set
    // with setColorSlotName after this call.
    ensureEmptyFirst(m_colorSlotNames);
    m_isDirty = true;
}

void CViewColorSet::setRawColor(std::int32_t i, CColor* color)
{
    if (i < 0) {
        return;
    }
    setSlotName(m_colorSlotNames, i, CString("RAW"));
    sizeTable(m_rawColors, m_rawColors.count() > i ? m_rawColors.count() : i + 1);
    m_rawColors[i] = color;
    m_isDirty = true;
}

void CViewColorSet::setPalette(CDynamicPalette* palette)
{
    if (m_palette != palette) {
        // If the root is another set, the next rebuild overwrites this with the root's palette.
        m_palette = palette;
        m_isDirty = true;
    }
}

void CViewColorSet::setGradientPhase(double phase) noexcept
{
    // Compared with the last accepted phase, not the last one passed in, so small steps add up
    // until they exceed the tolerance and cause one rebuild.
    if (!nearlyEqual(phase, m_gradientPhase)) {
        m_gradientPhase = phase;
        m_isDirty = true;
    }
}

} // namespace kep
