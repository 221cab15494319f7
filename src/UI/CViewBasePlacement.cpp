/*
 * Turns a view's attribute texts into calls on its CViewArea and keeps the state that is inherited
 * down the view tree: root, dynamic flag, z-index and effective opacities. The work starts in
 * init, which needs a parent view that has been through its own init, and creates the area that
 * nearly every setter writes to. Setters parse the text with the small helpers at the top, scale
 * lengths where the area takes pixels, and do nothing to the area while it does not exist. Redraw
 * requests collect in m_isWholeDirty and m_dirtyRects and queue the area with its network.
 */
#include "UI/CViewBasePlacement.h"

#include "Core/CConsole.h"
#include "Core/Clamp01.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "UI/CWindowSharedData.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace kep {

namespace {

// Every makeError call here passes this fixed path beside __LINE__, so the reported location does
// not depend on the directory the program is built in.
constexpr const char* kCViewBasePlacementSourcePath = "UI/CViewBasePlacement";
// Compares with a tolerance, so rounding noise in a product of opacities does not count as a
// change and does not start another walk through the children or a redraw.
bool placementDiffers(double a, double b) noexcept
{
    return !nearlyEqual(a, b);
}

bool endsWithPercent(const CString& text) noexcept
{
    // The length test comes first because an empty text has no last character to read.
    return text.length() > 0 && text.charAt(text.length() - 1) == U'%';
}

// The text without its last character as a number times 0.01; 0 when it is not a number.
double percentage(const CString& text)
{
    bool ok = false;
    // The last character is cut off without being looked at, so callers test for the percent sign
    // first. "25%" becomes 0.25.
    const double v = parseDouble(CString::initSubstring(text, 0, text.length() - 1), &ok);
    return ok ? v * 0.01 : 0.0;
}

// The whole text as a number; 0 when it is not one.
double numberOr0(const CString& text)
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    return ok ? v : 0.0;
}

// Writes a log line, followed by " // " and the object's full name when it has one.
void logWithName(const char* text, const CString& fullName)
{
    if (fullName.isEmpty()) {
        consolePrint(text, true);
        return;
    }
    char line[1280];
    // The narrow copy is a temporary that lives until the end of this statement, which is long
    // enough for snprintf. A text that is too long is cut at the buffer size and still ends with a
    // zero byte.
    std::snprintf(line, sizeof line, "%s // %s", text, CString::initNarrowCopy(fullName).data8());
    consolePrint(line, true);
}

// Limits first and casts afterwards, so the cast never changes the value: 3000000000 becomes
// 2147483647. Values inside the 32-bit range pass through untouched.
std::int32_t clampToInt32(std::int64_t v) noexcept
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// Gives null both for a null object and for an object that is not a view, so callers can pass the
// result of a lookup straight in and make a single test.
CViewBasePlacement* asView(CObject* object)
{
    return dynamic_cast<CViewBasePlacement*>(object);
}

} // namespace

CViewBasePlacement::~CViewBasePlacement()
{
    delete m_area;
    m_area = nullptr;
}

