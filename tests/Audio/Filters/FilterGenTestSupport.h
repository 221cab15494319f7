#pragma once
// Filter generators made by their product tags in a test tree, the named values a design reads, and
// the magnitude response of the sections a design appends.

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// "freq", "gain" and "bw" (any of them may be left out) as the table a design reads.
class FilterParams {
public:
    FilterParams(std::initializer_list<std::pair<const char*, double>> values)
    {
        for (const auto& [name, value] : values) {
            m_positions.findOrInsert(kep::CString(name))->value = static_cast<std::int32_t>(m_values.size());
            m_values.push_back(value);
        }
    }
    kep::CAudioFilterGenParams table() const
    {
        return {&m_positions, m_values.data(), static_cast<std::int32_t>(m_values.size())};
    }

private:
    kep::CMap<kep::CString, std::int32_t> m_positions;
    std::vector<double> m_values;
};

// Sections a test owns; freed with the list.
struct SectionList {
    kep::CAudioFilterSectionList list;
    ~SectionList() { kep::destroyFilterSections(list); }
    std::int32_t count() const { return list.count(); }
    const kep::CAudioFilterSection& operator[](std::int32_t i) const { return *list[i]; }
};

// The response of one section at frequency f (Hz) for sample rate fs.
inline std::complex<double> response(const kep::CAudioFilterSection& s, double f, double fs)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = s.numerator[0] + s.numerator[1] * z1 + s.numerator[2] * z2;
    const std::complex<double> den = 1.0 + s.denominator[0] * z1 + s.denominator[1] * z2;
    return num / den;
}

inline double magnitude(const kep::CAudioFilterSection& s, double f, double fs)
{
    return std::abs(response(s, f, fs));
}

using GenAttributes = std::vector<std::pair<const char*, const char*>>;

class FilterGenFixture : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(kep::glentAudioCreators), nullptr);
    }

    // An object of the shared tree made by tag under parent (the shared root by default) with
    // attributes, through its three init phases; the first error goes to err (the caller frees it),
    // or the test fails on it when err is null.
    kep::CObject* make(const char* tag, const char* name, const GenAttributes& attributes = {},
                       kep::CError** err = nullptr, kep::CObject* parent = nullptr)
    {
        kep::CObject* object = nullptr;
        kep::CError* error = (parent != nullptr ? parent : shared)->addChild(object, tag, name, false);
        for (const auto& [attr, value] : attributes) {
            if (error == nullptr) {
                error = object->setAttribute(attr, value, false);
            }
        }
        if (error == nullptr) {
            error = object->init();
        }
        if (error == nullptr) {
            error = object->initTemplateChilds();
        }
        if (error == nullptr) {
            error = object->initChilds();
        }
        if (err != nullptr) {
            *err = error;
        } else {
            EXPECT_EQ(errorLines(error), std::vector<std::string>{});
            kep::freeError(error);
        }
        return object;
    }

    kep::CAudioFilterGen* makeGen(const char* tag, const GenAttributes& attributes)
    {
        return dynamic_cast<kep::CAudioFilterGen*>(make(tag, "gen", attributes));
    }
};

} // namespace glent::test
