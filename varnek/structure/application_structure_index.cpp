// ApplicationStructure: the index beside its three collections that finds a
// wrapper by its kernel object.  The collections keep the order every list
// answers in; the index keeps, per kernel object, the wrappers over it (for
// a kernel reference the relation and its inverse object, in collection
// order).  It holds no references of its own.
//
// The tables find a kernel object by open addressing in one block, so that
// a lookup reads about one cache line: the walks over a large element's
// relations look up thousands of objects in a row.
#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "internal/application_element.h"
#include "objects/fetch_ahead.h"
#include "objects/pointer_set.h"
#include "internal/relation.h"
#include "internal/structure.h"

namespace {

template <typename Object>
struct ObjectSlot {
    const void *key;
    Object *object;
};

// The relation objects over one kernel reference in collection order: the
// first two in the slot (a relation and its inverse object), any further
// ones in a list of their own.
struct RelationSlot {
    const void *key;
    ApplicationRelation *first;
    ApplicationRelation *second;
    std::vector<ApplicationRelation *> *more;  // owned, none while two are enough

    size_t size() const noexcept { return (first ? 1 : 0) + (second ? 1 : 0) + (more ? more->size() : 0); }

    // Appends the relation; false when memory runs out (nothing changed).
    bool push(ApplicationRelation *relation) noexcept
    {
        if (!first) {
            first = relation;
            return true;
        }
        if (!second) {
            second = relation;
            return true;
        }
        try {
            if (!more)
                more = new std::vector<ApplicationRelation *>();
            more->push_back(relation);
            return true;
        } catch (...) {
            if (more && more->empty()) {
                delete more;
                more = nullptr;
            }
            return false;
        }
    }

    // Takes every entry of the relation out, the others keeping their
    // order; true when none is left.
    bool remove(ApplicationRelation *relation) noexcept
    {
        ApplicationRelation *kept[2] = {};
        size_t count = 0;
        for (ApplicationRelation *entry : {first, second}) {
            if (entry && entry != relation)
                kept[count++] = entry;
        }
        if (more)
            std::erase(*more, relation);
        // Refill the two places from the list, in order.
        while (count < 2 && more && !more->empty()) {
            kept[count++] = more->front();
            more->erase(more->begin());
        }
        first = kept[0];
        second = kept[1];
        if (more && more->empty()) {
            delete more;
            more = nullptr;
        }
        return !first;
    }

    template <typename Visit>
    void for_each(Visit visit) const
    {
        if (first)
            visit(first);
        if (second)
            visit(second);
        if (more) {
            for (ApplicationRelation *relation : *more)
                visit(relation);
        }
    }

    // As for_each, but an object entered twice is visited at its first
    // place only.
    template <typename Visit>
    void for_each_once(Visit visit) const
    {
        if (first)
            visit(first);
        if (second && second != first)
            visit(second);
        if (more) {
            for (auto at = more->begin(); at != more->end(); ++at) {
                if (*at != first && *at != second && std::find(more->begin(), at, *at) == at)
                    visit(*at);
            }
        }
    }
};

}  // namespace

class varnek::StructureIndex {
public:
    ~StructureIndex()
    {
        relations.for_each([](const RelationSlot &slot) { delete slot.more; });
    }

    std::shared_mutex lock;
    ivrel::PointerTable<ObjectSlot<ApplicationElement>> elements;
    ivrel::PointerTable<RelationSlot> relations;
    ivrel::PointerTable<ObjectSlot<EnumerationDefinition>> enumerations;
};

