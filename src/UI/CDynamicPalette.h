#pragma once
// The editor's palette ("ui:dynamic-palette", at "ui.palette"): the registry through which views
// find every colour by name, the owner of the computed data of all dynamic colours, and the link
// between those colours and the user's colour settings.
//
// - Lookups: findColor(name, x) gives the gradient step at x of the colour registered under name,
//   or the hover ramp of the colour whose hover name it is; copy colours lead to their parent's
//   ramps. Plain colours handed in with setColor/setHoverColor (set-up code and tests) are found
//   after the registered ones. Anything else gives the default colour (a grey ramp of 69, 69, 69)
//   and a log line "Color not found: '<name>'" at every request.
// - Palette parameter: the UI parameter in the required slot ".ui-param-palette" holds the user's
//   colour values as a raw data item (element 0, component 0), little-endian: u32 version 1, then
//   records of name (stream string), brightness, contrast, opacity (f64), tone, tone2, tone3 (i32),
//   ended by the empty name. computeColors applies it to the colours' editable attributes and
//   recomputes every colour; a user's edit writes all editable values back (storeParamValues) as
//   one undo step.
// - Palette cache: the local application data item "ui-palette-cache" (block "adat"): u32 version
//   2, u32 count, then per colour name its CDynamicColorData record. Read at init, so an editor
//   start recomputes only colours whose inputs changed; written once at detach when a computation
//   changed anything. A damaged cache is logged and dropped whole; it never stops the editor.
// - Colour list: the CValueList named by "color-list" gets one item per listed colour
//   ("[IMG=is.button#Color:<name>] <title>;<name>") and an unavailable heading per titled
//   "core:object" child.
//
// Events: "dynamic-palette-updated" after every recomputation and every colour edit once loaded,
// "palette-updated-from-param" after every change of the palette parameter once loaded.
//
// Main thread only. Drawing reads the ramps that findColor gave; they are rewritten in place by
// later computations and replaced only while colours load (getColorData) or by setColor, which is
// set-up code run before views take colours.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "UI/CUIParamUpdateHandler.h"

#include <cstdint>

namespace kep {

class CDynamicColor;
class CDynamicColorData;
class CUIParam;

// Six lower-case hexadecimal digits (red, green, blue) of a tone 0xRRGGBB; the empty text for -1.
CString formatHexColor(std::int32_t tone);

class CDynamicPalette : public CObject, public CUIParamUpdateHandler {
public:
    // Name of the application data item of the cache and the version of its content.
    static constexpr const char* kCacheKey = "ui-palette-cache";
    static constexpr std::uint32_t kCacheVersion = 2;
    // Version of the palette parameter's data.
    static constexpr std::uint32_t kDataVersion = 1;

    // One record of the palette parameter's data (after the version): a colour's user values.
    struct CParamRecord {
        CString name; // empty: the end of the records
        double brightness = 0.0;
        double contrast = 0.0;
        double opacity = 0.0;
        std::int32_t tones[3] = {}; // tone, tone2, tone3 as 0xRRGGBB, -1 for none
    };
    // Reads the next record; a record with the empty name ends the data (nothing more is read).
    // Numbers come as they are stored, not finite ones included. Any thread.
    static CError* readParamRecord(CInputStream& in, CParamRecord& record);

    // Makes the default colour, so a palette that never initialises still answers every lookup.
    CDynamicPalette();
    ~CDynamicPalette() override;

    // Loads the cache, declares the palette slot and logs the time it took.
    CError* init() override;
    // After the colours registered: the first recomputation and the colour list.
    CError* initChilds() override;
    // Writes the cache when it changed.
    void detach() override;

    // The palette parameter changed: recomputes the colours (once loaded) and raises
    // "palette-updated-from-param".
    CError* onUIParamChangedById(const UIParamChange& change) override;

