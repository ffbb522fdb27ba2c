// What the base structure tests share: sessions on a store made by
// odsqlite-init (the users' model of the session tests), their base
// structures, and plain views of the lists the base objects hand out.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base_structure.h"
#include "ivrel_base_model.h"
#include "ivrel_string_list.h"
#include "structure_fixture.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_base_structure.h"
#include "varnek_ods_records.h"

namespace basetest {

using namespace structuretest;

// The texts of a string list, which is given back.
inline std::vector<std::string> strings(StringList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.emplace_back(list->stream[i] ? list->stream[i] : "(none)");
    StringListDelete(list);
    return out;
}

// What a getter answers for each object of a list ("(empty)" for an empty
// entry); the list is given back.
template <typename Object>
std::vector<std::string> each(ObjectList *list, char *(*getter)(Object *))
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i) {
        auto *object = static_cast<Object *>(list->objects[i]);
        out.push_back(object ? taken(getter(object)) : "(empty)");
    }
    ObjectListDelete(list);
    return out;
}

inline std::vector<std::string> element_types(ObjectList *list) { return each(list, BaseElement_GetType); }
inline std::vector<std::string> relation_names(ObjectList *list) { return each(list, BaseRelation_GetRelationName); }

inline bool contains(const std::vector<std::string> &texts, const std::string &text)
{
    for (const std::string &t : texts) {
        if (t == text)
            return true;
    }
    return false;
}

// Sessions on the users' store, as StructureStore opens them; the base
// structures asked for are given back before the sessions end.
class BaseStore : public StructureStore {
protected:
    void SetUp() override { make_store(kModel, kInstances); }
    void TearDown() override
    {
        for (BaseStructure *base : bases_)
            BaseStructure_Delete(base);
        StructureStore::TearDown();
    }

    // The base structure of a new session through a catalog with the lines
    // given (none after the reports).
    BaseStructure *session_base(const std::string &lines = "IGNORE_SECURITY = yes\n")
    {
        AoSession *session = open(lines);
        BaseStructure *base = session ? AoSession_GetBaseStructure(session) : nullptr;
        if (base)
            bases_.push_back(base);
        return base;
    }

    // The structure's object for the base element of that type (a
    // reference for the caller).
    static BaseElement *element(BaseStructure *base, const char *type)
    {
        return BaseStructure_GetElementByType(base, type);
    }

    std::vector<BaseStructure *> bases_;
};

}  // namespace basetest
