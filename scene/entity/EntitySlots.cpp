#include "scene/entity/EntitySlots.h"

#include "scene/entity/Entity.h"

#include <memory>

namespace {

// An entity's tag: the list's number in the top byte, the place below; 0 no
// list; kSearch: the places are not all known (listed twice, a place beyond
// the low bits, or a list numbered beyond the top byte), and every list is
// searched.
constexpr uint32_t kPlaceBits = 24;
constexpr uint32_t kPlaceMask = (1u << kPlaceBits) - 1;
constexpr uint32_t kSearch = 0xFFFFFFFFu;
constexpr uint32_t kMaxTagged = 254;

}  // namespace

namespace zentityslots {
// The lists with entries on one thread, by number (0 unused, null free).
// A list holds the registry it enrolled in, so that dropping it on another
// thread (a persister destroyed on the main thread after a read on a worker
// that has ended) frees its own number there and never another list's, and
// that registry stays while a list still names it. Entities that go away
// after the thread's own objects (statics) find it gone and keep no numbers.
struct ZRegistry {
    std::vector<CZEntitySlots*> lists;
};
}  // namespace zentityslots

namespace {
using zentityslots::ZRegistry;
thread_local bool t_listsGone = false;
struct ZThreadRegistry {
    std::shared_ptr<ZRegistry> registry = std::make_shared<ZRegistry>();
    ~ZThreadRegistry() { t_listsGone = true; }
};
thread_local ZThreadRegistry t_registry;

ZRegistry* ThisThread() {
    return t_listsGone ? nullptr : t_registry.registry.get();
}

}  // namespace

void CZEntitySlots::Enrol() {
    if (t_listsGone) return;
    m_registry = t_registry.registry;
    std::vector<CZEntitySlots*>& lists = m_registry->lists;
    if (lists.empty()) lists.push_back(nullptr);
    for (size_t n = 1; n < lists.size(); ++n) {
        if (lists[n]) continue;
        lists[n] = this;
        m_number = static_cast<uint32_t>(n);
        return;
    }
    lists.push_back(this);
    m_number = static_cast<uint32_t>(lists.size() - 1);
}

bool CZEntitySlots::Holds(const CZEntity* entity, uint32_t tag) const {
    const size_t place = tag & kPlaceMask;
    return place < m_entities.size() && m_entities[place] == entity;
}

void CZEntitySlots::Add(CZEntity* entity) {
    if (m_number == 0) Enrol();
    const size_t place = m_entities.size();
    m_entities.push_back(entity);
    if (!entity || m_number == 0) return;
    uint32_t tag = m_number <= kMaxTagged && place <= kPlaceMask
                       ? (m_number << kPlaceBits) | static_cast<uint32_t>(place)
                       : kSearch;
    const uint32_t old = entity->m_slotTag;
    if (old == kSearch) {
        tag = kSearch;
    } else if (old != 0) {
        // Still listed elsewhere: both places must be found when it goes.
        const uint32_t number = old >> kPlaceBits;
        // The entity's other list is found where this list's numbers are.
        const std::vector<CZEntitySlots*>& lists = m_registry->lists;
        const CZEntitySlots* other = number < lists.size() ? lists[number] : nullptr;
        if (other && other->Holds(entity, old)) tag = kSearch;
    }
    entity->m_slotTag = tag;
}

void CZEntitySlots::Reserve(int32_t more) {
    if (more > 0) m_entities.reserve(m_entities.size() + static_cast<size_t>(more));
}

void CZEntitySlots::Clear() {
    if (m_number != 0 && m_registry) {
        std::vector<CZEntitySlots*>& lists = m_registry->lists;
        if (m_number < lists.size() && lists[m_number] == this) lists[m_number] = nullptr;
        while (lists.size() > 1 && !lists.back()) lists.pop_back();
    }
    m_registry.reset();
    m_number = 0;
    std::vector<CZEntity*>().swap(m_entities);
}

void CZEntitySlots::ForgetEvery(const CZEntity* entity) {
    for (CZEntity*& e : m_entities)
        if (e == entity) e = nullptr;
}

void CZEntitySlots::Forget(CZEntity* entity) {
    const uint32_t tag = entity->m_slotTag;
    entity->m_slotTag = 0;
    const ZRegistry* registry = ThisThread();
    if (!registry) return;
    const std::vector<CZEntitySlots*>& lists = registry->lists;
    if (tag != kSearch) {
        const uint32_t number = tag >> kPlaceBits;
        CZEntitySlots* list = number < lists.size() ? lists[number] : nullptr;
        if (list && list->Holds(entity, tag)) list->m_entities[tag & kPlaceMask] = nullptr;
        return;
    }
    for (CZEntitySlots* list : lists)
        if (list) list->ForgetEvery(entity);
}