    // The ramp of a colour or hover name at gradient position x (0..1); never null.
    CColor* findColor(const CString& name, double x);
    // The data of the colour named name, which holds it until it unregisters: created (or replaced,
    // freeing the old) unless it has exactly gradientSize steps and a hover ramp exactly when
    // hoverable; never null. A second colour of a name that a colour holds gets data of its own,
    // which is not cached, and a log line: data in use is never replaced.
    CDynamicColorData* getColorData(const CString& name, std::int32_t gradientSize, bool hoverable);
    // Registers color under name and, when not empty, hoverName (replacing earlier entries).
    void registerColor(CDynamicColor* color, const CString& name, const CString& hoverName);
    // Removes every entry that leads to color (a colour that goes away) and frees the name of its
    // data for the next colour of that name.
    void unregisterColor(const CDynamicColor* color) noexcept;
    // A computation changed a colour: the cache becomes dirty; once loaded and outside a
    // recomputation, the values go to the palette parameter and "dynamic-palette-updated" is sent.
    CError* onColorChanged();
    // Applies the palette parameter's data to the colours and recomputes them all. Nothing without
    // a usable parameter or with an empty item. A record with a number that is not finite is not
    // applied; a damaged or cut item still finishes the recomputation, then its error is returned.
    CError* computeColors();
    // Writes the editable values of every listed colour into the palette parameter: one undo step
    // once the palette is loaded, none before.
    CError* storeParamValues();
    // Fills the colour list named by "color-list".
    CError* buildColorList();
    // Reads the cache into the colour data. A cache of another version is ignored; a damaged one is
    // logged, dropped whole and marked for rewriting, never an error.
    CError* loadCache();
    // Writes the cache when dirty (not when a record fails to write: that is logged).
    void saveCache();

    // Plain colours for set-up code: found after the registered colours; the palette owns them. A
    // replaced colour is freed, so this is set-up only, before views take colours.
    void setColor(const CString& name, CColor* color);
    void setHoverColor(const CString& hoverName, CColor* color);
    // Sends "dynamic-palette-updated".
    CError* notifyUpdated();

    CColor* getDefaultColor() const noexcept { return m_defaultColor; }
    bool isCacheDirty() const noexcept { return m_cacheDirty; }
    bool isComputing() const noexcept { return m_computing; }
    std::int32_t getPaletteSlot() const noexcept { return m_paletteSlot; }
    // The UI parameter of the palette slot when it is usable (named mode, active, present).
    CUIParam* getPaletteParam();
    const CMap<CString, CDynamicColor*>& getColors() const noexcept { return m_colors; }
    const CMap<CString, CDynamicColor*>& getHoverColors() const noexcept { return m_hoverColors; }
    const CMap<CString, CDynamicColorData*>& getColorDataMap() const noexcept { return m_colorData; }

private:
    static void freeColors(CMap<CString, CColor*>& colors) noexcept;
    void freeColorData() noexcept;
    // slot itself when it has exactly gradientSize steps and a hover ramp exactly when hoverable,
    // else fresh data in its place (the old freed).
    static CDynamicColorData* fitColorData(CDynamicColorData*& slot, std::int32_t gradientSize, bool hoverable);
    // The colour's step or hover ramp, given a grey table when it has none yet; null for none.
    static CColor* withTable(CColor* color);
    // Applies the records of a version 1 item; the first read error is returned, records with
    // numbers that are not finite are skipped and reported in bad (their names in the message).
    CError* applyParamRecords(CInputStream& in, CError*& bad);
    // Restores a colour that the data did not name to its copy source's or its initial values.
    CError* restoreDefaults(CDynamicColor* color);
    // A stream error with its message, or a damaged cache's own.
    void dropCache(CError* err);

    CMap<CString, CDynamicColorData*> m_colorData; // owned
    CMap<CString, bool> m_claimedNames;            // names whose data a colour holds
    CArray<CDynamicColorData*, 2> m_unlistedData;  // owned: data of colours with a held name
    CMap<CString, CDynamicColor*> m_colors;        // not owned
    CMap<CString, CDynamicColor*> m_hoverColors;   // not owned
    CMap<CString, CColor*> m_plainColors;          // owned
    CMap<CString, CColor*> m_plainHoverColors;     // owned
    CColor* m_defaultColor = nullptr;              // owned
    bool m_cacheDirty = false;
    std::int32_t m_paletteSlot = -1;
    bool m_computing = false;
};

} // namespace kep
