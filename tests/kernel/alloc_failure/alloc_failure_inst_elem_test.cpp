// Running out of memory while instances are named, related, copied,
// printed, given cards and new ids, and moved to another element: each call
// either does its work or reports, and everything a step got is given back
// (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "instances/inst_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace alloc_failure_inst_elem_test {

namespace {

using namespace ivtest::alloc_walk;

// An allocation that failed during the call was reported.
void expect_reported_if_hit()
{
    // Meant for calls whose result does not show whether memory ran out, or that may fail for
    // another reason: without a hit, any outcome passes.
    if (ivtest::failing::hit()) {
        EXPECT_TRUE(ERR_isOccured()) << "an allocation failed without a report";
    }
}

class InstElemAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        element_ = element("Test", 0);
        wider_ = element("Wider", 1);
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
    }

    // Takes the first 3 + extra rows of the table: "Test" with 0 gets Id, Name and Data, "Wider"
    // with 1 gets Extra as well. The table has four rows, so extra must not go above 1.
    ApplElem *element(const char *name, int extra)
    {
        ApplElem *e = AE_Create(name, nullptr);
        made_.push_back(e);
        struct Attr {
            const char *name, *base;
            DataType type;
        };
        const Attr attrs[] = {{"Id", "id", DT_LONGLONG},
                              {"Name", "name", DT_STRING},
                              {"Data", nullptr, DS_LONG},
                              {"Extra", nullptr, DT_BYTESTR}};
        for (int i = 0; i < 3 + extra; ++i) {
            BaseAttr *base = attrs[i].base ? BA_Create(attrs[i].base) : nullptr;
            ApplAttr *a = AA_Create(attrs[i].name, base);
            AA_SetDataType(a, attrs[i].type);
            AE_AddAttribute(e, a, TRUE);
            releaseRef(a);
            if (base)
                made_.push_back(base);
        }
        return e;
    }

    // Makes an unpooled instance of "Test" that the caller releases. Position 0 takes the id and
    // position 2 the sequence 1, 2, 3, whose length has to be set before the values because
    // IA_SetValue gets no count.
    InstElem *instance(int64_t id)
    {
        InstElem *instance = IE_Create(element_);
        for (int32_t i = 0; i < AE_GetApplAttrCount(element_); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(element_, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(instance, attribute, TRUE);
            releaseRef(attribute);
        }
        InstAttr *idAttr = IE_GetInstAttrByPos(instance, 0);
        IA_SetValue(idAttr, &id);
        releaseRef(idAttr);
        InstAttr *data = IE_GetInstAttrByPos(instance, 2);
        const int32_t values[] = {1, 2, 3};
        IA_SetLength(data, 3);
        IA_SetValue(data, values);
        releaseRef(data);
        IE_SetName(instance, "first");
        return instance;
    }

    ApplElem *element_ = nullptr;
    ApplElem *wider_ = nullptr;
    std::vector<void *> made_;
};

// An attribute outside the instance is entered as one that refers to a, and a and b are related to
// each other. The round has to undo the first by hand before the instances can go.
TEST_F(InstElemAllocationFailure, NamesIdsRelationsAndCards)
{
    walk([&](int64_t n) {
        InstElem *a = instance(5);
        InstElem *b = instance(6);
        InstAttr *pointing = IA_Create("to_a", nullptr);
        IA_SetApplAttr(pointing, nullptr);
        IE_AddReference(a, pointing);
        IE_IncreaseRef(a);  // the referrer's hold on its target

        if (!with_failure_at(n, [&] { return IE_SetName(a, "a name longer than the first"); })) {
            SCOPED_TRACE("IE_SetName");
            expect_reported();
        }
        // The string belongs to the caller and is freed, not released as an object.
        char *text = with_failure_at(n, [&] { return IE_GetIdString(a, FALSE); });
        if (text) {
            std::free(text);
        } else {
            SCOPED_TRACE("IE_GetIdString");
            expect_reported();
        }
        if (!with_failure_at(n, [&] { return IE_SetRelation(a, b, 2, TRUE); })) {
            SCOPED_TRACE("IE_SetRelation");
            expect_reported();
        }
        // The block changes hands only if the card is set: the instance then has to free it, while
        // after a failure it is still the test's to free.
        void *block = std::malloc(8);
        if (!with_failure_at(n, [&] { return IE_SetCard(a, "card", reinterpret_cast<intptr_t>(block), TRUE); })) {
            SCOPED_TRACE("IE_SetCard");
            expect_reported();
            std::free(block);
        }
        // If the card could not be set above, there may be nothing to copy, so a failure counts
        // only when an allocation was hit.
        if (!with_failure_at(n, [&] { return IE_CopyCard(a, b); }))
            expect_reported_if_hit();
        // The result is ignored, and an error is asked for only if an allocation failed. Both
        // halves of the new id are set, unlike in the id 5 it had.
        with_failure_at(n, [&] { return IE_SetId(a, T_LONGLONG{77, 1}); });
        expect_reported_if_hit();
        // The value -999 stands for a comparison that could not be made; any other result is
        // accepted as an order.
        if (with_failure_at(n, [&] { return IE_Compare(a, b); }) == -999) {
            SCOPED_TRACE("IE_Compare");
            expect_reported();
        }

        IE_RemoveReference(a, pointing);
        // Gives back the referrer's hold taken above. A second release of a follows for the
        // reference it was made with.
        releaseRef(a);
        releaseRef(pointing);
        // The relation cycle ends with the last outside references.
        releaseRef(a);
        releaseRef(b);
    });
}

