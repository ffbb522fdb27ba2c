// Running out of memory in the API library's values with flags (TS_Value,
// TS_ValueSeq) and in the exchange of unions with the kernel's value structs
// and objects, one allocation at a time.  A call gives its full result, or
// its failure value with a report; a refused set leaves the union as it was,
// and everything a step got is given back (the sanitizer build checks
// leaks).
#include "kernel/alloc_failure/allocation_walk.h"

#include "internal/ts_exchange.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "support/test_support.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace alloc_failure_varnek_ts_value_test {

namespace {

using namespace ivtest::alloc_walk;

TEST(VarnekValuesAllocationFailure, ValuesWithFlags)
{
    const int32_t five = 5;
    int32_t longs[] = {1, 2, 3};
    walk([&](int64_t n) {
        TS_Value *value = with_failure_at(n, [&] { return TS_Value_CreateComplete(DT_LONG, 1, &five, 15); });
        if (!value) {
            expect_reported();
        } else {
            EXPECT_EQ(TS_Union_GetLong(value->u), 5);
            TS_Union *u = value->u;
            // Replaces the single 5 with three longs before the copy is tried; checking the last
            // of them, 3, shows that the copy reaches the end of the block.
            TS_Union_SetValue(u, DS_LONG, 3, longs);  // an owned block to copy
            TS_Value *copy = with_failure_at(n, [&] { return TS_Value_Copy(value); });
            if (copy) {
                EXPECT_EQ(TS_Value_GetFlag(copy), 15);
                ASSERT_NE(copy->u, nullptr);
                EXPECT_EQ(TS_Union_GetLongSeq(copy->u)[2], 3);
            } else {
                expect_reported();
            }
            releaseRef(copy);
            {
                // The result and the captured text are both ignored: printing under a failed
                // allocation only has to get through without harm or leak. The debug level is
                // raised just for the life of the inner object.
                ivtest::trace_text([&] {
                    ivtest::DebugLevel level(10);
                    with_failure_at(n, [&] { return TS_Value_Print(value); });
                });
            }
            TS_Value_Delete(value);
        }

        // The value above is already deleted here, so the early return on failure leaves nothing
        // behind.
        TS_ValueSeq *seq = with_failure_at(n, [] { return TS_ValueSeq_Create(); });
        if (!seq) {
            expect_reported();
            return;
        }
        TS_UnionSeq *column = TS_UnionSeq_Create();
        TS_UnionSeq_SetLong(column, 3, longs);
        TS_ValueSeq_SetUnion(seq, column);
        // The sequence is still copied and printed after this, so it cannot depend on the caller's
        // column. The flags are treated differently: the test does not free them after handing
        // them over, which leaves them to the sequence.
        TS_UnionSeq_Delete(column);
        ShortStream *flags = ShortStreamCreate(3);
        flags->stream[1] = 15;
        TS_ValueSeq_SetFlags(seq, flags);
        TS_ValueSeq *copy = with_failure_at(n, [&] { return TS_ValueSeq_Copy(seq); });
        if (copy) {
            ASSERT_NE(copy->u, nullptr);
            ASSERT_NE(copy->flags, nullptr);
            EXPECT_EQ(copy->flags->stream[1], 15);
            // The column's own copy gives its values up, reported, when
            // memory runs out.
            EXPECT_TRUE(TS_UnionSeq_GetLength(copy->u) == 3 || ERR_GetLast() == AO_NO_MEMORY);
        } else {
            expect_reported();
        }
        releaseRef(copy);
        {
            ivtest::trace_text([&] {
                ivtest::DebugLevel level(10);
                with_failure_at(n, [&] { return TS_ValueSeq_Print(seq); });
            });
        }
        TS_ValueSeq_Delete(seq);
    });
}

TEST(VarnekValuesAllocationFailure, ExchangeWithTheKernel)
{
    unsigned char raw[] = {1, 2, 3};
    // The blob and the byte stream share the same three bytes in raw, which stay the test's; a
    // union set from them must not free them.
    const BlobRecord blob{3, const_cast<char *>("hdr"), 3, raw};
    const ByteStream stream{3, raw};
    double doubles[] = {1.5, 2.5};
    // The length is given because a plain literal would end at the first null character. Two texts
    // of three characters, each with its terminator, make 8 bytes, which the DS_STRING case passes
    // as a count of 2.
    const std::string texts("one\0two\0", 8);
    struct Given {
        int32_t type;
        int32_t count;
        const void *value;
    } const given[] = {
        {DT_STRING, 1, "text"},  {DT_BYTESTR, 1, &stream},     {DT_BLOB, 1, &blob},
        {DS_DOUBLE, 2, doubles}, {DS_STRING, 2, texts.data()},
    };
    walk([&](int64_t n) {
        // The long read out of the doubles is never checked. This step only has to yield a union,
        // which gets a known value before each case.
        ValueStruct single{DT_LONG, 1, doubles};
        TS_Union *u = with_failure_at(n, [&] { return TS_Union_CreateFromValueStruct(&single); });
        if (!u) {
            expect_reported();
            return;
        }
        for (const Given &g : given) {
            // A known value to recognise: if the set is refused, the union must still hold the
            // long 7, neither emptied nor half changed. It also replaces what the previous case
            // left.
            TS_Union_SetLong(u, 7);
            const bool set = with_failure_at(n, [&] { return TS_Union_SetValue(u, g.type, g.count, g.value); });
            if (!set) {
                expect_reported();
                EXPECT_EQ(TS_Union_GetLong(u), 7);
                continue;
            }
            EXPECT_EQ(u->dataType, g.type);
            // Set again from its own value struct.
            ValueStruct *own = with_failure_at(n, [&] { return TS_Union_GetValueStruct(u); });
            if (!own) {
                expect_reported();
                continue;
            }
            // The struct is given back with a single free, so its values lie either in that block
            // or still in the union. In the second case the set must copy them before it gives up
            // its old block.
            const bool again =
                with_failure_at(n, [&] { return TS_Union_SetValue(u, own->dataType, own->count, own->values); });
            if (!again)
                expect_reported();
            std::free(own);
            // These hold whether or not the second set worked: a refused one keeps the old value,
            // and a successful one stores the same type again. Either way the union owns its data.
            EXPECT_EQ(u->dataType, g.type);
            EXPECT_EQ(u->ownsData, 1);
        }

        TS_Value *value = TS_Value_Create();
        ASSERT_NE(value, nullptr);
        for (const Given &g : given) {
            // The union and the value are filled unarmed, so only the conversion to an object is
            // tried with a failure. One value serves all cases, each union replacing the one
            // before.
            TS_Union_SetValue(u, g.type, g.count, g.value);
            TS_Value_SetUnion(value, u);
            void *object = with_failure_at(n, [&] { return TS_Value_ToObject(value); });
            if (object)
                releaseRef(object);
            else
                expect_reported();
        }
        // Both are deleted, as setting the union on the value leaves the caller's union with the
        // caller.
        TS_Value_Delete(value);
        TS_Union_Delete(u);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_ts_value_test
