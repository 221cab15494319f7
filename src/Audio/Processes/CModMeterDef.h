#pragma once
// CModMeterDef ("audio:modMeter"): the definition of a meter node. Its attributes are read once, on
// the loading thread, because meter modules are made on the audio thread: "fps" (text; empty:
// follow the editors' frame rate), "is-diff", "is-compression", "is-inverted".

#include "Audio/CAudioProcessDefBase.h"
#include "Core/CString.h"

namespace kep {

class CModMeterDef : public CAudioProcessDefBase {
public:
    // Loading thread.
    CError* init() override;
    // Any thread: a new CModMeter.
    CAudioProcessBase* createProcess() const override;

    // Any thread, after init.
    const CString& fps() const noexcept { return m_fps; }
    bool isDiff() const noexcept { return m_isDiff; }
    bool isCompression() const noexcept { return m_isCompression; }
    bool isInverted() const noexcept { return m_isInverted; }

private:
    CString m_fps;
    bool m_isDiff = false;
    bool m_isCompression = false;
    bool m_isInverted = false;
};

} // namespace kep
