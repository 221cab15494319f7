#pragma once
// The colours of a view (or of several views sharing it): names resolved against the window's
// dynamic palette into two tables, one row per colour state and one column per slot, so drawing
// indexes a table instead of looking names up. Colour slots give "base name + slot name" (a slot
// name beginning with "/" is absolute), "_<state>" is appended for every state but the plain one;
// a colour slot named "RAW" takes a raw colour given directly. Every change only sets the dirty
// flag; update rebuilds the tables when the set is dirty or the root set's palette changed.
//
// A set is reference-counted: its owner holds one reference, every view that borrows it another,
// so a borrower never holds a freed set.
//
// UI thread: changes and update. Drawing threads read the tables: while a DrawScope is open on a
// thread, getColor and getSlotColor never update the set, and read the row the scope selected for
// its set instead of the active one, so sectors painted at once never switch a shared set's state
// under each other.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CColor;
class CDynamicPalette;

class CViewColorSet {
public:
    // A set for the view of that full name: no palette, one empty slot name of each kind, the
    // plain state active, "Disabled" / "DisabledText", dirty. One reference, the creator's.
    explicit CViewColorSet(const CString& ownerName);
    CViewColorSet(const CViewColorSet&) = delete;
    CViewColorSet& operator=(const CViewColorSet&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    void addRef() noexcept { ++m_references; }
    // Drops one reference; the last one destroys the set.
    void release() noexcept;

    // Rebuilds the tables when needed ("RootColors IS NULL" / "PALETTE IS NULL" when it cannot).
    void update();
    // The colour of colour slot i in the active state; the palette's default colour (or null
    // without palette) and "WRONG COLOR INDEX %i" when outside the table.
    CColor* getColor(std::int32_t i);
    // The same for image colour slot i ("WRONG SLOT INDEX %i (state %i) // %p").
    CColor* getSlotColor(std::int32_t i);
    // Makes the named colour state the active row, appending it when new.
    void activateState(const CString& name);
    // Appends the named colour state when new (the active row stays); its row.
    std::int32_t addState(const CString& name);
    // The row of the named colour state, or -1. Any thread while the UI thread does not change the set.
    std::int32_t findState(const CString& name) const;

    // A drawing thread's frame around one view's draw: updates are left to the UI thread, and set's
    // colours come from row (the active row when row is negative). Scopes do not nest.
    class DrawScope {
    public:
        DrawScope() noexcept;
        ~DrawScope();
        DrawScope(const DrawScope&) = delete;
        DrawScope& operator=(const DrawScope&) = delete;
        // Selects the row of set for this thread's reads (null set: none).
        void select(const CViewColorSet* set, std::int32_t row) noexcept;
    };
    // True on a thread inside a DrawScope.
    static bool isDrawingThread() noexcept;

    void setBaseName(const CString& name);
    // Both disabled names ("disabled-color").
    void setDisabledNames(const CString& name);
    // Image colour slot i gets name, the list growing with empty names as needed.
    void setImageSlotName(std::int32_t i, const CString& name);
    // Colour slot i gets name, the list growing with empty names as needed. Slot 0 starts empty
    // (the base colour itself) but may be named like any other: a view that never draws its base
    // colour uses it for a colour of its own.
    void setColorSlotName(std::int32_t i, const CString& name);
    void setColorSlotNames(const CStringList& names);
    // Makes colour slot i a raw slot: its name becomes "RAW" (the list growing with empty names as
    // needed) and color (not owned) its colour.
    void setRawColor(std::int32_t i, CColor* color);
    void setPalette(CDynamicPalette* palette);
    void setRootColors(CViewColorSet* root) noexcept { m_rootColors = root; }
    void setGradientPhase(double phase) noexcept;
    void markDirty() noexcept { m_isDirty = true; }

    const CString& getBaseName() const noexcept { return m_baseName; }
    const CString& getDisabledName() const noexcept { return m_disabledName; }
    const CString& getDisabledTextName() const noexcept { return m_disabledTextName; }
    const CStringList& getImageSlotNames() const noexcept { return m_imageSlotNames; }
    const CStringList& getColorSlotNames() const noexcept { return m_colorSlotNames; }
    const CStringList& getStateNames() const noexcept { return m_stateNames; }
    std::int32_t getActiveState() const noexcept { return m_activeState; }
    CColor* getDisabledColor() const noexcept { return m_disabledColor; }
    CColor* getDisabledTextColor() const noexcept { return m_disabledTextColor; }
    CDynamicPalette* getPalette() const noexcept { return m_palette; }
    CViewColorSet* getRootColors() const noexcept { return m_rootColors; }
    double getGradientPhase() const noexcept { return m_gradientPhase; }
    double getUpdateTime() const noexcept { return m_updateTime; }
    bool isDirty() const noexcept { return m_isDirty; }
    const CString& getOwnerName() const noexcept { return m_ownerName; }

private:
    ~CViewColorSet() = default;
    CString fullName(const CString& slot, const CString& state) const;
    // Entry i of names := name (growing the list with empty names); dirty on any change.
    void setSlotName(CStringList& names, std::int32_t i, const CString& name);
    // The row reads use on this thread; brings the set up to date first outside a DrawScope.
    std::int32_t readRow();
    CColor* fallback() const;

    CString m_baseName;
    CArray<CColor*, 8> m_colors;
    CStringList m_colorSlotNames;
    CStringList m_imageSlotNames;
    CStringList m_stateNames;
    std::int32_t m_activeState = 0;
    CColor* m_disabledColor = nullptr;
    CString m_disabledName;
    CColor* m_disabledTextColor = nullptr;
    CString m_disabledTextName;
    CDynamicPalette* m_palette = nullptr;
    double m_gradientPhase = 0.0;
    double m_updateTime = 0.0;
    bool m_isDirty = true;
    CArray<CColor*, 8> m_rawColors;
    CViewColorSet* m_rootColors = nullptr;
    CArray<CColor*, 8> m_slotColors;
    CString m_ownerName;
    std::int32_t m_references = 1;
};

} // namespace kep
