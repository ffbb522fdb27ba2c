// Views of an instance's attribute values (IE_ViewAttrValues): what a writer
// of many instances reads of each, in one hold and without references.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "instance_fixture.h"
#include "instances/inst_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

namespace inst_elem_views_test {

namespace {

using namespace ivtest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

class InstElemViews : public InstanceModel {};

// Each position's view answers what the attribute's own getters answer; a
// position the instance has no attribute at gives an empty view, and no
// reference count moves.
TEST_F(InstElemViews, EachViewIsTheAttributeAtItsPosition)
{
    InstElem *instance = make(7, "alpha");  // Value (position 2) left undefined
    std::vector<InstAttr *> attributes;
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < 3; ++i) {
        attributes.push_back(IE_GetInstAttrByPos(instance, i));
        counts.push_back(references(attributes.back()));
    }
    const int32_t instanceCount = references(instance);

    const std::vector<int32_t> positions = {2, 0, 1, 3, -1, 1};
    std::vector<InstAttrValueView> views(positions.size(), InstAttrValueView{attributes[0], "junk", 99, 7});
    ERR_Reset();
    ASSERT_TRUE(IE_ViewAttrValues(instance, positions.data(), static_cast<int32_t>(positions.size()), views.data()));
    EXPECT_FALSE(ERR_isOccured()) << "a position without attribute is no fault";

    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "position " << positions[i]);
        const InstAttrValueView &view = views[i];
        if (positions[i] < 0 || positions[i] > 2) {
            EXPECT_EQ(view.attribute, nullptr);
            EXPECT_EQ(view.value, nullptr);
            EXPECT_EQ(view.dataType, 0);
            EXPECT_EQ(view.flag, 0);
            continue;
        }
        InstAttr *attribute = attributes[static_cast<size_t>(positions[i])];
        EXPECT_EQ(view.attribute, attribute);
        EXPECT_EQ(view.dataType, IA_GetDataType(attribute));
        EXPECT_EQ(view.flag, IA_GetFlag(attribute));
        EXPECT_EQ(view.value, IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr);
    }
    EXPECT_EQ(views[0].value, nullptr) << "an undefined value";
    EXPECT_EQ(views[0].dataType, DT_DOUBLE);
    ASSERT_NE(views[1].value, nullptr);
    EXPECT_EQ(static_cast<const T_LONGLONG *>(views[1].value)->low, 7u);
    EXPECT_EQ(static_cast<const T_LONGLONG *>(views[1].value)->high, 0u);
    ASSERT_NE(views[2].value, nullptr);
    EXPECT_STREQ(static_cast<const char *>(views[2].value), "alpha");

    EXPECT_EQ(references(instance), instanceCount);
    for (size_t i = 0; i < attributes.size(); ++i) {
        EXPECT_EQ(references(attributes[i]), counts[i]);
        releaseRef(attributes[i]);
    }
    releaseRef(instance);
}

// A value changed after a view is seen by the next view: nothing is kept
// from one call to the next.
TEST_F(InstElemViews, AViewFollowsTheValue)
{
    InstElem *instance = make(1, "old");
    const int32_t position = 1;
    InstAttrValueView view{};
    ASSERT_TRUE(IE_ViewAttrValues(instance, &position, 1, &view));
    EXPECT_STREQ(static_cast<const char *>(view.value), "old");
    ASSERT_TRUE(IE_SetName(instance, "a longer new name"));
    ASSERT_TRUE(IE_ViewAttrValues(instance, &position, 1, &view));
    EXPECT_STREQ(static_cast<const char *>(view.value), "a longer new name");
    releaseRef(instance);
}

// An instance that keeps its stored row answers from the row, without
// making its attributes; a view of a type whose writer reads the attribute
// itself makes them, and then every view is the attribute's.
TEST_F(InstElemViews, AStoredRowAnswersUnlessAViewNeedsTheAttribute)
{
    ApplElem *rowed = element("Rowed");
    attribute(rowed, "Pair", nullptr, DT_COMPLEX);
    const double value = 2.5;
    const float pair[2] = {1.0f, -2.0f};
    const void *values[] = {nullptr, "row", &value, pair};
    InstElem *instance = AE_CreateStoredInstElem(rowed, T_LONGLONG{5, 0}, values, 4);
    ASSERT_NE(instance, nullptr) << last_report();
    ASSERT_TRUE(ivrel::attributes_deferred(instance));

    const int32_t plain[] = {2, 1, 7};
    InstAttrValueView views[3];
    ASSERT_TRUE(IE_ViewAttrValues(instance, plain, 3, views));
    EXPECT_TRUE(ivrel::attributes_deferred(instance)) << "no attribute made";
    const DataType types[] = {DT_DOUBLE, DT_STRING, 0};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(plain[i]);
        EXPECT_EQ(views[i].attribute, nullptr);
        EXPECT_EQ(views[i].dataType, types[i]);
        EXPECT_EQ(views[i].flag != 0, i < 2);
    }
    ASSERT_NE(views[0].value, nullptr);
    EXPECT_EQ(*static_cast<const double *>(views[0].value), 2.5);
    EXPECT_STREQ(static_cast<const char *>(views[1].value), "row");
    EXPECT_EQ(views[2].value, nullptr) << "a position the row has no cell at";

    const int32_t mixed[] = {1, 3};
    InstAttrValueView made[2];
    ASSERT_TRUE(IE_ViewAttrValues(instance, mixed, 2, made));
    EXPECT_FALSE(ivrel::attributes_deferred(instance)) << "made for the complex value";
    EXPECT_NE(made[0].attribute, nullptr) << "the plain view is the attribute's as well";
    EXPECT_NE(made[1].attribute, nullptr);
    EXPECT_STREQ(static_cast<const char *>(made[0].value), "row");
    ASSERT_NE(made[1].value, nullptr);
    EXPECT_EQ(static_cast<const float *>(made[1].value)[1], -2.0f);
    releaseRef(instance);
}

