// ApplicationStructure: the index beside its three collections that finds a
// wrapper by its kernel object.  The collections keep the order every list
// answers in; the index keeps, per kernel object, the wrappers over it (for
// a kernel reference the relation and its inverse object, in collection
// order).  It holds no references of its own.
#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/structure.h"

class varnek::StructureIndex {
public:
    std::shared_mutex lock;
    std::unordered_map<const void *, ApplicationElement *> elements;
    std::unordered_map<const void *, std::vector<ApplicationRelation *>> relations;
    std::unordered_map<const void *, EnumerationDefinition *> enumerations;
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

template <typename Map, typename Value>
bool enter(ApplicationStructure *structure, Map StructureIndex::*map, const void *key, Value value) noexcept
{
    StructureIndex *index = structure->index;
    if (!index || !key)
        return false;
    try {
        std::unique_lock guard(index->lock);
        (index->*map)[key] = value;
        return true;
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
}

template <typename Map, typename Value>
void leave(ApplicationStructure *structure, Map StructureIndex::*map, const void *key, Value value) noexcept
{
    StructureIndex *index = structure->index;
    if (!index || !key)
        return;
    std::unique_lock guard(index->lock);
    auto found = (index->*map).find(key);
    if (found != (index->*map).end() && found->second == value)
        (index->*map).erase(found);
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
    try {
        std::unique_lock guard(index->lock);
        index->relations[relation->reference].push_back(relation);
        return true;
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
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
    auto found = index->relations.find(relation->reference);
    if (found == index->relations.end())
        return;
    std::erase(found->second, relation);
    if (found->second.empty())
        index->relations.erase(found);
}

void unbind_all(ApplicationStructure *structure) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return;
    // Unbinding changes no entry of the index: the wrappers stay in their
    // collections, which give them back afterwards.
    std::shared_lock guard(index->lock);
    for (auto &[kernel, element] : index->elements)
        ApplicationElement_SetStructure(element, nullptr);
    for (auto &[kernel, relations] : index->relations)
        for (ApplicationRelation *relation : relations)
            ApplicationRelation_SetStructure(relation, nullptr);
    for (auto &[kernel, enumeration] : index->enumerations)
        EnumerationDefinition_SetStructure(enumeration, nullptr);
}

ApplicationElement *element_of(ApplicationStructure *structure, ApplElem *element) noexcept
{
    ApplicationElement *found = nullptr;
    if (StructureIndex *index = structure->index) {
        std::shared_lock guard(index->lock);
        auto at = index->elements.find(element);
        if (at != index->elements.end()) {
            found = at->second;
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
    auto at = index->enumerations.find(enumeration);
    if (at == index->enumerations.end())
        return nullptr;
    EnumerationDefinitions::increase(at->second);
    return at->second;
}

size_t elements_of(ApplicationStructure *structure, void *const *kernels, size_t count,
                   ApplicationElement **objects) noexcept
{
    size_t missing = 0;
    if (StructureIndex *index = structure->index) {
        std::shared_lock guard(index->lock);
        for (size_t i = 0; i < count; ++i) {
            auto at = index->elements.find(kernels[i]);
            objects[i] = at != index->elements.end() ? at->second : nullptr;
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

bool append_relations_of(ApplicationStructure *structure, void *const *references, size_t count,
                         std::vector<ApplicationRelation *> &relations) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return false;
    try {
        std::shared_lock guard(index->lock);
        for (size_t i = 0; i < count; ++i) {
            if (!references[i])
                continue;
            auto at = index->relations.find(references[i]);
            if (at != index->relations.end())
                relations.insert(relations.end(), at->second.begin(), at->second.end());
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

ObjectList *relations_of(ApplicationStructure *structure, ApplRef *reference) noexcept
{
    StructureIndex *index = structure->index;
    if (!index)
        return nullptr;
    std::shared_lock guard(index->lock);
    auto at = index->relations.find(reference);
    const int32_t count = at == index->relations.end() ? 0 : static_cast<int32_t>(at->second.size());
    // A list made for no entry has one empty slot and counts none.
    ObjectList *list = ObjectListCreate(count > 0 ? count : 1);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    list->count = count;
    for (int32_t i = 0; i < count; ++i) {
        ApplicationRelation *relation = at->second[static_cast<size_t>(i)];
        ApplicationRelations::increase(relation);
        list->objects[i] = relation;
    }
    return list;
}

}  // namespace varnek
