#pragma once
// The named values of an object's attributes and of an event's arguments: a tree map from name to
// CAttrValue, in CString::compare order. Names are looked up as CString or as C text (whose bytes
// count as characters 0 to 255), so "sender" finds an 8-bit or a 32-bit key alike.
//
// Values never move while they are in the map (map nodes keep their addresses), which is what lets
// an object queue a value record on its pending-handler list. A copy of a map copies every value
// with CAttrValue's copy rule (owner's flags dropped, literal mark kept). Not thread-safe.

#include "Core/CAttrValue.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAttrMap : public CMap<CString, CAttrValue> {
public:
    // The value of name, or null.
    template <typename Name>
    const CAttrValue* get(const Name& name) const
    {
        const Node* node = find(name);
        return node != nullptr ? &node->value : nullptr;
    }
    template <typename Name>
    CAttrValue* get(const Name& name)
    {
        Node* node = find(name);
        return node != nullptr ? &node->value : nullptr;
    }

    // The value of name, inserted (kind empty) when missing.
    template <typename Name>
    CAttrValue& at(const Name& name)
    {
        return findOrInsert(name)->value;
    }

    // Typed reads (CAttrValue's conversions, cached); a missing name gives the fallback.
    template <typename Name>
    bool getBool(const Name& name, bool fallback = false) const
    {
        const CAttrValue* v = get(name);
        return v != nullptr ? v->getBool(fallback) : fallback;
    }
    template <typename Name>
    double getDouble(const Name& name, double fallback = 0.0) const
    {
        const CAttrValue* v = get(name);
        return v != nullptr ? v->getDouble(fallback) : fallback;
    }
    template <typename Name>
    std::int32_t getInt(const Name& name, std::int32_t fallback = 0) const
    {
        const CAttrValue* v = get(name);
        return v != nullptr ? v->getInt(fallback) : fallback;
    }
    // The text of name, or the shared empty string.
    template <typename Name>
    const CString& getString(const Name& name) const
    {
        const CAttrValue* v = get(name);
        return v != nullptr ? v->getString() : emptyString;
    }
    template <typename Name>
    void* getPointer(const Name& name) const
    {
        const CAttrValue* v = get(name);
        return v != nullptr ? v->getPointer() : nullptr;
    }

    // Typed writes; each inserts the name when missing.
    template <typename Name>
    void setFromString(const Name& name, const CString& text)
    {
        at(name).setFromString(text);
    }
    template <typename Name>
    void setLiteral(const Name& name, const CString& text)
    {
        at(name).setLiteral(text);
    }
    template <typename Name>
    void setBool(const Name& name, bool value)
    {
        at(name).setBool(value);
    }
    template <typename Name>
    void setInt(const Name& name, std::int32_t value)
    {
        at(name).setInt(value);
    }
    template <typename Name>
    void setDouble(const Name& name, double value)
    {
        at(name).setDouble(value);
    }
    template <typename Name>
    void setPointer(const Name& name, void* value)
    {
        at(name).setPointer(value);
    }
};

} // namespace kep
