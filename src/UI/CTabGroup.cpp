/*
 * Keeps the members of a keyboard tab group as full names in a value list below the root view, and
 * walks that list to find the next focus target. The list is the only state: join, leave and
 * nextView find it again by path at each call. join creates it on demand; leave takes the name out
 * but keeps the list, even when empty. Because names are stored, a member that no longer resolves
 * is skipped.
 */
#include "UI/CTabGroup.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

namespace kep {

namespace {

constexpr const char* kCTabGroupSourcePath = "UI/CTabGroup";

bool isViewOrAncestorDisabled(const CViewBasePlacement* view) noexcept
{
    for (; view != nullptr; view = view->getParentPlacement()) {
        if (view->isDisabled()) {
            return true;
        }
    }
    return false;
}

} // namespace

CString CTabGroup::listPath(const CString& group)
{
    if (group.isEmpty()) {
        return CString();
    }
    CString name(group);
    // A "." would split the child's name into two path steps. Group "a.b#1" gives
    // ".tab-group-value-list-a--b--1".
    name.replaceAll(".", "--");
    name.replaceAll("#", "--");
    CString path(".tab-group-value-list-");
    path.append(name);
    return path;
}

CError* CTabGroup::join(CView* member, const CString& path, const CString& listTag, bool checkTemplate)
{
    CView* root = member->getRootView();
    if (root == nullptr) {
        return nullptr;
    }
    CValueList* list = CObject::castObject<CValueList>(root->findObject(path));
    if (list == nullptr) {
        CObject* created = nullptr;
        // The path starts with "." for the lookup below the root; the child's own name goes
        // without it.
        const CString childName = CString::initSubstring(path, 1, path.length() - 1);
        if (CError* err = root->createChild(created, listTag, childName, checkTemplate)) {
            return makeError(err, kCTabGroupSourcePath, __LINE__, member->getFullName());
        }
        list = CObject::castObject<CValueList>(created);
        if (list == nullptr) {
            return makeError(nullptr, kCTabGroupSourcePath, __LINE__, member->getFullName(),
                             "@kepstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
        }
    }
    // Works on a copy and hands it back through setValues, so the list object itself makes the
    // change.
    CStringList members(list->getValues());
    members.add(member->getFullName());
    if (CError* err = list->setValues(members)) {
        return makeError(err, kCTabGroupSourcePath, __LINE__, member->getFullName());
    }
    return nullptr;
}

void CTabGroup::leave(const CView* member, const CString& path)
{
    CValueList* list = findList(member, path);
    if (list == nullptr) {
        return;
    }
    CStringList members(list->getValues());
    for (std::int32_t i = 0; i < members.count(); ++i) {
        if (*members[i] == member->getFullName()) {
            members.removeAt(i);
            break;
        }
    }
    if (CError* err = list->setValues(members)) {
        logErrors(err);
        freeError(err);
    }
}

CValueList* CTabGroup::findList(const CView* member, const CString& path)
{
    const CView* root = member->getRootView();
    return root != nullptr && !path.isEmpty() ? CObject::castObject<CValueList>(root->findObject(path)) : nullptr;
}

CView* CTabGroup::nextView(const CView* from, const CView* member, const CString& path, bool backward)
{
    const CValueList* list = findList(member, path);
    if (list == nullptr) {
        return nullptr;
    }
    const CStringList& members = list->getValues();
    const std::int32_t count = members.count();
    std::int32_t i = -1;
    for (std::int32_t k = 0; k < count; ++k) {
        if (*members[k] == member->getFullName()) {
            i = k;
            break;
        }
    }
    if (i < 0) {
        return nullptr;
    }
    for (std::int32_t tries = 0; tries < 2 * count; ++tries) {
        // Steps with wrap-around: of 3 members, forward from index 2 gives 0 and backward from 0
        // gives 2. The bound on the tries ends the search when no member qualifies.
        i = backward ? (i == 0 ? count - 1 : i - 1) : (i + 1 == count ? 0 : i + 1);
        auto* view = dynamic_cast<CView*>(from->findObject(*members[i]));
        if (view != nullptr && view != member && view != from && view->getArea() != nullptr &&
            view->getArea()->isShown() && !isViewOrAncestorDisabled(view)) {
            return view;
        }
    }
    return nullptr;
}

} // namespace kep