// An instance without attributes gives empty views; bad arguments are
// refused with their reports and leave the views as they were.
TEST_F(InstElemViews, RefusalsLeaveTheViews)
{
    InstElem *bare = IE_Create(element_);
    InstElem *instance = make(3, "c");
    const int32_t positions[] = {0, 1};
    const InstAttrValueView untouched{nullptr, "untouched", 42, 3};

    InstAttrValueView views[2] = {untouched, untouched};
    ERR_Reset();
    ASSERT_TRUE(IE_ViewAttrValues(bare, positions, 2, views));
    EXPECT_FALSE(ERR_isOccured());
    for (const InstAttrValueView &view : views) {
        EXPECT_EQ(view.attribute, nullptr);
        EXPECT_EQ(view.value, nullptr);
        EXPECT_EQ(view.dataType, 0);
    }
    EXPECT_TRUE(IE_ViewAttrValues(instance, nullptr, 0, nullptr)) << "nothing to view";

    struct Case {
        const char *what;
        void *instance;
        const int32_t *positions;
        int32_t count;
        bool withViews;
        uint32_t code;
    };
    const Case cases[] = {
        {"no instance", nullptr, positions, 2, true, AO_NO_OBJECT},
        {"another kind", element_, positions, 2, true, AO_WRONG_OBJECT},
        {"negative count", instance, positions, -1, true, AO_WRONG_ARGUMENTS},
        {"no positions", instance, nullptr, 2, true, AO_WRONG_ARGUMENTS},
        {"no views", instance, positions, 2, false, AO_WRONG_ARGUMENTS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstAttrValueView kept[2] = {untouched, untouched};
        ERR_Reset();
        EXPECT_FALSE(
            IE_ViewAttrValues(static_cast<InstElem *>(c.instance), c.positions, c.count, c.withViews ? kept : nullptr));
        EXPECT_EQ(last_report().code, c.code);
        for (const InstAttrValueView &view : kept) {
            EXPECT_EQ(view.value, untouched.value);
            EXPECT_EQ(view.dataType, untouched.dataType);
        }
    }
    releaseRef(instance);
    releaseRef(bare);
}

// In multi-threaded mode the view holds the attribute collection for its
// length only: a collection free before is free again after, one the
// caller held stays the caller's.  (The instance is made and given back in
// single-threaded mode, so that no delete thread starts.)
TEST_F(InstElemViews, TheHoldEndsWithTheCall)
{
    InstElem *instance = make(4, "d");
    Collection *attributes = ivrel::instance_attributes(instance);
    ASSERT_NE(attributes, nullptr);
    ASSERT_EQ(COL_GetUsedByThread(attributes), 0u);
    const ivbool wasMulti = isMultithreaded();
    SetMultithreaded(TRUE);
    ThreadStart();

    const int32_t position = 1;
    InstAttrValueView view{};
    EXPECT_TRUE(IE_ViewAttrValues(instance, &position, 1, &view));
    EXPECT_STREQ(static_cast<const char *>(view.value), "d");
    EXPECT_EQ(COL_GetUsedByThread(attributes), 0u) << "given up again";

    AttachObject(attributes);
    const uint32_t self = COL_GetUsedByThread(attributes);
    EXPECT_NE(self, 0u);
    EXPECT_TRUE(IE_ViewAttrValues(instance, &position, 1, &view));
    EXPECT_EQ(COL_GetUsedByThread(attributes), self) << "held before, held after";
    DetachObject(attributes);

    // The record is ended outside multi-threaded mode too: what it gives
    // back (also what a test before left in it) is not handed to a delete
    // thread.
    SetMultithreaded(wasMulti);
    ThreadEnd();
    releaseRef(instance);
}

}  // namespace

}  // namespace inst_elem_views_test
