/*
 * Filters one channel through a cascade of sections designed by a generator. init resolves the
 * generator array and binds the slots, update watches the index and the values, and redesign turns
 * the generator's section descriptions into running sections with their own state. descriptions_
 * holds the last design, while running_ holds what process executes, so the two can differ after a
 * design that yields nothing. With no running section the input is passed on unchanged.
 */
#include "Audio/Processes/CModFilterIIRModule.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenParams.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Core/CError.h"

#include <cmath>
#include <cstdio>

namespace kep {

namespace {

// The generator gets every slot but these.
bool isOwnSlot(const CString& name)
{
    return name == CString("count") || name == CString("index") || name == CString("points");
}

// Appends the low bytes of text to buffer (at n, at most size - 1 in all), keeping it terminated.
int appendText(char* buffer, int n, int size, const CString& text) noexcept
{
    for (int i = 0; i < text.length() && n + 1 < size; ++i) {
        const char32_t c = text.charAt(i);
        // One character gives one byte, so n + 1 < size leaves room for the terminator; a code of
        // 0x80 or more, such as 0xE9, is written as a question mark.
        buffer[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    buffer[n] = 0;
    return n;
}

} // namespace

CModFilterIIRModule::~CModFilterIIRModule()
{
    // Here the descriptions are destroyed, not recycled as elsewhere, because no further design
    // will reuse them; the running states go back to the buffer pool.
    destroyFilterSections(descriptions_);
    releaseRunning(0);
}

void CModFilterIIRModule::registerParams()
{
    // Only the index is bound here. The generator's slots depend on the definition's parameter
    // declarations, so init binds them.
    bindSlot(0, indexChanged_, indexSource_);
}

void CModFilterIIRModule::init()
{
    const CAudioProcessTerminalBase* node = terminal();
    const auto* def = node != nullptr ? dynamic_cast<const CModFilterIIRDef*>(node->definition()) : nullptr;
    // The binding must happen once: a second pass would append all sources to genSources_ again.
    // If the definition is not available yet, firstInit_ stays set and a later init tries again.
    if (firstInit_ && def != nullptr) {
        firstInit_ = false;
        CAudioFilterGenArray* array = nullptr;
        if (!def->genArrayPath().isEmpty()) {
            // The error list would go to the log, which the audio thread may not write: the one
            // line below says what matters.
            freeError(def->findObjectChecked(array, def->genArrayPath()));
        }
        genArray_ = array;
        if (genArray_ == nullptr) {
            char text[CAudioLogQueue::kTextBytes];
            int n = std::snprintf(text, sizeof text, "The 'gen-array' '");
            n = appendText(text, n, sizeof text, def->genArrayPath());
            n = appendText(text, n, sizeof text, CString("' not found."));
            if (node->fullName() != nullptr && !node->fullName()->isEmpty()) {
                n = appendText(text, n, sizeof text, CString(" // "));
                appendText(text, n, sizeof text, *node->fullName());
            }
            CAudioLogQueue::process().post(text);
        }
        const auto& allocs = def->paramAllocs();
        for (auto* a = allocs.first(); a != nullptr; a = allocs.next(a)) {
            const CString& name = a->value->getParamName();
            if (isOwnSlot(name)) {
                continue;
            }
            // The count is taken before the add, so it is the position of the new entry. For slots
            // "index", "freq" and "gain" the first is skipped, "freq" gets 0 and "gain" gets 1.
            positions_.findOrInsert(name)->value = genSources_.count();
            genSources_.add(nullptr);
            // A key outside the changed flags cannot be bound; its entry stays null but still
            // holds its position.
            if (a->key >= 0 && a->key < changedFlagCount()) {
                // Every generator value shares one changed flag.
                const CAudioParamStorage* source = nullptr;
                bindSlot(a->key, genChanged_, source);
                genSources_[genSources_.count() - 1] = source;
            }
        }
        values_.clear();
        // values_ must match genSources_ in length and order, since both are indexed by the
        // positions stored in positions_.
        for (std::int32_t i = 0; i < genSources_.count(); ++i) {
            values_.add(0.0);
        }
    }
    // Also a repeated init discards the old filter state, so the next update designs from scratch.
    dropSections();
    redesign_ = true;
}

void CModFilterIIRModule::update()
{
    if (fullUpdate) {
        // Coefficients and operator states belong to the sample rate they were made for, so a full
        // update keeps neither.
        dropSections();
        redesign_ = true;
    }
    updateFilter();
}

void CModFilterIIRModule::updateFilter()
{
    if (genArray_ == nullptr) {
        return;
    }
    for (const CAudioParamStorage* source : genSources_) {
        if (!hasValue(source)) {
            // This return comes before redesign_ is cleared, so a pending design waits until all
            // the generator's sources have a value.
            return;
        }
    }
    const auto index = static_cast<std::int32_t>(std::lround(readSlot(indexSource_, 0.0)));
    bool changed = false;
    // After a reset of the design the values are taken over without comparison, because values_
    // may still hold those of an earlier design.
    if (redesign_) {
        redesign_ = false;
        currentIndex_ = index;
        currentGen_ = genArray_->getGen(index);
        for (std::int32_t i = 0; i < genSources_.count(); ++i) {
            values_[i] = readSlot(genSources_[i], 0.0);
        }
        changed = true;
    } else {
        if (index != currentIndex_) {
            currentIndex_ = index;
            currentGen_ = genArray_->getGen(index);
            // Another generator must not inherit the states of the previous one: with running_
            // empty, redesign goes through initOp instead of updateOp.
            dropSections();
            changed = true;
        }
        for (std::int32_t i = 0; i < genSources_.count(); ++i) {
            const double v = readSlot(genSources_[i], 0.0);
            // The values themselves are compared, so writing the same number again costs no
            // redesign.
            if (v != values_[i]) {
                values_[i] = v;
                changed = true;
            }
        }
    }
    if (currentGen_ == nullptr) {
        // An index without a generator turns the filter off, and process then passes the input
        // through.
        dropSections();
    } else if (changed) {
        redesign();
    }
}

void CModFilterIIRModule::redesign()
{
    // The sections of the last design are reused by this one: a change of the filter's values
    // takes no memory on the audio thread unless the cascade grows.
    recycleFilterSections(descriptions_);
    // The generator finds a value by name through the position: "freq" at 0 reads values_[0].
    const CAudioFilterGenParams params{&positions_, values_.data(), values_.count()};
    currentGen_->design(descriptions_, params, opContext(), sampleRate());
    if (descriptions_.isEmpty()) {
        // The running sections are left alone here, so a filter that was playing goes on with its
        // last coefficients.
        return;
    }
    reserveSpareSections(descriptions_);
    // The whole cascade is checked before an operator runs, so one unusable section drops them all
    // and no partial filter is heard. The count limit also protects the copy into the running
    // section's coefficient array below.
    for (const CAudioFilterSection* d : descriptions_) {
        const std::int32_t count = d->numerator.count() + d->denominator.count();
        if (d->opSet == nullptr || opContext() == nullptr || count > kMaxCoefficients) {
            dropSections();
            return;
        }
    }
    CZORPAContext& context = *opContext();
    for (std::int32_t j = 0; j < descriptions_.count(); ++j) {
        const CAudioFilterSection& d = *descriptions_[j];
        const std::int32_t count = d.numerator.count() + d.denominator.count();
        // Cached coefficients are used in place. Otherwise they are laid out in a pool buffer,
        // numerator first: 3 numerator and 2 denominator values fill places 0 to 2 and 3 to 4.
        double* coefficients = d.cachedCoefficients;
        if (coefficients == nullptr) {
            coefficients = CAudioBufferPool::acquire(bufferPool(), count * static_cast<std::int32_t>(sizeof(double)));
            std::copy(d.numerator.begin(), d.numerator.end(), coefficients);
            std::copy(d.denominator.begin(), d.denominator.end(), coefficients + d.numerator.count());
        }
        // A section beyond the running ones gets a new state and initOp; an existing one keeps its
        // state and gets updateOp, so a parameter change does not restart the filter.
        if (j >= running_.count()) {
            RunningSection section;
            section.opSet = *d.opSet;
            section.state = CAudioBufferPool::acquire(bufferPool(), d.opSet->stateSize);
            running_.add(section);
            runOpWithConstant(context, section.opSet.initOp, count, section.state, coefficients, sampleRate());
        } else {
            runOpWithConstant(context, d.opSet->updateOp, count, running_[j].state, coefficients, sampleRate());
        }
        RunningSection& section = running_[j];
        // This copy outlives the design and the pool buffer; reset needs it to initialise the
        // section again.
        std::copy(coefficients, coefficients + count, section.coefficients);
        section.coefficientCount = count;
        // Only a buffer acquired above is released; cached coefficients belong to the description.
        if (coefficients != d.cachedCoefficients) {
            CAudioBufferPool::release(coefficients);
        }
    }
    // A shorter cascade than before: the sections beyond it stop.
    releaseRunning(descriptions_.count());
}

void CModFilterIIRModule::reset()
{
    CZORPAContext* context = opContext();
    if (context == nullptr) {
        return;
    }
    // Every running section starts again from silence with the coefficients it was last given,
    // also after a design that produced nothing.
    for (RunningSection& section : running_) {
        const std::int32_t size = section.opSet.stateSize;
        // The state buffer is reused when it is large enough. The null test must come first, since
        // headerOf reads the header of a real buffer.
        if (section.state == nullptr || CAudioBufferPool::headerOf(section.state)->capacity < size) {
            CAudioBufferPool::release(section.state);
            section.state = CAudioBufferPool::acquire(bufferPool(), size);
        }
        double* coefficients =
            CAudioBufferPool::acquire(bufferPool(), section.coefficientCount * static_cast<std::int32_t>(sizeof(double)));
        std::copy(section.coefficients, section.coefficients + section.coefficientCount, coefficients);
        runOpWithConstant(*context, section.opSet.initOp, section.coefficientCount, section.state, coefficients,
                          sampleRate());
        CAudioBufferPool::release(coefficients);
    }
}

void CModFilterIIRModule::process()
{
    double* in = inputBuffer(0);
    // Also taken before the first successful design, while running_ is still empty.
    if (in == nullptr || running_.isEmpty() || opContext() == nullptr) {
        passInput(0, 0);
        return;
    }
    CZORPAContext& context = *opContext();
    const std::int32_t n = blockLength();
    double* previous = in;
    // The output of one section is the input of the next. With two sections, the first buffer is
    // released once the second has read it, and the second stays as the module's output; the input
    // buffer is not released here.
    for (std::int32_t k = 0; k < running_.count(); ++k) {
        // A new buffer is acquired per section, so the operator does not write over the samples it
        // is reading.
        double* out = acquireOutput(0, 0);
        if (out == nullptr) {
            // acquireOutput passed the input on: this block is not filtered.
            if (previous != in) {
                CAudioBufferPool::release(previous);
            }
            return;
        }
        runOp(context, running_[k].opSet.processOp, n, out, running_[k].state, previous);
        if (previous != in) {
            CAudioBufferPool::release(previous);
        }
        previous = out;
    }
}

void CModFilterIIRModule::releaseRunning(std::int32_t first) noexcept
{
    // Running backwards keeps the remaining indices valid while entries are removed: with 5
    // sections and first = 3, entry 4 goes and then entry 3. With first at or above the count
    // nothing happens.
    for (std::int32_t i = running_.count() - 1; i >= first; --i) {
        CAudioBufferPool::release(running_[i].state);
        running_.removeAt(i);
    }
}

void CModFilterIIRModule::dropSections()
{
    // The descriptions are recycled for the next design, while the states are given up, so a later
    // design starts its sections from initOp.
    recycleFilterSections(descriptions_);
    releaseRunning(0);
}

} // namespace kep