TEST_F(InstElemAllocationFailure, CopyPrintAndMove)
{
    ivtest::TraceCapture trace;  // the print's lines
    walk([&](int64_t n) {
        InstElem *a = instance(5);
        InstElem *copy = with_failure_at(n, [&] { return IE_Copy(a); });
        if (copy) {
            // The pool's search aid does without memory it cannot get:
            // the copy may be whole without a report.
            AE_RemoveInstElem(element_, copy);
            releaseRef(copy);
        } else {
            expect_reported();
        }
        if (!with_failure_at(n, [&] { return IE_Print(a); }))
            expect_reported();
        // "Wider" has one attribute more than the instance, so the move has to deal with "Extra"
        // and not just swap the element.
        if (!with_failure_at(n, [&] { return IE_SetApplElem(a, wider_); }))
            expect_reported();
        releaseRef(a);
    });
}

// A father set one-sided, a submatrix the instance does not hold, and the
// rights that no driver can load.
TEST_F(InstElemAllocationFailure, FatherSubmatricesAndRights)
{
    walk([&](int64_t n) {
        InstElem *a = instance(5);
        InstElem *b = instance(6);
        if (with_failure_at(n, [&] { return IE_SetFather(a, b); })) {
            // The father was entered on the side of a only, so removing the predecessor there
            // undoes it and b needs no counterpart.
            EXPECT_TRUE(IE_RemovePredecessor(a, b));
        } else {
            SCOPED_TRACE("IE_SetFather");
            expect_reported();
        }
        SubMat *submatrix = SM_Create(3, 0, "sm");
        ASSERT_NE(submatrix, nullptr);
        // Removing a submatrix that is not held answers TRUE and still leaves AO_NO_SUBMAT as the
        // last error, so the result alone does not tell the two cases apart.
        EXPECT_TRUE(with_failure_at(n, [&] { return IE_RemoveSubMat(a, submatrix); }));
        EXPECT_EQ(ERR_GetLast(), AO_NO_SUBMAT);
        releaseRef(submatrix);
        EXPECT_EQ(with_failure_at(n, [&] { return IE_GetInitialRights(a); }), nullptr);
        EXPECT_TRUE(ERR_isOccured()) << "no driver to load them";
        EXPECT_EQ(IE_GetLoadMode(a), IE_LOAD_ALL) << "put back after the load";
        EXPECT_EQ(with_failure_at(n, [&] { return IE_GetAccessControlList(a); }), nullptr);
        // Has to succeed for each n, also right after the failed loads of the rights.
        EXPECT_TRUE(with_failure_at(n, [&] { return IE_SetStored(a, TRUE); }));
        releaseRef(a);
        releaseRef(b);
    });
}

// The first of the rarely used fields an instance is given makes the record
// that keeps them: without memory for it the setter reports and changes
// nothing.
TEST_F(InstElemAllocationFailure, FirstRarelyUsedFieldOfAnInstance)
{
    // Both objects are made once and shared by all rounds; the test keeps its references until the
    // walk is over, when the instances that were given them are gone.
    AccessControlList *list = ACL_Create();
    SubMat *source = SM_Create(3, 0, "sm");
    ASSERT_TRUE(list && source);
    struct Setter {
        const char *what;
        std::function<ivbool(InstElem *)> set;
        std::function<bool(InstElem *)> taken;  // what the setter stored is seen
    };
    // The first three setters are checked through their getters, the last two by comparing the
    // pointer in the record with the object that was passed.
    const Setter setters[] = {
        {"IE_SetLoadMode", [](InstElem *i) { return IE_SetLoadMode(i, IE_LOAD_INST_ATTRS); },
         [](InstElem *i) { return IE_GetLoadMode(i) == IE_LOAD_INST_ATTRS; }},
        {"IE_SetLoadAccessControlList", [](InstElem *i) { return IE_SetLoadAccessControlList(i, TRUE); },
         [](InstElem *i) { return IE_GetLoadAccessControlList(i) != FALSE; }},
        {"IE_SetLoadInitialRights", [](InstElem *i) { return IE_SetLoadInitialRights(i, TRUE); },
         [](InstElem *i) { return IE_GetLoadInitialRights(i) != FALSE; }},
        {"IE_SetAccessControlList", [&](InstElem *i) { return IE_SetAccessControlList(i, list); },
         [&](InstElem *i) { return ivrel::more_of(i).acl == list; }},
        {"IE_SetSourceObj", [&](InstElem *i) { return IE_SetSourceObj(i, source); },
         [&](InstElem *i) { return ivrel::more_of(i).sourceObj == source; }},
    };
    walk([&](int64_t n) {
        for (const Setter &setter : setters) {
            SCOPED_TRACE(setter.what);
            // Each setter needs an instance of its own: once one field has made the record, the
            // next setter would find it there and have nothing to allocate.
            InstElem *a = instance(5);
            if (with_failure_at(n, [&] { return setter.set(a); })) {
                EXPECT_TRUE(setter.taken(a));
            } else {
                expect_reported();
                EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY);
                // This check reads the fields before the next one asks for the record, so reading
                // must not make the record either, or more_if_made would no longer give null.
                EXPECT_FALSE(setter.taken(a));
                EXPECT_EQ(ivrel::more_if_made(a), nullptr);
            }
            releaseRef(a);
        }
    });
    releaseRef(source);
    releaseRef(list);
}

}  // namespace

}  // namespace alloc_failure_inst_elem_test
