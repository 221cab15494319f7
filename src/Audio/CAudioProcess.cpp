/*
 * Turns a process definition into a running graph of child processes. init records the children
 * and subscribes the watches; after that, changes only mark the sequence dirty, and update answers
 * with one rebuild. A rebuild plans the wanted links as counted use records, compares them with
 * the counts of the previous rebuild, connects or disconnects the difference, and then sorts the
 * children into runList_, which process walks. A null child pointer stands for the container
 * itself: its input where a source is expected, its output where a destination is expected.
 * prepareParked drives the same rebuild twice to reach children that are currently bypassed.
 */
#include "Audio/CAudioProcess.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"

#include <cstdio>

namespace kep {

namespace {

constexpr const char* kCAudioProcessSourcePath = "Audio/CAudioProcess";

// The low bytes of text in out (cut to size - 1), for records of the audio-thread log queue.
void narrow(const CString& text, char* out, std::size_t size) noexcept
{
    // The size must be at least 1, because the terminator is written even when no character fits.
    // Characters above 0xFF lose their high byte: 0x0141 comes out as 0x41.
    std::size_t n = 0;
    for (int i = 0; i < text.length() && n + 1 < size; ++i) {
        out[n++] = static_cast<char>(text.charAt(i) & 0xFF);
    }
    out[n] = '\0';
}

// "<text> // <name>", or text alone for an empty name, into the log queue.
void postNamed(const char* text, const CString& name) noexcept
{
    // Both buffers have a fixed size on the stack, so building the record allocates nothing. The
    // name takes at most 1023 characters and the separator 4, which leaves 252 for text before
    // snprintf cuts the end of the name.
    char buffer[1280];
    if (name.isEmpty()) {
        CAudioLogQueue::process().post(text);
        return;
    }
    char narrowName[1024];
    narrow(name, narrowName, sizeof(narrowName));
    std::snprintf(buffer, sizeof(buffer), "%s // %s", text, narrowName);
    CAudioLogQueue::process().post(buffer);
}

bool isJunctionTag(const CString& tag) noexcept
{
    return tag.equals("audio:modNode");
}

} // namespace

CAudioProcess::CAudioProcess()
{
    setLeaf(false);
}

CAudioProcess::~CAudioProcess()
{
    // The run list and the maps hold plain pointers into records that children_ and the watch
    // arrays own, so they are emptied before the child records are deleted.
    runList_.clear();
    bypassMap_.clear();
    childMap_.clear();
    children_.clear(); // the records delete their process objects
    // Records that removeDisabled took out of children_ belong to this chain alone, so they are
    // deleted here one by one. The next pointer is read before its record goes.
    while (removed_ != nullptr) {
        CAudioProcessChild* next = removed_->nextRemoved;
        CObjArray<CAudioProcessChild>::deleteItem(removed_);
        removed_ = next;
    }
}

// ---- building ----

CError* CAudioProcess::init()
{
    // This check is what permits the unchecked static_cast to CAudioProcessDef in makeChildren and
    // planLinks.
    const auto* def = dynamic_cast<const CAudioProcessDef*>(definition());
    const CString& name = fullName() != nullptr ? *fullName() : emptyString;
    if (def == nullptr) {
        return makeError(nullptr, kCAudioProcessSourcePath, __LINE__, name,
                         "@kepstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class "
                         "supplied.");
    }
    for (const CAudioProcessDefBase* child : def->childDefinitions()) {
        if (child->isPrototype()) {
            continue;
        }
        // The first child that fails ends init with its error wrapped in one that carries this
        // container's name. Children recorded before it stay recorded, and no watch has been
        // subscribed yet.
        if (CError* err = addProcess(child, child->shortName())) {
            return makeError(err, kCAudioProcessSourcePath, __LINE__, name);
        }
    }
    for (const CAudioProcessLinkStateDef* state : def->linkStateDefinitions()) {
        addLinkStateWatch(state);
    }
    for (const CAudioProcessBypassStateDef* state : def->bypassStateDefinitions()) {
        addBypassWatch(state);
    }
    return nullptr;
}

CError* CAudioProcess::addProcess(const CAudioProcessDefBase* definition, const CString& name)
{
    if (auto* node = childMap_.find(name); node != nullptr && node->value->removed) {
        childMap_.eraseNode(node); // the name of a removed child is free again
    }
    // A child that removeProcess has only disabled still holds its name until the next rebuild
    // takes it out, so adding the same name before that fails as a duplicate.
    if (childMap_.find(name) != nullptr) {
        return makeError(nullptr, kCAudioProcessSourcePath, __LINE__, fullName() != nullptr ? *fullName() : emptyString,
                         "@kepstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.", name);
    }
    CAudioProcessChild* child = children_.addNew();
    child->path = fullName() != nullptr ? *fullName() : CString();
    child->path.appendText(".");
    child->path.append(name);
    child->junction = isJunctionTag(definition->getTag());
    child->definition = definition;
    // The child's path is the container's full name, a dot and the child's name: "main" and "eq"
    // give "main.eq". It is handed to createInstance and also names the child in log records.
    childMap_.findOrInsert(name)->value = child;
    markDirty();
    return nullptr;
}

void CAudioProcess::removeProcess(const CString& name)
{
    const auto* node = childMap_.find(name);
    // The enabled test makes a second call for the same child harmless: pendingRemovals_ is raised
    // once per child. It also passes over the stale map entry of a child already taken out, whose
    // record stays disabled.
    if (node == nullptr || !node->value->enabled) {
        return;
    }
    node->value->enabled = false;
    ++pendingRemovals_;
    markDirty();
}

void CAudioProcess::addLinkStateWatch(const CAudioProcessLinkStateDef* definition)
{
    CAudioProcessLinkStateWatch* watch = linkStateWatches_.addNew();
    watch->group = groupIndex();
    watch->definition = definition;
    subscribeParam(definition->param(), watch->source, watch->mask, false, false);
    markDirty();
}

void CAudioProcess::addBypassWatch(const CAudioProcessBypassStateDef* definition)
{
    CAudioProcessBypassWatch* watch = bypassWatches_.addNew();
    watch->group = groupIndex();
    watch->definition = definition;
    watch->value = definition->value();
    watch->range = definition->range();
    watch->andValue = definition->andValue();
    watch->andRange = definition->andRange();
    watch->inverted = definition->isInverted();
    const CString& path = fullName() != nullptr ? *fullName() : emptyString;
    // The parameter name is resolved against this container's path first, unlike the link-state
    // parameter, which is subscribed as the definition gives it.
    subscribeParam(CAudioProcessDefBase::resolveName(definition->param(), path), watch->param, watch->paramMask, false,
                   false);
    if (!definition->andParam().isEmpty()) {
        watch->hasAndParam = true;
        subscribeParam(CAudioProcessDefBase::resolveName(definition->andParam(), path), watch->andParam,
                       watch->andParamMask, false, false);
    }
    // Planning looks bypass states up by id through this map, while bypassWatches_ keeps every
    // watch. A watch displaced by a later one with the same id can still trigger a rebuild but no
    // longer decides a bypass.
    bypassMap_.findOrInsert(definition->id())->value = watch;
    markDirty();
}

void CAudioProcess::markDirty() noexcept
{
    // The flag here tells update that the sequence is out of date, while the node's own flag gets
    // update called in the first place. Both are needed.
    sequenceDirty_ = true;
    *updateNeededFlag() = 1; // the next block runs the update
}

CAudioProcessChild* CAudioProcess::findChild(const CString& name) const
{
    const auto* node = childMap_.find(name);
    return node != nullptr && !node->value->removed ? node->value : nullptr;
}

// ---- the block ----

void CAudioProcess::reset()
{
    CAudioProcessBase::reset();
    // Parked children are left out: activate restarts them when they come back.
    for (CAudioProcessBase* child : runList_) {
        child->reset();
    }
}

void CAudioProcess::update()
{
    // The loop has no early exit, so each watch is polled even once a rebuild is certain.
    // planLinks later compares the value of every watch with the link states of the definition.
    for (CAudioProcessLinkStateWatch* watch : linkStateWatches_) {
        if (watch->poll()) {
            sequenceDirty_ = true;
        }
    }
    for (const CAudioProcessBypassWatch* watch : bypassWatches_) {
        // A set mask forces a rebuild without testing whether the bypass state really flipped;
        // isActive is asked during planning. If the result is the same, the use counts match and
        // no link is touched.
        if (watch->paramMask != 0 || watch->andParamMask != 0) {
            sequenceDirty_ = true;
        }
    }
    if (sequenceDirty_) {
        sequenceDirty_ = false;
        updateSequence();
    }
    // New input channels or a new rate reach the parked children only when they come back: they
    // are prepared for them again after this block (the frame changes formats before processing).
    if (formatsChanged() && childrenMade_) {
        parkedPending_ = true;
    }
}

void CAudioProcess::process()
{
    // The container's own input is taken in before any child runs, since children can be fed
    // straight from it.
    collectInputs();
    releaseInputs();
    for (CAudioProcessBase* child : runList_) {
        child->process();
    }
    // This comes after the children have run because the two rebuilds inside it replace runList_,
    // which the loop above is walking.
    if (parkedPending_) {
        prepareParked();
    }
}

void CAudioProcess::restart()
{
    CAudioProcessBase::restart();
    // Parking disconnected the children from each other too: the next block plans and connects
    // them all again, and each child that comes back restarts.
    for (CAudioProcessChild* child : children_) {
        // Emptying the uses also discards their previous counts, so the next rebuild sees each
        // planned link as new and connects it. Keeping them would make applyLinks take the links
        // for existing ones and skip them.
        child->inputUses.clear();
        child->activeCount = 0;
        child->parked = child->process != nullptr;
    }
    outputUses_.clear();
    outputActive_ = 0;
    runList_.clear();
    markDirty();
}

void CAudioProcess::prepare()
{
    CAudioProcessBase::prepare();
    for (CAudioProcessBase* child : runList_) {
        child->prepare();
    }
    if (parkedPending_) {
        prepareParked();
    }
}

void CAudioProcess::makeChildren()
{
    childrenMade_ = true;
    const auto* def = static_cast<const CAudioProcessDef*>(definition());
    std::int32_t links = 0;
    // Counts the link definitions of all link states, not just those in force, so the reserve also
    // covers a later change of state.
    for (const auto& node : def->linkDefinitions()) {
        links += node.value.count();
    }
    // Every rule of a rebuild adds at most one use per chain place and per link definition; only
    // junctions fed from many places can forward more.
    const std::int32_t n = children_.count();
    // With 3 children and 4 link definitions this reserves 3 + 4 + 1 = 8 uses for the output and
    // for each child.
    const std::int32_t uses = n + links + 1;
    outputUses_.growTo(uses);
    runList_.growTo(n);
    walk_.growTo(n + 1);
    chain_.growTo(n);
    for (CAudioProcessChild* child : children_) {
        child->inputUses.growTo(uses);
        if (child->junction || !child->enabled || child->made) {
            continue;
        }
        makeChild(child);
        // A new process object may have no link yet, so one successful creation is enough to ask
        // for the preparation pass.
        parkedPending_ = parkedPending_ || child->process != nullptr;
    }
}

void CAudioProcess::makeChild(CAudioProcessChild* child)
{
    // Set before the attempt, so a child whose creation fails is not tried again in later
    // rebuilds; its process pointer then stays as createInstance left it.
    child->made = true;
    postErrors(child->definition->createInstance(child->process, &child->path, graphContext(), groupIndex(),
                                                 elementIndex(), bufferPool(), false, false));
}

void CAudioProcess::prepareParked()
{
    parkedPending_ = false;
    bool any = false;
    for (CAudioProcessChild* child : children_) {
        // The children to prepare are marked before the trial rebuild, because that rebuild raises
        // their activeCount and they could no longer be told from those already running.
        child->preparing = child->enabled && !child->junction && child->process != nullptr && child->activeCount == 0;
        any = any || child->preparing;
    }
    if (!any) {
        return;
    }
    // With no bypass state holding, every child that any bypass combination connects is
    // connected; the planning errors of this rebuild were the real one's too.
    ignoreBypass_ = true;
    quiet_ = true;
    // Take a chain A, B, C with B bypassed. The links are input to A, A to C and C to output. This
    // rebuild drops A to C and adds A to B and B to C, so B enters the run list and is prepared
    // below; the second rebuild restores A to C and parks B again.
    updateSequence();
    // Walking the run list rather than children_ prepares each child after the sources that feed
    // it. Children that were active before are skipped through their unset preparing mark.
    for (CAudioProcessBase* process : runList_) {
        for (const CAudioProcessChild* child : children_) {
            if (child->process == process && child->preparing) {
                process->prepare();
            }
        }
    }
    ignoreBypass_ = false;
    updateSequence();
    quiet_ = false;
    for (CAudioProcessChild* child : children_) {
        child->preparing = false;
    }
}

void CAudioProcess::disconnectAll()
{
    for (CAudioProcessChild* child : children_) {
        // Children with no active link were already disconnected when release parked them.
        if (child->activeCount > 0 && child->process != nullptr) {
            child->process->disconnectAll();
        }
    }
    CAudioProcessBase::disconnectAll();
}

// ---- rebuilding ----

void CAudioProcess::updateSequence()
{
    if (!childrenMade_) {
        makeChildren();
    }
    // The counts move back one step instead of being cleared. Afterwards, a previous count above 0
    // with a current 0 means a link to drop, 0 with a current above 0 a link to make, and both
    // above 0 a link to leave alone.
    for (CAudioProcessChild* child : children_) {
        for (CAudioProcessLinkUse& use : child->inputUses) {
            use.previousUseCount = use.useCount;
            use.useCount = 0;
        }
    }
    for (CAudioProcessLinkUse& use : outputUses_) {
        use.previousUseCount = use.useCount;
        use.useCount = 0;
    }
    planLinks();
    // Runs after planning, when junction inputs have already been passed on, and before
    // applyLinks, so a link into an unreachable child is never connected.
    dropUnreachable();
    for (const auto& node : childMap_) {
        if (node.value->removed) {
            continue;
        }
        if (!node.value->junction) {
            applyLinks(node.value);
        } else {
            // A junction's uses only feed the forwarding of this rebuild.
            CArray<CAudioProcessLinkUse>& uses = node.value->inputUses;
            std::int32_t kept = 0;
            for (const CAudioProcessLinkUse& use : uses) {
                if (use.useCount > 0) {
                    uses[kept++] = use;
                }
            }
            uses.setCount(kept);
        }
    }
    applyLinks(nullptr);
    // Waits until applyLinks has run: a disabled child gets no planned uses, so by now its links
    // are disconnected and no remaining use names it as a source.
    if (pendingRemovals_ > 0) {
        removeDisabled();
    }
    buildRunOrder();
}

bool CAudioProcess::bypassHolds(std::int32_t id) const noexcept
{
    if (ignoreBypass_) {
        return false;
    }
    const auto* node = bypassMap_.find(id);
    // An id that no bypass definition registered counts as not holding, so a child or link that
    // refers to it stays in the graph.
    return node != nullptr && node->value->isActive(elementIndex());
}

bool CAudioProcess::isBypassed(const CAudioProcessChild& child) const noexcept
{
    return bypassHolds(child.definition->bypassStateId());
}

CArray<CAudioProcessLinkUse>& CAudioProcess::usesOf(CAudioProcessChild* child) noexcept
{
    return child != nullptr ? child->inputUses : outputUses_;
}

void CAudioProcess::addUse(CAudioProcessChild* destination, CAudioProcessChild* source, std::int32_t a,
                           std::int32_t b)
{
    CArray<CAudioProcessLinkUse>& uses = usesOf(destination);
    // The same link planned twice is one record with useCount 2, and applyLinks still makes a
    // single connection, since it only tests for more than 0. A record left from the previous
    // rebuild is revived here with its previous count intact, which is how an unchanged link is
    // recognised.
    for (CAudioProcessLinkUse& use : uses) {
        if (use.sameLink(source, a, b)) {
            ++use.useCount;
            return;
        }
    }
    uses.add(CAudioProcessLinkUse{source, a, b, 1, 0});
}

void CAudioProcess::planLinks()
{
    const auto* def = static_cast<const CAudioProcessDef*>(definition());
    if (def->isAutoLinks()) {
        planAutoChain();
    }
    for (const auto& node : def->linkDefinitions()) {
        // Links under key -1 apply in every state; those under another key apply while at least
        // one watch has that value. Several groups can be in force together.
        bool active = node.key == -1;
        for (const CAudioProcessLinkStateWatch* watch : linkStateWatches_) {
            active = active || watch->value == node.key;
        }
        if (!active) {
            continue;
        }
        // Links into junctions are planned first, whatever their order in the group, because the
        // second pass copies a junction's inputs at the moment it meets a link that leaves the
        // junction.
        for (const CAudioProcessLinkDef* link : node.value) {
            planLinkDefinition(*link, true);
        }
        for (const CAudioProcessLinkDef* link : node.value) {
            planLinkDefinition(*link, false);
        }
    }
}

void CAudioProcess::planAutoChain()
{
    CArray<CAudioProcessChild*>& chain = chain_;
    chain.clear();
    for (CAudioProcessChild* child : children_) {
        // A child left out here closes the gap between its neighbours: A, B, C with B bypassed is
        // planned as input to A, A to C, C to output.
        if (child->enabled && !child->definition->isOutOfOrder() && !isBypassed(*child)) {
            chain.add(child);
        }
    }
    // With no child left the chain plans nothing, so the input is not linked through to the
    // output.
    if (chain.isEmpty()) {
        return;
    }
    // Junctions first, so that the children after them find their sources to forward.
    for (std::int32_t i = 0; i < chain.count(); ++i) {
        if (chain[i]->junction) {
            addUse(chain[i], i == 0 ? nullptr : chain[i - 1], 0, 0);
        }
    }
    for (std::int32_t i = 0; i < chain.count(); ++i) {
        CAudioProcessChild* child = chain[i];
        if (child->junction) {
            continue;
        }
        if (i == 0) {
            addUse(child, nullptr, 0, 0);
        } else if (chain[i - 1]->junction) {
            // For A, junction J, B the first pass gave J the source A, and B now receives A
            // directly. No planned use of a real child names a junction as its source, so
            // applyLinks never has to connect one.
            forwardNodeInputs(chain[i - 1], child, 0, 0);
        } else {
            addUse(child, chain[i - 1], 0, 0);
        }
    }
    CAudioProcessChild* tail = chain[chain.count() - 1];
    if (tail->junction) {
        forwardNodeInputs(tail, nullptr, 0, 0);
    } else {
        addUse(nullptr, tail, 0, 0);
    }
}

CAudioProcessChild* CAudioProcess::findEnabled(const CString& name) const
{
    CAudioProcessChild* child = findChild(name);
    return child != nullptr && child->enabled && !isBypassed(*child) ? child : nullptr;
}

void CAudioProcess::planLinkDefinition(const CAudioProcessLinkDef& link, bool junctionPass)
{
    // A single bypass state that holds is enough to drop the link.
    for (std::int32_t id : link.bypassStateIds()) {
        if (bypassHolds(id)) {
            return;
        }
    }
    CAudioProcessChild* source = nullptr;
    if (!CAudioProcessLinkDef::isOutside(link.sourceName())) {
        source = findEnabled(link.sourceName());
        // A named end that is unknown, removed, disabled or bypassed drops the link silently. This
        // has to return, because a null source would otherwise be read as the container's input.
        if (source == nullptr) {
            return;
        }
    }
    CAudioProcessChild* destination = nullptr;
    if (!CAudioProcessLinkDef::isOutside(link.destinationName())) {
        destination = findEnabled(link.destinationName());
        if (destination == nullptr) {
            return;
        }
    }
    if (source == nullptr && destination == nullptr) {
        return; // the input straight to the output
    }
    const bool toJunction = destination != nullptr && destination->junction;
    if (junctionPass) {
        if (toJunction) {
            addUse(destination, source, link.sourcePort(), link.destinationPort());
        }
        return;
    }
    if (toJunction) {
        return;
    }
    if (source != nullptr && source->junction) {
        // Only the destination port of this link survives. The junction's sources are joined from
        // their port 0, so A port 2 into J and J into B port 1 become A port 0 into B port 1.
        forwardNodeInputs(source, destination, link.destinationPort(), 0);
    } else {
        addUse(destination, source, link.sourcePort(), link.destinationPort());
    }
}

void CAudioProcess::forwardNodeInputs(CAudioProcessChild* junction, CAudioProcessChild* destination,
                                      std::int32_t port, std::int32_t depth)
{
    // Junctions that feed each other in a ring would forward without end.
    if (depth > children_.count()) {
        logChildError("process junction cycle", junction);
        return;
    }
    for (std::int32_t i = 0; i < junction->inputUses.count(); ++i) {
        const CAudioProcessLinkUse use = junction->inputUses[i];
        // A zero count marks an input left from the previous rebuild that was not planned again,
        // so it must not be passed on.
        if (use.useCount == 0) {
            continue;
        }
        if (use.source != nullptr && use.source->junction) {
            forwardNodeInputs(use.source, destination, port, depth + 1);
        } else if (use.source != nullptr) {
            addUse(destination, use.source, 0, port);
        } else if (destination != nullptr) {
            addUse(destination, nullptr, 0, port);
        }
    }
}

void CAudioProcess::dropUnreachable()
{
    for (CAudioProcessChild* start : children_) {
        if (!start->enabled || start->inputUses.isEmpty()) {
            continue;
        }
        walk_.clear();
        bool reachable = false;
        bool cycle = false;
        // Follows the first planned port-0 input of each child back towards the container's input.
        // Other ports, and further sources on port 0, do not count: a child fed only through port
        // 1 is unreachable.
        for (CAudioProcessChild* at = start; at != nullptr;) {
            for (const CAudioProcessChild* seen : walk_) {
                cycle = cycle || seen == at;
            }
            if (cycle) {
                break;
            }
            walk_.add(at);
            const CAudioProcessLinkUse* first = nullptr;
            for (const CAudioProcessLinkUse& use : at->inputUses) {
                if (use.destinationPort == 0 && use.useCount > 0) {
                    first = &use;
                    break;
                }
            }
            if (first == nullptr) {
                break;
            }
            if (first->source == nullptr) {
                reachable = true;
                break;
            }
            at = first->source;
        }
        if (cycle) {
            logChildError("process port-0 cycle", start);
        }
        if (!reachable) {
            // Clearing the counts lets applyLinks treat the links as gone. It also ends the walk
            // of any later child that leads through this one, so that child becomes unreachable as
            // well.
            for (CAudioProcessLinkUse& use : start->inputUses) {
                use.useCount = 0;
            }
        }
    }
}

bool CAudioProcess::isActive(const CAudioProcessChild* child) const noexcept
{
    return child != nullptr ? child->activeCount > 0 : outputActive_ > 0;
}

void CAudioProcess::activate(CAudioProcessChild* child)
{
    if (child == nullptr) {
        ++outputActive_;
        return;
    }
    // activeCount covers links in both directions: a child with one input and one output link
    // stands at 2. Only the step from 0 to 1 brings it into the graph.
    if (child->activeCount++ > 0) {
        return;
    }
    if (!child->made) { // a child recorded after the first build
        makeChild(child);
        return;
    }
    if (child->parked && child->process != nullptr) {
        child->parked = false;
        child->process->restart();
    }
}

void CAudioProcess::release(CAudioProcessChild* child)
{
    if (child == nullptr) {
        --outputActive_;
        return;
    }
    if (--child->activeCount > 0) {
        return;
    }
    if (child->process != nullptr) {
        // Parked: kept for the child's return, which then takes no memory.
        child->process->disconnectAll();
        child->parked = true;
    }
}

void CAudioProcess::applyLinks(CAudioProcessChild* child)
{
    // Each link is counted at both of its ends, so every drop is paired with a release of source
    // and destination, and every new link with an activation of both.
    CArray<CAudioProcessLinkUse>& uses = usesOf(child);
    CAudioProcessBase* destination = child != nullptr ? child->process : nullptr;
    std::int32_t kept = 0;
    // Links that go are handled before links that appear, and the surviving records are moved to
    // the front in the same pass, so the second loop sees only planned links.
    for (std::int32_t i = 0; i < uses.count(); ++i) {
        const CAudioProcessLinkUse use = uses[i];
        if (use.useCount > 0) {
            uses[kept++] = use;
            continue;
        }
        // Both counts at 0 means the use was planned and then dropped within this rebuild, so
        // there is nothing to disconnect or release.
        if (use.previousUseCount == 0) {
            continue;
        }
        // A child without a process object was never connected.
        CAudioProcessBase* source = use.source != nullptr ? use.source->process : nullptr;
        if (use.source != nullptr && child != nullptr) {
            if (source != nullptr && destination != nullptr) {
                source->disconnectOutputs(destination, use.destinationPort, use.sourcePort);
            }
        } else if (use.source != nullptr) {
            if (source != nullptr) {
                removeOutputChild(source);
            }
        } else if (destination != nullptr) {
            removePassThrough(use.sourcePort, destination, use.destinationPort);
        }
        if (use.source != nullptr) {
            release(use.source);
        }
        release(child);
        destination = child != nullptr ? child->process : nullptr;
    }
    uses.setCount(kept);
    for (std::int32_t i = 0; i < kept; ++i) {
        const CAudioProcessLinkUse use = uses[i];
        if (use.previousUseCount >= 1) {
            continue;
        }
        activate(child);
        // Read again because activate may just have made the process object of a child recorded
        // after the first build.
        destination = child != nullptr ? child->process : nullptr;
        if (use.source != nullptr) {
            activate(use.source);
            CAudioProcessBase* source = use.source->process;
            // The activations above stay in force although nothing is connected, so the later
            // release of this link finds matching counts.
            if (source == nullptr || (child != nullptr && destination == nullptr)) {
                continue;
            }
            if (child != nullptr) {
                source->connectOutputs(destination, use.destinationPort, use.sourcePort);
            } else {
                addOutputChild(source);
            }
        } else if (destination != nullptr) {
            connectPassThrough(use.sourcePort, destination, use.destinationPort);
        }
    }
}

void CAudioProcess::removeDisabled()
{
    // Runs from the end so that taking a record out does not shift those still to be visited.
    for (std::int32_t i = children_.count() - 1; i >= 0; --i) {
        CAudioProcessChild* child = children_[i];
        if (child->enabled) {
            continue;
        }
        // The record (and its parked process) goes with the container; its map entry stays,
        // ignored, until the name is recorded again.
        children_.takeAt(i);
        // From here findChild treats the name as absent and addProcess may reuse it. The record
        // stays allocated, so the pointer in childMap_ remains valid until then.
        child->removed = true;
        child->nextRemoved = removed_;
        removed_ = child;
    }
    pendingRemovals_ = 0;
}

void CAudioProcess::buildRunOrder()
{
    runList_.clear();
    outputDone_ = false;
    // Counts what still has to be settled: each active child that has a process object, plus one
    // for the output when it has links.
    std::int32_t waiting = outputActive_ > 0 ? 1 : 0;
    for (CAudioProcessChild* child : children_) {
        // A child without a process object does not run; those it feeds run without it.
        child->done = child->activeCount == 0 || child->process == nullptr;
        waiting += child->done ? 0 : 1;
    }
    auto ready = [](const CArray<CAudioProcessLinkUse>& uses) {
        for (const CAudioProcessLinkUse& use : uses) {
            if (use.source != nullptr && !use.source->done) {
                return false;
            }
        }
        return true;
    };
    // Repeats passes until all is settled or a pass changes nothing. With A feeding B, B feeding
    // the output and B defined first, the count starts at 3: pass one settles A, pass two B, pass
    // three the output. Children in a ring, and those they feed, never become ready and stay out
    // of the run list.
    for (bool progress = true; progress && waiting > 0;) {
        progress = false;
        if (outputActive_ > 0 && !outputDone_ && ready(outputUses_)) {
            outputDone_ = true;
            progress = true;
            --waiting;
        }
        for (CAudioProcessChild* child : children_) {
            if (child->done || !ready(child->inputUses)) {
                continue;
            }
            // Set even if the child turns out to have no incoming link and is left out of the run
            // list, so the children it feeds are not held up.
            child->done = true;
            progress = true;
            --waiting;
            bool fed = false; // a node runs only with an incoming link
            for (std::int32_t p = 0; p < child->process->portCount() && !fed; ++p) {
                fed = !child->process->portAt(p)->links.isEmpty();
            }
            if (fed) {
                runList_.add(child->process);
            }
        }
    }
    if (waiting > 0 && !quiet_) {
        postNamed("process seq err", fullName() != nullptr ? *fullName() : emptyString);
    }
}

void CAudioProcess::logChildError(const char* text, const CAudioProcessChild* child) const noexcept
{
    // During prepareParked the same planning errors would come up again for each trial rebuild, so
    // quiet_ holds them back.
    if (!quiet_) {
        postNamed(text, child->path);
    }
}

} // namespace kep
