// Running out of memory while views are made, take items over local columns,
// find them, and load a view column from its source: each call either does
// its work or fails with a report, and everything a step got is given back
// (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "internal/columns.h"
#include "internal/view.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_view.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ivtest::alloc_walk;

class ViewAllocationFailure : public ivtest::KernelTest {
protected:
    void TearDown() override { DetachObjects(nullptr); }
};

TEST_F(ViewAllocationFailure, ViewsItemsAndViewColumnLoads)
{
    walk([&](int64_t n) {
        const int32_t values[6] = {1, 2, 3, 4, 5, 6};
        LocalColumn *source = LC_Create("source", DT_LONG, 6, values);
        LC_SetSequenceRepresentation(source, 0);
        const char texts[] = "a\0bb\0ccc";
        LocalColumn *words = LC_Create("words", DT_STRING, 3, texts);
        LC_SetSequenceRepresentation(words, 0);

        View *view = with_failure_at(n, [&] { return VI_Create("window"); });
        if (!view) {
            expect_reported();
            releaseRef(source);
            releaseRef(words);
            return;
        }
        for (LocalColumn *shown : {source, words}) {
            // A half-made item stays in the view, but its copy may miss its
            // view list, without which it cannot find its source.
            if (!with_failure_at(n, [&] { return VI_AddObject(view, shown, 1, 4); })) {
                expect_reported();
                continue;
            }
            ViewItem *item = with_failure_at(n, [&] { return VI_FindItem(view, shown); });
            if (!item)
                continue;
            auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
            if (with_failure_at(n, [&] { return LC_Load(copy); })) {
                EXPECT_TRUE(LC_IsLoaded(copy));
                if (shown == source) {
                    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 4);
                    EXPECT_EQ(static_cast<const int32_t *>(SEQ_GetValue(copy->rawValues))[3], 5);
                } else {
                    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 2);
                    EXPECT_EQ(std::memcmp(SEQ_GetValue(copy->rawValues), "bb\0ccc", 7), 0);
                }
            } else {
                expect_reported();
                EXPECT_FALSE(LC_IsLoaded(copy));
            }
            releaseRef(copy);
            VI_DeleteItem(item);
        }
        ViewItem *loose = with_failure_at(n, [&] { return VI_CreateItem(source, 3); });
        if (loose)
            EXPECT_TRUE(LC_IsView(static_cast<LocalColumn *>(loose->value)));
        else
            expect_reported();
        VI_DeleteItem(loose);

        View *other = VI_Create(nullptr);
        if (with_failure_at(n, [&] { return LC_AddView(source, other); }))
            EXPECT_TRUE(LC_RemoveView(source, other));
        else
            expect_reported();
        VI_Delete(other);
        VI_Delete(view);
        releaseRef(source);
        releaseRef(words);
    });
}

}  // namespace