// Binds attribute names to setters. Names that init and computeZIndex read themselves, such as
// "z-index", "is-dynamic" and "unclip-level", have no setter here, so changing them after init
// does not alter the members derived from them. "is-weak-hide" and "placement-match" have none
// either, but are read again each time the setter that uses them runs.
void CViewBasePlacement::describeClass(CObjectClassInfo& info)
{
    info.addEvent<&CObject::onReleaseChildBridged>("release-child-bridged");
    info.addAttr<&CViewBasePlacement::attrAlignmentH>("alignment-h");
    info.addAttr<&CViewBasePlacement::attrAlignmentV>("alignment-v");
    info.addAttr<&CViewBasePlacement::attrCompactWidth>("compact-width");
    info.addAttr<&CViewBasePlacement::attrCompactHeight>("compact-height");
    info.addAttr<&CViewBasePlacement::attrDrawOpacity>("draw-opacity");
    info.addAttr<&CViewBasePlacement::attrInlineAlignmentH>("inline-alignment-h");
    info.addAttr<&CViewBasePlacement::attrInlineAlignmentV>("inline-alignment-v");
    info.addAttr<&CViewBasePlacement::attrInnerBorder>("inner-border");
    info.addAttr<&CViewBasePlacement::attrIsDisabled>("is-disabled");
    info.addAttr<&CViewBasePlacement::attrIsHidden>("is-hidden");
    info.addAttr<&CViewBasePlacement::attrIsInlineVertical>("is-inline-vertical");
    info.addAttr<&CViewBasePlacement::attrIsNewInlineRow>("is-new-inline-row");
    info.addAttr<&CViewBasePlacement::attrIsVisible>("is-visible");
    info.addAttr<&CViewBasePlacement::attrMaxWidth>("max-width");
    info.addAttr<&CViewBasePlacement::attrMaxHeight>("max-height");
    info.addAttr<&CViewBasePlacement::attrMinRatioX>("min-ratio-x");
    info.addAttr<&CViewBasePlacement::attrMinRatioY>("min-ratio-y");
    info.addAttr<&CViewBasePlacement::attrMinWidth>("min-width");
    info.addAttr<&CViewBasePlacement::attrMinHeight>("min-height");
    info.addAttr<&CViewBasePlacement::attrOffsetX>("offset-x");
    info.addAttr<&CViewBasePlacement::attrOffsetY>("offset-y");
    info.addAttr<&CViewBasePlacement::attrOpacity>("opacity");
    info.addAttr<&CViewBasePlacement::attrOpaqueBorder>("opaque-border");
    info.addAttr<&CViewBasePlacement::attrOuterBorder>("outer-border");
    info.addAttr<&CViewBasePlacement::attrPlacement>("placement");
    info.addAttr<&CViewBasePlacement::attrRatioX>("ratio-x");
    info.addAttr<&CViewBasePlacement::attrRatioY>("ratio-y");
    info.addAttr<&CViewBasePlacement::attrScrollerWidth>("scroller-width");
    info.addAttr<&CViewBasePlacement::attrScrollerHeight>("scroller-height");
    info.addAttr<&CViewBasePlacement::attrSpread>("spread");
    info.addAttr<&CViewBasePlacement::attrWidth>("width");
    info.addAttr<&CViewBasePlacement::attrHeight>("height");
}

CError* CViewBasePlacement::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    isDebug = getAttrBool("debug");
    debugName = getFullName();
    const bool isRoot = getAttrBool("is-root-view");
    CWindowSharedData* shared = nullptr;
    if (CError* err = findObjectChecked(shared, CString("ui.window-shared-data"))) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }

    // The root has no parent to inherit from: its area gets no parent area, it is its own root,
    // and its z-index is fixed at 0. The "z-index", "unclip-level", "is-scrollable" and
    // "is-dynamic" attributes are not read on this path.
    if (isRoot) {
        CViewArea* area = new CViewArea(this, nullptr, false);
        delete m_area;
        m_area = area;
        m_rootPlacement = this;
        // Must be settled before the two opacity updates below, which multiply by the parent's
        // values when this pointer is set and by 1 when it is null.
        m_parentPlacement = nullptr;
        m_isDecorative = getAttrBool("is-decorative");
        m_isDynamic = false;
        m_zIndex = 0;
        updateEffectiveOpacity();
        updateEffectiveDrawOpacity();
        return nullptr;
    }

    CViewBasePlacement* parent = asView(getParent());
    if (parent == nullptr) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
    }
    // Both members are filled in by the parent's own init, so this test enforces the order: a
    // parent must be initialised before its children.
    if (parent->m_rootPlacement == nullptr || parent->m_area == nullptr) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
    }
    m_parentPlacement = parent;
    m_rootPlacement = parent->m_rootPlacement;
    m_isScrollable = getAttrBool("is-scrollable");
    // The new area is linked to the parent's area and built before the old one is deleted. On a
    // first init m_area is null and the delete does nothing.
    CViewArea* area = new CViewArea(this, parent->m_area, m_isScrollable);
    delete m_area;
    m_area = area;

    // An explicit non-zero level wins over inheritance. Otherwise a positive parent level grows by
    // one per generation (2 on the parent gives 3 here and 4 on a child), a negative one is copied
    // as it is, and for 0 the new area keeps the level it was created with.
    const std::int32_t unclip = getAttrInt("unclip-level");
    if (unclip != 0) {
        m_area->setUnclipLevel(unclip);
    } else {
        const std::int32_t inherited = parent->m_area->unclipLevel();
        if (inherited > 0) {
            m_area->setUnclipLevel(inherited + 1);
        } else if (inherited < 0) {
            m_area->setUnclipLevel(inherited);
        }
    }
    m_isDecorative = getAttrBool("is-decorative");
    // Dynamic is inherited, so one dynamic view makes its whole subtree dynamic.
    // "is-force-non-dynamic" has the last word, and descendants then inherit false from here.
    m_isDynamic = parent->m_isDynamic || getAttrBool("is-dynamic");
    if (getAttrBool("is-force-non-dynamic")) {
        m_isDynamic = false;
    }
    // Runs after the parent, the root and the dynamic flag are set, because the calculation reads
    // all three.
    computeZIndex();
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

