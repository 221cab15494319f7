#pragma once
// Keyboard tab groups of editable text views and fields: the views that share a "tab-group" name
// list their full names, in order of initialisation, in one value list under the root view, and
// Tab moves the keyboard focus along it. Text views and single-line fields of one group share the
// list, so Tab passes between both kinds. UI thread only.

#include "Core/CString.h"

#include <cstdint>

namespace kep {

struct CError;
class CValueList;
class CView;

class CTabGroup {
public:
    CTabGroup() = delete;

    // The list's path relative to the root view: ".tab-group-value-list-" and the group name with
    // every "." and "#" replaced by "--"; empty for an empty name (no group).
    static CString listPath(const CString& group);
    // Appends member's full name to the list at path below member's root view, creating the list
    // as a root view child from listTag when there is none (checkTemplate: only from a run-time
    // template of that name). Fails when the creation fails or makes no value list.
    static CError* join(CView* member, const CString& path, const CString& listTag, bool checkTemplate);
    // Removes the first entry equal to member's full name (errors are logged).
    static void leave(const CView* member, const CString& path);
    // The list at path below member's root view, or null.
    static CValueList* findList(const CView* member, const CString& path);
    // The view of member's group after (backward: before) member, wrapping around, that is shown
    // and enabled with its parents; member and from are never chosen. Paths are looked up from
    // from. Null when member is not listed or no other view qualifies.
    static CView* nextView(const CView* from, const CView* member, const CString& path, bool backward);
};

} // namespace kep