namespace varnek {

StructureIndex *make_structure_index() noexcept
{
    StructureIndex *index = new (std::nothrow) StructureIndex();
    if (!index)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return index;
}

void drop_structure_index(StructureIndex *index) noexcept { delete index; }

namespace {

template <typename Object>
bool enter(ApplicationStructure *structure, ivrel::PointerTable<ObjectSlot<Object>> StructureIndex::*table,
           const void *key, Object *object) noexcept
{
    StructureIndex *index = structure->index;
    if (!index || !key)
        return false;
    std::unique_lock guard(index->lock);
    ObjectSlot<Object> *slot = (index->*table).find_or_add(key);
    if (!slot) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    slot->object = object;
    return true;
}

template <typename Object>
void leave(ApplicationStructure *structure, ivrel::PointerTable<ObjectSlot<Object>> StructureIndex::*table,
           const void *key, Object *object) noexcept
{
    StructureIndex *index = structure->index;
    if (!index || !key)
        return;
    std::unique_lock guard(index->lock);
    ObjectSlot<Object> *slot = (index->*table).find(key);
    if (slot && slot->object == object)
        (index->*table).erase(slot);
}

}  // namespace

bool index_add_element(ApplicationStructure *structure, ApplicationElement *element) noexcept
{
    return enter(structure, &StructureIndex::elements, element->element, element);
}

bool index_add_enumeration(ApplicationStructure *structure, EnumerationDefinition *enumeration) noexcept
{
    return enter(structure, &StructureIndex::enumerations, enumeration->enumeration, enumeration);
}

bool index_add_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept
{
    StructureIndex *index = structure->index;
    if (!index || !relation->reference)
        return false;
    std::unique_lock guard(index->lock);
    RelationSlot *slot = index->relations.find_or_add(relation->reference);
    if (!slot || !slot->push(relation)) {
        // A slot made for this relation alone goes again.
        if (slot && !slot->first)
            index->relations.erase(slot);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

void index_remove_element(ApplicationStructure *structure, ApplicationElement *element) noexcept
{
    leave(structure, &StructureIndex::elements, element->element, element);
}

void index_remove_enumeration(ApplicationStructure *structure, EnumerationDefinition *enumeration) noexcept
{
    leave(structure, &StructureIndex::enumerations, enumeration->enumeration, enumeration);
}

void index_remove_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept
{
    StructureIndex *index = structure->index;
    if (!index || !relation->reference)
        return;
    std::unique_lock guard(index->lock);
    RelationSlot *slot = index->relations.find(relation->reference);
    if (slot && slot->remove(relation))
        index->relations.erase(slot);
}

void unbind_all(ApplicationStructure *structure) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return;
    // Unbinding changes no entry of the index: the wrappers stay in their
    // collections, which give them back afterwards.
    // The wrappers of a closed session's structure keep its id: their calls
    // are refused naming it.
    const uint32_t closed = structure->closedSession;
    std::shared_lock guard(index->lock);
    index->elements.for_each([closed](const ObjectSlot<ApplicationElement> &slot) {
        ApplicationElement_SetStructure(slot.object, nullptr);
        slot.object->closedSession = closed;
    });
    index->relations.for_each([closed](const RelationSlot &slot) {
        slot.for_each([closed](ApplicationRelation *relation) {
            ApplicationRelation_SetStructure(relation, nullptr);
            relation->closedSession = closed;
        });
    });
    index->enumerations.for_each([closed](const ObjectSlot<EnumerationDefinition> &slot) {
        EnumerationDefinition_SetStructure(slot.object, nullptr);
        slot.object->closedSession = closed;
    });
}

ApplicationElement *element_of(ApplicationStructure *structure, ApplElem *element) noexcept
{
    ApplicationElement *found = nullptr;
    if (StructureIndex *index = structure->index) {
        std::shared_lock guard(index->lock);
        if (const ObjectSlot<ApplicationElement> *slot = index->elements.find(element)) {
            found = slot->object;
            ApplicationElements::increase(found);
        }
    }
    if (!found)
        VARNEK_REPORT(AO_NOT_FOUND, "Application element");
    return found;
}

EnumerationDefinition *enumeration_of(ApplicationStructure *structure, EnumDef *enumeration) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return nullptr;
    std::shared_lock guard(index->lock);
    const ObjectSlot<EnumerationDefinition> *slot = index->enumerations.find(enumeration);
    if (!slot)
        return nullptr;
    EnumerationDefinitions::increase(slot->object);
    return slot->object;
}

size_t elements_of(ApplicationStructure *structure, void *const *kernels, size_t count,
                   ApplicationElement **objects) noexcept
{
    size_t missing = 0;
    if (StructureIndex *index = structure->index) {
        std::shared_lock guard(index->lock);
        for (size_t i = 0; i < count; ++i) {
            const ObjectSlot<ApplicationElement> *slot = index->elements.find(kernels[i]);
            objects[i] = slot ? slot->object : nullptr;
            missing += objects[i] ? 0 : 1;
        }
    } else {
        std::fill(objects, objects + count, nullptr);
        missing = count;
    }
    for (size_t i = 0; i < missing; ++i)
        VARNEK_REPORT(AO_NOT_FOUND, "Application element");
    return count - missing;
}

ObjectList *relation_list_of(ApplicationStructure *structure, void *const *references, size_t count) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return nullptr;
    // The slot of each reference met for the first time; none for a
    // reference met before or without relation objects.
    std::vector<const RelationSlot *> slots;
    try {
        slots.resize(count);
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    std::shared_lock guard(index->lock);
    ivrel::PlaceMarks met;
    if (!met.prepare(index->relations.capacity(), count)) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // An object lies under its own kernel reference alone: the objects of
    // distinct slots are distinct, so a slot met again adds nothing.
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + ivrel::kFetchAhead < count && references[i + ivrel::kFetchAhead])
            index->relations.prefetch(references[i + ivrel::kFetchAhead]);
        const RelationSlot *slot = references[i] ? index->relations.find(references[i]) : nullptr;
        if (slot && met.first(index->relations.place_of(slot))) {
            slots[i] = slot;
            slot->for_each_once([&](ApplicationRelation *) { ++total; });
        }
    }
    ObjectList *list = ObjectListCreate(total > 0 ? static_cast<int32_t>(total) : 1);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    list->count = static_cast<int32_t>(total);
    size_t placed = 0;
    for (const RelationSlot *slot : slots) {
        if (slot)
            slot->for_each_once([&](ApplicationRelation *relation) { list->objects[placed++] = relation; });
    }
    // The objects lie apart: each is asked for ahead of its count's change.
    for (size_t i = 0; i < total; ++i) {
        ivrel::fetch_ahead(list->objects, i, total);
        increaseRef(list->objects[i]);
    }
    return list;
}

ObjectList *relations_of(ApplicationStructure *structure, ApplRef *reference) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return nullptr;
    std::shared_lock guard(index->lock);
    const RelationSlot *slot = index->relations.find(reference);
    const int32_t count = slot ? static_cast<int32_t>(slot->size()) : 0;
    // A list made for no entry has one empty slot and counts none.
    ObjectList *list = ObjectListCreate(count > 0 ? count : 1);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    list->count = count;
    int32_t placed = 0;
    if (slot) {
        slot->for_each([&](ApplicationRelation *relation) {
            ApplicationRelations::increase(relation);
            list->objects[placed++] = relation;
        });
    }
    return list;
}

}  // namespace varnek
