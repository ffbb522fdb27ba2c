// Running out of memory in the API library's value structures (blobs, the
// sequence conversions, TS_Union, TS_UnionSeq), one allocation at a time:
// each call runs with its first, second, ... allocation failing until it
// runs with none failing.  A call gives its full result, or its failure
// value with a report; a refused setter leaves the value it had, and
// everything a step got is given back (the sanitizer build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"

#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"
#include "varnek_blob.h"
#include "varnek_sequences.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace alloc_failure_varnek_values_test {

namespace {

using namespace ivtest::alloc_walk;

// kValue points at this array instead of holding a copy, so neither may be freed. The five bytes
// give the lengths expected below: 5 after a create or a set, 10 after an append.
unsigned char kBytes[] = {1, 2, 3, 4, 5};
const ByteStream kValue{5, kBytes};

// Runs with no failure armed, so a walk starts from complete input. The texts come from strdup
// because they are released along with the sequence by ExternalReferenceSequenceDelete. The second
// reference has a null middle text, so copies and conversions also meet a missing string.
ExternalReferenceSequence *two_references()
{
    ExternalReferenceSequence *s = ExternalReferenceSequenceCreate(2);
    s->sequence[0] = T_ExternalReference{strdup("d0"), strdup("m0"), strdup("l0")};
    s->sequence[1] = T_ExternalReference{strdup("d1"), nullptr, strdup("l1")};
    return s;
}

TEST(VarnekValuesAllocationFailure, Blobs)
{
    // Built outside the walk, so it is whole in each round and copies can be compared with it.
    Blob *source = Blob_Create("header", &kValue);
    // The calls wrapped in one round share the same n, each with its own count of allocations. A
    // call that needs fewer than n allocations completes, so the steps that depend on its result
    // are reached in later rounds.
    walk([&](int64_t n) {
        Blob *made = with_failure_at(n, [] { return Blob_Create("h", &kValue); });
        if (made)
            EXPECT_EQ(Blob_GetLength(made), 5);
        else
            expect_reported();
        // Also reached with null after a refused create, as are the other releases at the end of a
        // step.
        releaseRef(made);

        Blob *copy = with_failure_at(n, [&] { return Blob_Copy(source); });
        if (copy)
            EXPECT_TRUE(Blob_Compare(copy, source));
        else
            expect_reported();

        if (copy) {
            // An append is all or nothing: 5 + 5 = 10 bytes when it works, the old 5 when it is
            // refused.
            const bool appended = with_failure_at(n, [&] { return Blob_Append(copy, &kValue); });
            EXPECT_EQ(Blob_GetLength(copy), appended ? 10 : 5);
            if (!appended)
                expect_reported();
            // Unlike the append, a refused set is expected to leave the blob empty, with length 0
            // whether it held 5 or 10 bytes before. A successful one replaces the content, giving
            // 5 again.
            const bool set = with_failure_at(n, [&] { return Blob_Set(copy, &kValue); });
            EXPECT_EQ(Blob_GetLength(copy), set ? 5 : 0);
            if (!set)
                expect_reported();
            const bool header = with_failure_at(n, [&] { return Blob_SetHeader(copy, "new"); });
            if (!header)
                expect_reported();
        }
        releaseRef(copy);

        // Asks for less than the whole value, so a length of 3 tells the part from the full five
        // bytes.
        ByteStream *part = with_failure_at(n, [&] { return Blob_Get(source, 1, 3); });
        if (part)
            EXPECT_EQ(part->length, 3);
        else
            expect_reported();
        ByteStreamDelete(part);

        char *header = with_failure_at(n, [&] { return Blob_GetHeader(source); });
        if (header)
            EXPECT_STREQ(header, "header");
        else
            expect_reported();
        std::free(header);

        // The printed text is not compared; the step is there to run the allocations of printing
        // with failures.
        ivtest::trace_text([&] { with_failure_at(n, [&] { return Blob_Print(source); }); });

        BlobRecord *record = with_failure_at(n, [&] { return Blob_GetIvrelStruct(source); });
        // Ends this round only, not the walk. Leaving here is fine because the steps above have
        // already released what they got; a step added earlier must do the same.
        if (!record) {
            expect_reported();
            return;
        }
        EXPECT_EQ(record->valueLength, 5);
        // Created with no failure armed, so a refusal in the next call can only come from
        // Blob_SetIvrelStruct itself.
        Blob *target = Blob_Create(nullptr, nullptr);
        const bool exchanged = with_failure_at(n, [&] { return Blob_SetIvrelStruct(target, record); });
        if (exchanged)
            EXPECT_TRUE(Blob_Compare(target, source));
        else
            expect_reported();
        releaseRef(target);
        // The record stays with the caller even after Blob_SetIvrelStruct has read it, so its two
        // buffers and then the record itself are freed here.
        std::free(record->header);
        std::free(record->values);
        std::free(record);
    });
    releaseRef(source);
}

TEST(VarnekValuesAllocationFailure, SequenceConversions)
{
    ExternalReferenceSequence *references = two_references();
    // Four floats make two complex numbers, and flattening them again must report a count of 4.
    const float reals[] = {1, 2, 3, 4};
    walk([&](int64_t n) {
        ComplexSequence *complex = with_failure_at(n, [&] { return Real4Seq2ComplexSeq(reals, 4); });
        if (!complex) {
            expect_reported();
        } else {
            int32_t count = 0;
            float *flat = with_failure_at(n, [&] { return ComplexSeq2Real4Seq(complex, &count); });
            if (flat)
                EXPECT_EQ(count, 4);
            else
                expect_reported();
            std::free(flat);
        }
        ComplexSequenceDelete(complex);

        StringList *list = with_failure_at(n, [&] { return ExternalReferenceSeq2StringList(references); });
        if (!list) {
            expect_reported();
            return;
        }
        // Each reference takes three places in the list, and the null text keeps its place: 2 * 3
        // = 6. The way back divides by three again and gives 2.
        EXPECT_EQ(list->count, 6);
        ExternalReferenceSequence *back = with_failure_at(n, [&] { return StringList2ExternalReferenceSeq(list); });
        if (back)
            EXPECT_EQ(back->count, 2);
        else
            expect_reported();
        ExternalReferenceSequenceDelete(back);
        StringListDelete(list);
    });
    ExternalReferenceSequenceDelete(references);
}

TEST(VarnekValuesAllocationFailure, Unions)
{
    ExternalReferenceSequence *references = two_references();
    Blob *blob = Blob_Create("h", &kValue);
    ComplexSequence *complex = ComplexSequenceCreate(2);
    walk([&](int64_t n) {
        TS_Union *u = with_failure_at(n, [] { return TS_Union_Create(); });
        if (!u) {
            expect_reported();
            return;
        }
        // The long 1 is a marker: if the following setter is refused, reading 1 back shows that
        // the union kept its earlier value.
        TS_Union_SetLong(u, 1);
        const bool blobSet = with_failure_at(n, [&] { return TS_Union_SetBlob(u, blob); });
        if (blobSet) {
            Blob *back = with_failure_at(n, [&] { return TS_Union_GetBlob(u); });
            if (back)
                EXPECT_TRUE(Blob_Compare(back, blob));
            else
                expect_reported();
            releaseRef(back);
            TS_Union *copy = with_failure_at(n, [&] { return TS_Union_Copy(u); });
            if (copy)
                EXPECT_EQ(copy->value.blobVal.valueLength, u->value.blobVal.valueLength);
            else
                expect_reported();
            releaseRef(copy);
        } else {
            expect_reported();
            EXPECT_EQ(TS_Union_GetLong(u), 1);
        }

        // Puts the marker back, since the union may still hold the blob from the step above.
        TS_Union_SetLong(u, 1);
        const bool refsSet = with_failure_at(n, [&] { return TS_Union_SetExternalReferenceSeq(u, references); });
        if (refsSet) {
            ExternalReferenceSequence *back = with_failure_at(n, [&] { return TS_Union_GetExternalReferenceSeq(u); });
            if (back)
                EXPECT_EQ(back->count, 2);
            else
                expect_reported();
            ExternalReferenceSequenceDelete(back);
            TS_Union *copy = with_failure_at(n, [&] { return TS_Union_Copy(u); });
            // A copy may come back although its content could not be duplicated. That is accepted
            // only if the last error is AO_NO_MEMORY; otherwise it must hold both references.
            if (copy)
                EXPECT_TRUE(TS_Union_GetLength(copy) == 2 || ERR_GetLast() == AO_NO_MEMORY);
            else
                expect_reported();
            releaseRef(copy);
        } else {
            expect_reported();
            EXPECT_EQ(TS_Union_GetLong(u), 1);
        }

        // Copies the structure but shares its strings with references, which still needs them in
        // later rounds, so nothing is freed through this variable.
        const T_ExternalReference one{references->sequence[0]};
        const bool oneSet = with_failure_at(n, [&] { return TS_Union_SetExternalReference(u, &one); });
        if (oneSet) {
            T_ExternalReference *back = with_failure_at(n, [&] { return TS_Union_GetExternalReference(u); });
            if (back)
                EXPECT_STREQ(back->location, "l0");
            else
                expect_reported();
            DT_ExternalReferenceDelete(back);
        } else {
            // No marker is checked here, because the union was not reset and may hold either the
            // references or the long 1.
            expect_reported();
        }

        TS_Union_SetLong(u, 1);
        // The array is handed over to the union, so it is not freed here. It gives the print below
        // a sequence to go through instead of a single value.
        TS_Union_SetLongSeq(u, 3, static_cast<int32_t *>(std::calloc(3, sizeof(int32_t))));
        ivtest::trace_text([&] { with_failure_at(n, [&] { return TS_Union_Print(u); }); });
        TS_Union_SetLong(u, 1);
        const bool complexSet = with_failure_at(n, [&] { return TS_Union_SetComplexSeq(u, complex); });
        if (complexSet) {
            ComplexSequence *back = with_failure_at(n, [&] { return TS_Union_GetComplexSeq(u); });
            if (back)
                EXPECT_EQ(back->count, 2);
            else
                expect_reported();
            ComplexSequenceDelete(back);
        } else {
            expect_reported();
            EXPECT_EQ(TS_Union_GetLong(u), 1);
        }
        TS_Union_Delete(u);
    });
    // The inputs are released only after the last round, as each round passes the same ones to the
    // setters.
    ComplexSequenceDelete(complex);
    releaseRef(blob);
    ExternalReferenceSequenceDelete(references);
}

TEST(VarnekValuesAllocationFailure, UnionSequences)
{
    ExternalReferenceSequence *references = two_references();
    LongStream *index = LongStreamCreate(1);
    walk([&](int64_t n) {
        TS_UnionSeq *seq = with_failure_at(n, [] { return TS_UnionSeq_Create(); });
        if (!seq) {
            expect_reported();
            return;
        }
        // Texts filled element by element, then packed.
        TS_UnionSeq_SetDataType(seq, DT_STRING);
        const bool made = with_failure_at(n, [&] { return TS_UnionSeq_CreateArray(seq, 2); });
        if (made) {
            // Only element 1 is filled. Element 0 stays unset, so that packing has to deal with an
            // empty place in front of a text.
            const bool set = with_failure_at(n, [&] { return TS_UnionSeq_SetArrayElement(seq, 1, "text"); });
            if (!set)
                expect_reported();
            TS_UnionSeq *copy = with_failure_at(n, [&] { return TS_UnionSeq_Copy(seq); });
            if (!copy)
                expect_reported();
            releaseRef(copy);
            char *packed = with_failure_at(n, [&] { return TS_UnionSeq_GetString(seq); });
            // Packed texts lie one after another, each with its terminator. With the set done that
            // is one zero byte for element 0 and "text" with its zero, 1 + 5 = 6 bytes; with the
            // set refused it is two empty texts, 2 bytes, the second zero being the literal's own
            // terminator.
            if (packed)
                EXPECT_EQ(std::memcmp(packed, set ? "\0text" : "\0", set ? 6 : 2), 0);
            else
                expect_reported();
            // Setting again unpacks the packed array.
            if (packed && with_failure_at(n, [&] { return TS_UnionSeq_SetArrayElement(seq, 0, "zero"); })) {
                // The returned text still belongs to the sequence and is not freed, unlike the
                // byte string entry below.
                EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(seq, 0)), "zero");
            }
        } else {
            expect_reported();
        }

        // Byte strings.
        TS_UnionSeq_SetDataType(seq, DT_BYTESTR);
        if (with_failure_at(n, [&] { return TS_UnionSeq_CreateArray(seq, 2); })) {
            if (with_failure_at(n, [&] { return TS_UnionSeq_SetArrayElement(seq, 0, &kValue); })) {
                ByteStream *entry =
                    with_failure_at(n, [&] { return static_cast<ByteStream *>(TS_UnionSeq_GetArrayElement(seq, 0)); });
                if (entry) {
                    EXPECT_EQ(entry->length, 5);
                }
                // Releases just the ByteStream block with free; ByteStreamDelete is not used, so
                // the bytes it points to are left alone.
                std::free(entry);
            }
        }

        // Blobs copied record by record.
        TS_UnionSeq_SetDataType(seq, DT_BLOB);
        if (with_failure_at(n, [&] { return TS_UnionSeq_CreateArray(seq, 2); })) {
            // The record is built by hand with no failure armed and put straight into the array,
            // whose elements are pointers to records. From then on the sequence owns it, and only
            // the copying is tested.
            auto *record = static_cast<BlobRecord *>(std::calloc(1, sizeof(BlobRecord)));
            record->header = strdup("h");
            record->values = static_cast<unsigned char *>(std::malloc(2));
            record->valueLength = 2;
            static_cast<BlobRecord **>(seq->values)[0] = record;
            TS_UnionSeq *copy = with_failure_at(n, [&] { return TS_UnionSeq_Copy(seq); });
            // A copy without values counts as a failure too and must have been reported.
            if (copy && copy->values)
                EXPECT_EQ(static_cast<BlobRecord **>(copy->values)[0]->valueLength, 2);
            else
                expect_reported();
            releaseRef(copy);
        }

        const bool indexed = with_failure_at(n, [&] { return TS_UnionSeq_SetIndexList(seq, index); });
        if (!indexed)
            expect_reported();

        const bool refs = with_failure_at(n, [&] { return TS_UnionSeq_SetExternalReference(seq, references); });
        if (refs) {
            ExternalReferenceSequence *back = with_failure_at(n, [&] { return TS_UnionSeq_GetExternalReference(seq); });
            if (back)
                EXPECT_EQ(back->count, 2);
            else
                expect_reported();
            ExternalReferenceSequenceDelete(back);
        } else {
            expect_reported();
        }
        {
            ivtest::trace_text([&] {
                // Local to the lambda, so the level applies to this print and not to the rest of
                // the round.
                ivtest::DebugLevel level(10);
                with_failure_at(n, [&] { return TS_UnionSeq_Print(seq); });
            });
        }
        TS_UnionSeq_Delete(seq);
    });
    LongStreamDelete(index);
    ExternalReferenceSequenceDelete(references);
}

}  // namespace

}  // namespace alloc_failure_varnek_values_test
