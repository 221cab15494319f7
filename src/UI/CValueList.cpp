#include "UI/CValueList.h"

#include "Core/CError.h"

namespace kep {

namespace {
constexpr const char* kSourcePath = "UI/CValueList";
} // namespace

CError* CValueList::setValues(const CStringList& values)
{
    CStringList copy(values); // values may be one of ours
    m_values = copy;
    m_shownValues = copy;
    if (CError* err = sendEvent(CString("values-changed"), false)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CValueList::collectValueTexts(const CObject* object, CStringList& out)
{
    if (object == nullptr) {
        return;
    }
    CString item;
    bool open = false;
    for (std::int32_t i = 0; i < object->getChildCount(); ++i) {
        const CObject* child = object->getChild(i);
        const CString& tag = child->getTag();
        if (tag == "ui:textview-p") {
            if (open) {
                out.add(item);
            }
            item = child->getAttrString("content");
            open = true;
        } else if (tag == "ui:textview-br") {
            item.appendText("[BR]");
            open = true;
        } else if (tag == "content") {
            item.append(child->getAttrString("value"));
            open = true;
        }
    }
    if (open) {
        out.add(item);
    }
}

} // namespace kep
