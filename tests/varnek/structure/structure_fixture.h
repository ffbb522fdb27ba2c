// What the structure tests share: stores made by odsqlite-init from a model
// (the quick start's by default), sessions opened on them as a client opens
// them, and small views of a structure's collections.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/structure.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "varnek/session/session_fixture.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_enumeration_definition.h"

namespace structuretest {

using namespace sessiontest;

inline std::string file_text(const char *path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const std::string &quick_start_model()
{
    static const std::string text = file_text(IVREL_EXAMPLE_MODEL);
    return text;
}

inline const std::string &quick_start_instances()
{
    static const std::string text = file_text(IVREL_EXAMPLE_INSTANCES);
    return text;
}

// The objects of a collection in its order (lent).
template <typename T = void>
std::vector<T *> members(Collection *collection)
{
    std::vector<T *> out;
    if (!collection)
        return out;
    COL_Loop(
        collection,
        [](void *object, void *argument) noexcept -> ivbool {
            static_cast<std::vector<T *> *>(argument)->push_back(static_cast<T *>(object));
            return TRUE;
        },
        &out, 0, -1);
    DetachObject(collection);
    return out;
}

inline int32_t count_of(Collection *collection) { return collection ? COL_GetCount(collection) : 0; }

inline int32_t references(const void *object) { return static_cast<const ObjectHeader *>(object)->refCount; }

// The sessions of one store, ended as a client ends them.
class StructureStore : public testing::Test {
protected:
    void TearDown() override
    {
        for (AoSession *session : sessions_)
            end_session(session);
        for (AoFactory *factory : factories_)
            AoFactory_Delete(factory);
    }

    // A store of the model and instances (none: the default users' model).
    void make_store(const std::string &model, const std::string &instances = "")
    {
        store_ = std::make_unique<StoreFixture>(model.c_str(), instances.c_str());
    }

    // A session on the store through a new catalog with the lines given
    // (none after the reports).
    AoSession *open(const std::string &lines = "IGNORE_SECURITY = yes\n", const std::string &auth = "USER=alice")
    {
        AoFactory *factory = store_->factory(store_->catalog(lines));
        if (!factory)
            return nullptr;
        factories_.push_back(factory);
        AoSession *session = AoFactory_NewSession(factory, auth.c_str());
        if (session)
            sessions_.push_back(session);
        return session;
    }

    std::unique_ptr<StoreFixture> store_;
    std::vector<AoFactory *> factories_;
    std::vector<AoSession *> sessions_;
};

}  // namespace structuretest