// Handles three forms of the text: "topmost N", "N path" relative to another view, and a plain
// number added to a base taken from the parent. Only init calls it, and only for views with a
// parent, so m_parentPlacement is used without a null test.
void CViewBasePlacement::computeZIndex()
{
    const CString& text = getAttrString("z-index");
    static const CString topmost("topmost ");
    // Computed in 64 bits and clamped: large counts and offsets overflow 32 bits.
    if (text.startsWith(topmost)) {
        // 8 is the length of "topmost " with its blank. "topmost 5" gives 5 * 100000 + 900000000 =
        // 900500000; from 12475 upwards the result exceeds 32 bits and is clamped.
        const std::int64_t n = CString::initSubstring(text, 8, -1).toInt(0);
        m_zIndex = clampToInt32(n * 100000 + 900000000);
        return;
    }
    // -1 marks "no value yet" and sends the code on to the calculation from the parent. That also
    // covers a target that cannot be found, which is logged but does not make init fail.
    std::int64_t z = -1;
    const int blank = text.find(CString(" "));
    if (blank >= 0) {
        const CString path = CString::initSubstring(text, blank + 1, -1);
        const std::int64_t n = CString::initSubstring(text, 0, blank).toInt(0);
        CViewBasePlacement* target = asView(findObject(path));
        if (target != nullptr) {
            // "10 some.path" lands 10 above that view. The target's z-index is the value it has at
            // this moment, which is still 0 if its own init has not run.
            z = target->m_zIndex + n;
        } else {
            char line[1024];
            std::snprintf(line, sizeof line, "Z-index target not found: %s", CString::initNarrowCopy(path).data8());
            logWithName(line, getFullName());
        }
    }
    if (z == -1) {
        CViewBasePlacement* parent = m_parentPlacement;
        std::int64_t base = parent->getAttrInt(m_isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
        // 0 stands for "not set", so a parent cannot ask for a base of 0 this way; its own z-index
        // is used instead.
        if (base == 0) {
            base = parent->m_zIndex;
        }
        // The parent's child count lifts views created later above earlier siblings. With a base
        // of 2000, 3 children and the text "5", a static view gets 2000 + 3 + 5 + 1000 = 3008 and
        // a dynamic one 3508.
        const std::int64_t count = getParent()->getChildCount();
        z = base + count + text.toInt(0) + (m_isDynamic ? 1500 : 1000);
        // Direct children of the root are spread 100000 apart per counted child, which leaves room
        // for the values of their descendants between them. With a base of 0, 3 children and the
        // text "5", a static view gets 1008 + 300000 = 301008.
        if (parent == m_rootPlacement) {
            z += count * 100000;
        }
    }
    m_zIndex = clampToInt32(z);
}

double CViewBasePlacement::windowScale() const noexcept
{
    return m_area != nullptr ? m_area->scale()->windowScale : 1.0;
}

double CViewBasePlacement::getOpaqueness(const CRectD&)
{
    return 0.0;
}

// The flag changes before the event is raised, so a "mouse-exit" handler already sees the new
// state. An error from the event returns before the redraw and the notification, with the flag
// keeping its new value.
CError* CViewBasePlacement::setDisabled(bool flag)
{
    if (flag == m_isDisabled) {
        return nullptr;
    }
    m_isDisabled = flag;
    if (CError* err = runEvent(CString("mouse-exit"))) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    invalidate();
    // invalidateSubtree starts at the children, so the view itself needs the separate invalidate
    // call above.
    invalidateSubtree();
    if (CError* err = disabledChanged()) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// The children's own m_isDisabled flags stay as they are; they are only told that a state above
// them changed. The call is virtual, so an override has to call this version if its children are
// to hear of it. Children that are not views are skipped together with everything below them.
CError* CViewBasePlacement::disabledChanged()
{
    for (CObject* child : getChildren()) {
        if (CViewBasePlacement* view = asView(child)) {
            if (CError* err = view->disabledChanged()) {
                return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
            }
        }
    }
    return nullptr;
}

// Goes on below a view whose own invalidate did nothing, so each descendant decides for itself
// whether it needs a redraw. A child that is not a view ends its branch.
void CViewBasePlacement::invalidateSubtree()
{
    for (CObject* child : getChildren()) {
        if (CViewBasePlacement* view = asView(child)) {
            view->invalidate();
            view->invalidateSubtree();
        }
    }
}

void CViewBasePlacement::invalidate()
{
    // A negative prepared frame marks a view that is being prepared. A request at that point is
    // dropped rather than kept for later.
    if (m_preparedFrame < 0 || m_area == nullptr || !m_area->isShown()) {
        return;
    }
    m_preparedFrame = 0;
    m_isWholeDirty = true;
    m_area->network()->queueRedraw(m_area);
}

void CViewBasePlacement::invalidateRect(const CRectD& rect)
{
    // Once the whole view is dirty a single rectangle adds nothing. The size tests are written as
    // negated comparisons so that NaN is rejected too, which a plain "less than" would let
    // through.
    if (m_preparedFrame < 0 || m_isWholeDirty || m_area == nullptr || !(rect.width >= 1e-5) ||
        !(rect.height >= 1e-5)) {
        return;
    }
    m_preparedFrame = 0;
    const CRectD& origin = m_area->totalRect();
    // Stored relative to the same origin as the area's total rectangle: a 10 by 10 rectangle at
    // (5, 5) in a view whose area starts at (100, 50) is kept as (105, 55). The offset is taken
    // now, so a later move of the area does not shift rectangles already stored.
    m_dirtyRects.add(CRectD{rect.x + origin.x, rect.y + origin.y, rect.width, rect.height});
    m_area->network()->queueRedraw(m_area);
}

CError* CViewBasePlacement::updateLayout()
{
    if (m_area == nullptr) {
        return nullptr;
    }
    if (CError* err = m_area->processUpdates()) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Multiplies the view's own opacity by the parent's effective one and walks down only while
// something changes: 0.5 on the parent and 0.5 here give 0.25. The new value is stored before the
// loop because the children read it.
void CViewBasePlacement::updateEffectiveOpacity()
{
    const double e = m_opacity * (m_parentPlacement != nullptr ? m_parentPlacement->m_effectiveOpacity : 1.0);
    if (!placementDiffers(e, m_effectiveOpacity)) {
        return;
    }
    m_effectiveOpacity = e;
    for (CObject* child : getChildren()) {
        // A child that has not been through init has no m_parentPlacement yet. It is skipped here
        // and picks up the current value when its own init runs.
        if (CViewBasePlacement* view = asView(child); view != nullptr && view->m_parentPlacement == this) {
            view->updateEffectiveOpacity();
        }
    }
}

// The same walk as updateEffectiveOpacity, for the separate draw opacity. The two products are
// kept apart and never multiplied together here.
void CViewBasePlacement::updateEffectiveDrawOpacity()
{
    const double e =
        m_drawOpacity * (m_parentPlacement != nullptr ? m_parentPlacement->m_effectiveDrawOpacity : 1.0);
    if (!placementDiffers(e, m_effectiveDrawOpacity)) {
        return;
    }
    m_effectiveDrawOpacity = e;
    for (CObject* child : getChildren()) {
        if (CViewBasePlacement* view = asView(child); view != nullptr && view->m_parentPlacement == this) {
            view->updateEffectiveDrawOpacity();
        }
    }
}

// Tokens are applied from left to right, so later ones replace or add to what earlier ones set. "4
// L10 *T2" first sets all sides to 4, then left to 10, then adds 2 to top, giving left 10, top 6,
// right 4 and bottom 4 before scaling.
void CViewBasePlacement::parseBorder(const CString& text, double& left, double& top, double& right, double& bottom,
                                     bool roundToPixels, bool scaleToPixels)
{
    left = top = right = bottom = 0.0;
    CStringList tokens;
    text.split(tokens, U' ', true, true);
    for (const CString* token : tokens) {
        bool additive = false;
        bool sides[4] = {false, false, false, false}; // left, top, right, bottom
        int i = 0;
        // The prefix letters may come in any order, number and case; the first other character
        // starts the number.
        for (; i < token->length(); ++i) {
            const char32_t c = token->charAt(i);
            if (c == U'*') {
                additive = true;
            } else if (c == U'L' || c == U'l') {
                sides[0] = true;
            } else if (c == U'T' || c == U't') {
                sides[1] = true;
            } else if (c == U'R' || c == U'r') {
                sides[2] = true;
            } else if (c == U'B' || c == U'b') {
                sides[3] = true;
            } else {
                break;
            }
        }
        if (i == token->length()) {
            continue; // only a prefix: nothing changes
        }
        // One leading plus is dropped because the character check below accepts only digits, minus
        // and point.
        if (token->charAt(i) == U'+') {
            ++i;
        }
        const CString number = CString::initSubstring(*token, i, -1);
        for (int k = 0; k < number.length(); ++k) {
            const char32_t c = number.charAt(k);
            if (!((c >= U'0' && c <= U'9') || c == U'-' || c == U'.')) {
                char line[1024];
                std::snprintf(line, sizeof line, "Invalid border syntax: '%s' (2)",
                              CString::initNarrowCopy(text).data8());
                logWithName(line, getFullName());
                // Sides set by earlier tokens keep their values, and the calling setter still
                // passes them on to the area.
                return;
            }
        }
        double v = number.isEmpty() ? 0.0 : numberOr0(number);
        // Scaling comes before rounding so that the result is in whole pixels. Both happen per
        // token, before any adding: "1 *1" at scale 1.25 gives 1 + 1 = 2, not 2.5 rounded to 3.
        if (scaleToPixels) {
            v *= windowScale();
        }
        if (roundToPixels) {
            v = roundHalfAwayFromZero(v);
        }
        // A token without side letters, such as "4" or "*4", applies to all four sides.
        if (!sides[0] && !sides[1] && !sides[2] && !sides[3]) {
            sides[0] = sides[1] = sides[2] = sides[3] = true;
        }
        // Must stay in the same order as the sides array: left, top, right, bottom.
        double* outputs[4] = {&left, &top, &right, &bottom};
        for (int s = 0; s < 4; ++s) {
            if (sides[s]) {
                *outputs[s] = additive ? *outputs[s] + v : v;
            }
        }
    }
}

std::int32_t CViewBasePlacement::alignmentOf(const CString& text, const char* start, const char* end)
{
    if (text.equals(start)) {
        return -1;
    }
    if (text.equals("center")) {
        return 0;
    }
    if (text.equals(end)) {
        return 1;
    }
    return 2;
}

CError* CViewBasePlacement::attrAlignmentH(const CAttrValue& value)
{
    const std::int32_t a = alignmentOf(value.getString(), "left", "right");
    // 2 only means "no such word" and is turned away here, so the area receives nothing but -1, 0
    // or 1. A wrong word is an error even while there is no area.
    if (a == 2) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.",
                         value.getString());
    }
    if (m_area != nullptr) {
        m_area->setAlignmentH(a);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrAlignmentV(const CAttrValue& value)
{
    const std::int32_t a = alignmentOf(value.getString(), "top", "bottom");
    if (a == 2) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.",
                         value.getString());
    }
    if (m_area != nullptr) {
        m_area->setAlignmentV(a);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentH(const CAttrValue& value)
{
    const std::int32_t a = alignmentOf(value.getString(), "left", "right");
    if (a == 2) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h "
                         "'%1'.",
                         value.getString());
    }
    if (m_area != nullptr) {
        m_area->setInlineAlignmentH(a);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentV(const CAttrValue& value)
{
    const std::int32_t a = alignmentOf(value.getString(), "top", "bottom");
    if (a == 2) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v "
                         "'%1'.",
                         value.getString());
    }
    if (m_area != nullptr) {
        m_area->setInlineAlignmentV(a);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrCompactWidth(const CAttrValue& value)
{
    const CString& text = value.getString();
    // "auto" makes no call at all, so a compact width set earlier stays in force.
    if (m_area != nullptr && !text.equals("auto")) {
        m_area->setCompactWidth(numberOr0(text) * windowScale());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrCompactHeight(const CAttrValue& value)
{
    const CString& text = value.getString();
    if (m_area != nullptr && !text.equals("auto")) {
        m_area->setCompactHeight(numberOr0(text) * windowScale());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrDrawOpacity(const CAttrValue& value)
{
    // Text that is not a number falls back to 1, fully opaque, whereas attrOpacity below falls
    // back to 0.
    const double x = clamp01(value.getDouble(1.0));
    if (placementDiffers(x, m_drawOpacity)) {
        m_drawOpacity = x;
        updateEffectiveDrawOpacity();
        invalidate();
    }
    return nullptr;
}

CError* CViewBasePlacement::attrOpacity(const CAttrValue& value)
{
    const CString& text = value.getString();
    // "50%" and "0.5" mean the same. A bare "50" is not taken as a percentage and is clamped to 1.
    const double x = clamp01(endsWithPercent(text) ? percentage(text) : numberOr0(text));
    if (placementDiffers(x, m_opacity)) {
        // Unlike the layout settings, this is stored even before the area exists, and init then
        // works it into the effective opacity.
        m_opacity = x;
        updateEffectiveOpacity();
        invalidate();
    }
    return nullptr;
}

CError* CViewBasePlacement::attrInnerBorder(const CAttrValue& value)
{
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    // Neither scaled nor rounded, so the area receives the numbers as written. At scale 1.5 a text
    // of "3" gives 3 here, 5 in attrOuterBorder (4.5 rounded) and 4.5 in attrSpread.
    parseBorder(value.getString(), l, t, r, b, false, false);
    if (m_area != nullptr) {
        m_area->setInnerBorderRight(r);
        m_area->setInnerBorderLeft(l);
        m_area->setInnerBorderBottom(b);
        m_area->setInnerBorderTop(t);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrOuterBorder(const CAttrValue& value)
{
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    parseBorder(value.getString(), l, t, r, b, true, true);
    if (m_area != nullptr) {
        m_area->setOuterBorderRight(r);
        m_area->setOuterBorderBottom(b);
        m_area->setOuterBorderLeft(l);
        m_area->setOuterBorderTop(t);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrSpread(const CAttrValue& value)
{
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    parseBorder(value.getString(), l, t, r, b, false, true);
    if (m_area != nullptr) {
        m_area->setSpreadLeft(l);
        m_area->setSpreadRight(r);
        m_area->setSpreadTop(t);
        m_area->setSpreadBottom(b);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrOpaqueBorder(const CAttrValue& value)
{
    const CString& text = value.getString();
    if (m_area == nullptr) {
        return nullptr;
    }
    // An empty text switches the opaque border off, which is not the same as "0": that one
    // switches it on with four zero sides.
    if (text.isEmpty()) {
        m_area->setOpaqueBorder(false, 0.0, 0.0, 0.0, 0.0);
        return nullptr;
    }
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    parseBorder(text, l, t, r, b, false, false);
    m_area->setOpaqueBorder(true, l, t, r, b);
    return nullptr;
}

CError* CViewBasePlacement::attrIsDisabled(const CAttrValue& value)
{
    if (CError* err = setDisabled(value.getBool(false))) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrIsHidden(const CAttrValue& value)
{
    const bool hidden = value.getBool(false);
    // Compares visible with hidden, so "different" means the area is already in the requested
    // state and there is nothing to do.
    if (m_area == nullptr || m_area->isVisible() != hidden) {
        return nullptr;
    }
    // A static view is unregistered from the root before the area is hidden, with the rectangle it
    // has while still visible. If that fails, the view stays visible. m_rootPlacement needs no
    // test, because init sets it along with the area.
    if (hidden && !m_isDynamic) {
        if (CError* err = m_rootPlacement->unregisterView(m_area->totalRect(), this)) {
            return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
        }
    }
    m_area->setVisible(!hidden);
    // Skips the visibilityChanged callback for showing as well as for hiding. The area has already
    // been switched and the view unregistered at this point.
    if (getAttrBool("is-weak-hide")) {
        return nullptr;
    }
    if (CError* err = visibilityChanged()) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrIsVisible(const CAttrValue& value)
{
    // Writes the opposite value to "is-hidden" (true gives 0) instead of touching the area, so
    // unregistering and callbacks are handled in attrIsHidden alone.
    if (CError* err = setAttrInt(CString("is-hidden"), value.getBool(false) ? 0 : 1, true)) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrIsInlineVertical(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setInlineVertical(value.getBool(false));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrIsNewInlineRow(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setNewInlineRow(value.getBool(false));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMaxWidth(const CAttrValue& value)
{
    const CString& text = value.getString();
    if (m_area != nullptr) {
        // A percentage is passed as a fraction and not scaled, since it is relative; a plain
        // number is multiplied by the window scale. Text that is not a number counts as 0.
        if (endsWithPercent(text)) {
            m_area->setMaxWidthRelative(percentage(text));
        } else {
            m_area->setMaxWidth(numberOr0(text) * windowScale());
        }
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMaxHeight(const CAttrValue& value)
{
    const CString& text = value.getString();
    if (m_area != nullptr) {
        if (endsWithPercent(text)) {
            m_area->setMaxHeightRelative(percentage(text));
        } else {
            m_area->setMaxHeight(numberOr0(text) * windowScale());
        }
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMinWidth(const CAttrValue& value)
{
    const CString& text = value.getString();
    if (m_area == nullptr) {
        return nullptr;
    }
    // The keywords are tested before the number forms, because numberOr0 would quietly turn them
    // into 0. A misspelled keyword ends up there and is not reported.
    if (text.equals("balanced")) {
        m_area->setMinWidthBalanced();
    } else if (text.equals("compact")) {
        m_area->setMinWidthCompact();
    } else if (endsWithPercent(text)) {
        m_area->setMinWidthRelative(percentage(text));
    } else {
        m_area->setMinWidth(numberOr0(text) * windowScale());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMinHeight(const CAttrValue& value)
{
    const CString& text = value.getString();
    if (m_area == nullptr) {
        return nullptr;
    }
    if (text.equals("balanced")) {
        m_area->setMinHeightBalanced();
    } else if (text.equals("compact")) {
        m_area->setMinHeightCompact();
    } else if (endsWithPercent(text)) {
        m_area->setMinHeightRelative(percentage(text));
    } else {
        m_area->setMinHeight(numberOr0(text) * windowScale());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioX(const CAttrValue& value)
{
    if (m_area != nullptr) {
        // The fallback is a small positive value, so text that is not a number does not lead to a
        // ratio of 0.
        m_area->setMinRatioX(value.getDouble(0.0001));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioY(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setMinRatioY(value.getDouble(0.0001));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetX(const CAttrValue& value)
{
    if (m_area != nullptr) {
        // Passed on without the window scale, unlike widths and heights, so the area receives the
        // number as it was written.
        m_area->setOffsetX(value.getDouble(0.0));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetY(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setOffsetY(value.getDouble(0.0));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrRatioX(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setRatioX(value.getDouble(1.0));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrRatioY(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setRatioY(value.getDouble(1.0));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerWidth(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setScrollerWidth(value.getDouble(0.0) * windowScale());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerHeight(const CAttrValue& value)
{
    if (m_area != nullptr) {
        m_area->setScrollerHeight(value.getDouble(0.0) * windowScale());
    }
    return nullptr;
}

CError* CViewBasePlacement::attrPlacement(const CAttrValue& value)
{
    // The root has no parent area to be placed in, so its placement is ignored, even when the word
    // is invalid.
    if (m_area == nullptr || m_rootPlacement == this) {
        return nullptr;
    }
    // The position in this list plus one is the number given to CViewArea::setPlacement, so
    // "inline" is 1 and "match" is 9. The order has to agree with CViewArea's placement constants,
    // and the loop bound below with the number of words.
    static const char* const kWords[] = {"inline", "full",  "top",           "bottom", "left",      "right",
                                         "overlay", "window-overlay", "match", "scroller-h", "scroller-v",
                                         "scroller-p"};
    const CString& text = value.getString();
    std::int32_t kind = 0;
    for (std::int32_t i = 0; i < 12; ++i) {
        if (text.equals(kWords[i])) {
            kind = i + 1;
            break;
        }
    }
    if (kind == 0) {
        return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", text);
    }
    if (kind == CViewArea::placementMatch) {
        // Read only at this moment, so "placement-match" must be set before "placement", and the
        // target must already have its area. The matched area is handed over before the placement
        // that depends on it.
        const CString& path = getAttrString("placement-match");
        CViewBasePlacement* target = path.isEmpty() ? nullptr : asView(findObject(path));
        if (target == nullptr || target->m_area == nullptr) {
            return makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                             "@kepstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.", path);
        }
        m_area->setMatchArea(target->m_area);
    }
    m_area->setPlacement(kind);
    return nullptr;
}

// Goes through the attribute instead of the area, so the stored "placement" text and the area's
// placement change together. Any placement other than "inline" is left alone.
CError* CViewBasePlacement::leaveInline(const char* placement)
{
    if (!getAttrString("placement").equals("inline")) {
        return nullptr;
    }
    if (CError* err = setAttribute(CString("placement"), CString(placement), true)) {
        return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CViewBasePlacement::applySize(const CAttrValue& value, bool width)
{
    // A view that matches another one takes no size of its own, so the text is ignored without
    // even a syntax check.
    if (m_area == nullptr || m_area->placement() == CViewArea::placementMatch) {
        return nullptr;
    }
    const CString& text = value.getString();
    // Takes the line as a parameter so that the error carries the line of the failed test and not
    // that of this lambda.
    const auto badSyntax = [&](std::int32_t line) {
        return width ? makeError(nullptr, kCViewBasePlacementSourcePath, line, getFullName(),
                                 "@kepstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.", text)
                     : makeError(nullptr, kCViewBasePlacementSourcePath, line, getFullName(),
                                 "@kepstr_CViewBasePlacement_attrHeight_BadHeight Invalid width syntax '%1'.", text);
    };
    if (text.isEmpty()) {
        return width ? makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.")
                     : makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
    }
    // The placement that replaces "inline" when a size form cannot stay inline: "top" when the
    // width is set, "left" when the height is.
    const char* awayFromInline = width ? "top" : "left";
    // The first character separates keywords from numbers. A text starting with f, c or b must be
    // a complete keyword form or it is an error; all others are read as a percentage or a length.
    switch (text.charAt(0)) {
    case U'f':
        if (!text.equals("full-simple")) {
            return badSyntax(__LINE__);
        }
        if (CError* err = leaveInline(awayFromInline)) {
            return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
        }
        width ? m_area->setWidthFull() : m_area->setHeightFull();
        return nullptr;
    case U'c': {
        // Plain "compact" may stay inline; only the form with a percentage leaves it.
        if (text.equals("compact")) {
            width ? m_area->setWidthCompact() : m_area->setHeightCompact();
            return nullptr;
        }
        if (!text.startsWith(CString("compact ")) || !endsWithPercent(text)) {
            return badSyntax(__LINE__);
        }
        if (CError* err = leaveInline(awayFromInline)) {
            return makeError(err, kCViewBasePlacementSourcePath, __LINE__, getFullName());
        }
        CStringList parts;
        text.split(parts, U' ', false, true);
        // Turns away texts that pass the start and end tests but have more in between, such as
        // "compact 10 50%". For "compact 50%" the second part gives the fraction 0.5.
        if (parts.count() != 2) {
            return width ? makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                                     "@kepstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width "
                                     "syntax '%1'.",
                                     text)
                         : makeError(nullptr, kCViewBasePlacementSourcePath, __LINE__, getFullName(),
                                     "@kepstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact height "
                                     "syntax '%1'.",
                                     text);
        }
        const double f = percentage(*parts[1]);
        width ? m_area->setWidthCompactFraction(f) : m_area->setHeightCompactFraction(f);
        return nullptr;
    }
    case U'b':
        if (!text.equals("balanced")) {
            return badSyntax(__LINE__);
        }
        width ? m_area->setWidthBalanced() : m_area->setHeightBalanced();
        return nullptr;
    default:
        break;
    }
    // "25%" becomes the fraction 0.25, and "200" at scale 1.5 becomes 300 pixels. Text that is not
    // a number ends up as 0 and is not reported, unlike a wrong keyword.
    if (endsWithPercent(text)) {
        const double f = percentage(text);
        width ? m_area->setWidthRelative(f) : m_area->setHeightRelative(f);
    } else {
        const double px = numberOr0(text) * windowScale();
        width ? m_area->setWidth(px) : m_area->setHeight(px);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrWidth(const CAttrValue& value)
{
    return applySize(value, true);
}

CError* CViewBasePlacement::attrHeight(const CAttrValue& value)
{
    return applySize(value, false);
}

} // namespace kep
