// What the relation tests share: a store made by odsqlite-init with users,
// groups and elements tied by relations of each kind, sessions of alice
// opened as a client opens them (with or without her user group), lookups
// of relation objects by name, and the model as print_model prints it.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_thread.h"
#include "ivrel_env_lookup.h"
#include "ivrel_growable_array.h"
#include "varnek/session/session_fixture.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_transaction.h"

namespace relationtest {

using namespace sessiontest;

// SubTest is a child of Test (a base relation with its inverse at Test);
// Quantity refers to Unit through a base relation; Note refers to Test and
// to SubTest without base relation; Hidden (which staff may not read)
// refers to Test; Lonely has no relation.  The group staff (10) may read
// all but Hidden.
inline constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 10 1
element SubTest base AoSubTest id 6 table SUBTEST security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
  acl 10 1
element Unit base AoUnit id 7 table UNIT security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute factor type double base factor
  attribute offset type double base offset
  acl 10 1
element Quantity base AoQuantity id 8 table QUANTITY security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference default_unit to Unit base default_unit inverse quantities range 0 1
  reference unit_plain to Unit range 0 1
  acl 10 1
element Note base AoAny id 9 table NOTE security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference about to Test range 0 1
  reference seen to SubTest range 0 -1
  acl 10 1
element Hidden base AoAny id 10 table HIDDEN security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference hidden_test to Test range 0 1
element Lonely base AoAny id 11 table LONELY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

inline constexpr const char *kRows = R"(
instances Environment
  row 1 name=store
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Test
  row 1 name=first
)";

// The entries of a session's open log (lent), in order.
inline std::vector<TransactionLogEntry> log_of(AoSession *session)
{
    std::vector<TransactionLogEntry> out;
    for (int32_t i = 0; session->log && i < session->log->count; ++i)
        out.push_back(*static_cast<TransactionLogEntry *>(ArrMoveAbsolute(session->log, i)));
    return out;
}

// The names of an object list of element objects, in order.
inline std::vector<std::string> element_names(ObjectList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.push_back(taken(ApplicationElement_GetName(static_cast<ApplicationElement *>(list->objects[i]))));
    return out;
}

// The objects of a collection in its order (lent).
inline std::vector<ApplicationRelation *> relation_members(Collection *collection)
{
    std::vector<ApplicationRelation *> out;
    if (!collection)
        return out;
    COL_Loop(
        collection,
        [](void *object, void *argument) noexcept -> ivbool {
            static_cast<std::vector<ApplicationRelation *> *>(argument)->push_back(
                static_cast<ApplicationRelation *>(object));
            return TRUE;
        },
        &out, 0, -1);
    DetachObject(collection);
    return out;
}

inline int32_t references(const void *object) { return static_cast<const ObjectHeader *>(object)->refCount; }

inline std::vector<std::string> texts(StringList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.push_back(list->stream[i] ? list->stream[i] : "");
    return out;
}

class RelationStore : public testing::Test {
protected:
    RelationStore() : store_(kModel, kRows) {}
    // A store of another model and rows.
    RelationStore(const char *model, const char *rows) : store_(model, rows) {}

    void TearDown() override
    {
        for (void *object : held_)
            releaseRef(object);
        held_.clear();
        for (AoSession *session : sessions_)
            end_session(session);
        for (AoFactory *factory : factories_)
            AoFactory_Delete(factory);
    }

    // A session of alice: with `secure` under her group staff, otherwise
    // with security ignored (no group).  Its structure becomes structure_.
    AoSession *open(bool secure = false)
    {
        catalog_ = store_.catalog(std::string("OPENMODE = w\n") + (secure ? "" : "IGNORE_SECURITY = yes\n"));
        AoFactory *factory = store_.factory(catalog_);
        EXPECT_NE(factory, nullptr);
        if (!factory)
            return nullptr;
        factories_.push_back(factory);
        AoSession *session = AoFactory_NewSession(factory, "USER=alice,PASSWORD=wonderland");
        EXPECT_NE(session, nullptr);
        if (!session)
            return nullptr;
        sessions_.push_back(session);
        structure_ = hold(AoSession_GetApplicationStructure(session));
        EXPECT_NE(structure_, nullptr);
        session_ = session;
        return session;
    }

    // Keeps the object until the end of the test.
    template <typename T>
    T *hold(T *object)
    {
        if (object)
            held_.push_back(object);
        return object;
    }

    ApplicationElement *element(const char *name)
    {
        ApplicationElement *found = hold(ApplicationStructure_GetElementByName(structure_, name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The relation object of the element whose relation name is `name`
    // (none when there is none).
    ApplicationRelation *relation(const char *elementName, const char *name)
    {
        ApplicationElement *owner = element(elementName);
        ObjectList *all = owner ? ApplicationElement_GetAllRelations(owner) : nullptr;
        ApplicationRelation *found = nullptr;
        for (int32_t i = 0; all && !found && i < all->count; ++i) {
            auto *relation = static_cast<ApplicationRelation *>(all->objects[i]);
            if (taken(ApplicationRelation_GetRelationName(relation)) == name) {
                found = relation;
                ApplicationRelation_IncreaseRef(found);
            }
        }
        ObjectListDelete(all);
        return hold(found);
    }

    // The model as print_model prints it from the store (the catalog of the
    // last session, its driver loaded by name).
    std::string printed_model()
    {
        const fs::path file = store_.dir / "print.ini";
        {
            std::ofstream out(file);
            out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
            out << "\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DIRECTORY
                << "\nDATABASE = " << store_.store.string() << "\nNOSECURITYACTIVE = YES\n";
        }
        const std::string command = std::string(PRINT_MODEL) + " " + file.string() + " Store 2>&1";
        std::string text;
        if (FILE *pipe = popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer{};
            size_t read;
            while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
                text.append(buffer.data(), read);
            pclose(pipe);
        }
        return text;
    }

    StoreFixture store_;
    fs::path catalog_;
    AoSession *session_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
    std::vector<AoFactory *> factories_;
    std::vector<AoSession *> sessions_;
    std::vector<void *> held_;
};

}  // namespace relationtest
