// Complex and external-reference sequences to their flat forms and back.
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"
#include "varnek_sequences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace sequence_conversions_test {

namespace {

// Flattens sequences of complex numbers and of external references and builds them back, checking
// counts, contents and how missing input is told from empty input. A complex number takes two flat
// entries and a reference three texts, so the flat count is a multiple of the element count, and
// an incomplete tail still makes an element on the way back. The number blocks are released with
// std::free, sequences and string lists with their own delete functions.
TEST(SequenceConversions, ComplexValuesFlattenAndComeBack)
{
    ComplexSequence *values = ComplexSequenceCreate(3);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(values->sequence[k].real, 0.0f);
        values->sequence[k] = T_COMPLEX{float(k), float(10 + k)};
    }
    // Starts at -1 so that the 6 below can only have been written by the conversion.
    int32_t n = -1;
    float *flat = ComplexSeq2Real4Seq(values, &n);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(std::vector<float>(flat, flat + 6), (std::vector<float>{0, 10, 1, 11, 2, 12}));
    ComplexSequence *back = Real4Seq2ComplexSeq(flat, n);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 3);
    EXPECT_EQ(back->sequence[2].imaginary, 12.0f);
    std::free(flat);
    ComplexSequenceDelete(values);
    SelOperatorSequenceDelete(back);  // one operation under three names

    // An odd count: the last value lacks its imaginary part.
    const double odd[] = {1, 2, 3};
    // Three numbers round up to two elements, {1, 2} and {3, 0}. The filled-in zero then counts
    // like any other part, so flattening gives four numbers, not three.
    DComplexSequence *d = Real8Seq2DComplexSeq(odd, 3);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->count, 2);
    EXPECT_EQ(d->sequence[0].real, 1.0);
    EXPECT_EQ(d->sequence[0].imaginary, 2.0);
    EXPECT_EQ(d->sequence[1].real, 3.0);
    EXPECT_EQ(d->sequence[1].imaginary, 0.0);
    int32_t dn = 0;
    double *dflat = DComplexSeq2Real8Seq(d, &dn);
    EXPECT_EQ(dn, 4);
    std::free(dflat);
    DComplexSequenceDelete(d);
}

TEST(SequenceConversions, EmptyAndMissingComplexSequences)
{
    ComplexSequence *empty = ComplexSequenceCreate(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(empty->sequence, nullptr);
    // The 7 is a marker: an empty sequence must overwrite it with 0, while the missing sequence
    // further down must leave it alone.
    int32_t n = 7;
    float *flat = ComplexSeq2Real4Seq(empty, &n);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(n, 0);
    // Even with a count of 0 the block has one readable element, and the caller still has to free
    // it.
    EXPECT_EQ(flat[0], 0.0f);
    std::free(flat);
    ComplexSequenceDelete(empty);

    n = 7;
    EXPECT_EQ(ComplexSeq2Real4Seq(nullptr, &n), nullptr);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(DComplexSeq2Real8Seq(nullptr, nullptr), nullptr);

    const float some[] = {1, 2};
    // A count without an array and an array without a count both give an empty sequence, not null.
    for (ComplexSequence *none : {Real4Seq2ComplexSeq(nullptr, 4), Real4Seq2ComplexSeq(some, 0)}) {
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->count, 0);
        EXPECT_NE(none->sequence, nullptr);  // room for one element
        ComplexSequenceDelete(none);
    }
    ComplexSequenceDelete(nullptr);
}

TEST(SequenceConversions, ExternalReferencesBecomeThreeTextsEach)
{
    ExternalReferenceSequence *references = ExternalReferenceSequenceCreate(2);
    ASSERT_NE(references, nullptr);
    // The texts are heap copies because the sequence's delete releases them. The null MIME type
    // must become an empty text in the list, or the texts after it would move up by one.
    references->sequence[0] = T_ExternalReference{strdup("d0"), nullptr, strdup("l0")};
    references->sequence[1] = T_ExternalReference{strdup("d1"), strdup("m1"), strdup("l1")};
    StringList *list = ExternalReferenceSeq2StringList(references);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 6);
    const std::vector<std::string> texts(list->stream, list->stream + 6);
    EXPECT_EQ(texts, (std::vector<std::string>{"d0", "", "l0", "d1", "m1", "l1"}));
    ExternalReferenceSequenceDelete(references);

    // Four texts: a second reference with its description alone.
    list->count = 4;
    ExternalReferenceSequence *back = StringList2ExternalReferenceSeq(list);
    // The true count is put back before the delete, so that the two texts hidden by the shortened
    // count are seen again.
    list->count = 6;
    StringListDelete(list);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 2);
    EXPECT_STREQ(back->sequence[0].description, "d0");
    // A null MIME type does not survive the round trip: it returns as an empty text. Null comes
    // back only for texts the list does not reach.
    EXPECT_STREQ(back->sequence[0].mimeType, "");
    EXPECT_STREQ(back->sequence[0].location, "l0");
    EXPECT_STREQ(back->sequence[1].description, "d1");
    EXPECT_EQ(back->sequence[1].mimeType, nullptr);
    EXPECT_EQ(back->sequence[1].location, nullptr);
    ExternalReferenceSequenceDelete(back);

    ExternalReferenceSequence *empty = ExternalReferenceSequenceCreate(0);
    StringList *none = ExternalReferenceSeq2StringList(empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    StringListDelete(none);
    ExternalReferenceSequenceDelete(empty);
    EXPECT_EQ(ExternalReferenceSeq2StringList(nullptr), nullptr);
    // The directions differ on null: no sequence gives no list, but no list gives an empty
    // sequence that must be deleted.
    ExternalReferenceSequence *fromNothing = StringList2ExternalReferenceSeq(nullptr);
    ASSERT_NE(fromNothing, nullptr);
    EXPECT_EQ(fromNothing->count, 0);
    ExternalReferenceSequenceDelete(fromNothing);
    ExternalReferenceSequenceDelete(nullptr);
}

}  // namespace

}  // namespace sequence_conversions_test
