// Complex and external-reference sequences, and their conversions to the
// flat forms that the typed value containers keep.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "internal/values.h"
#include "ivrel_string.h"
#include "varnek_sequences.h"

// The sequence records cross into the Java binding as {count, array}.
static_assert(offsetof(ComplexSequence, count) == 0 && offsetof(ComplexSequence, sequence) == 8 &&
              sizeof(ComplexSequence) == 16);
// ComplexSequenceDelete reads other sequence heads through the ComplexSequence type, so the array
// pointer has to stay at offset 8 in these records too; a changed layout stops the build here.
static_assert(offsetof(DComplexSequence, sequence) == 8 && sizeof(DComplexSequence) == 16);
static_assert(offsetof(ExternalReferenceSequence, sequence) == 8 && sizeof(ExternalReferenceSequence) == 16);
// Three pointers fill the 24 bytes of an external reference, so these checks hold only where a
// pointer takes eight bytes.
static_assert(sizeof(T_COMPLEX) == 8 && sizeof(T_DCOMPLEX) == 16 && sizeof(T_ExternalReference) == 24 &&
              offsetof(T_ExternalReference, mimeType) == 8 && offsetof(T_ExternalReference, location) == 16);

namespace {

// A new sequence head with a zeroed array of `room` elements and the given
// count; NULL with AO_NO_MEMORY.
template <typename Sequence>
Sequence *make_sequence(int32_t count, int32_t room) noexcept
{
    auto *sequence = static_cast<Sequence *>(std::calloc(1, sizeof(Sequence)));
    if (!sequence) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (room > 0) {
        // The zeroing matters to the callers: an element or text that a conversion never fills
        // reads as 0 or NULL, and a half-filled sequence can still be deleted.
        sequence->sequence = static_cast<decltype(sequence->sequence)>(std::calloc(room, sizeof(*sequence->sequence)));
        if (!sequence->sequence) {
            std::free(sequence);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
    }
    sequence->count = count;
    return sequence;
}

// A count below 1 gives a head with count 0 and a NULL array, unlike the conversions below, which
// give empty input an array of one element.
template <typename Sequence>
Sequence *create(int32_t count) noexcept
{
    return count < 1 ? make_sequence<Sequence>(0, 0) : make_sequence<Sequence>(count, count);
}

// Lays the pairs out as real, imaginary, real, imaginary: {1, 2}, {3, 4} becomes 1, 2, 3, 4 and
// countOut receives 4. The array comes from calloc and passes to the caller. When NULL is
// returned, countOut is left as it was.
template <typename Real, typename Sequence>
Real *to_reals(const Sequence *sequence, int32_t *countOut) noexcept
{
    if (!sequence)
        return nullptr;
    const bool any = sequence->count > 0 && sequence->sequence;
    // An empty sequence still gets one zeroed element, so its result differs from the NULL of a
    // failure; only countOut, then 0, tells that there are no values. The count is widened before
    // it is doubled, which keeps the size out of 32-bit arithmetic.
    const size_t reals = any ? 2 * static_cast<size_t>(sequence->count) : 1;
    auto *values = static_cast<Real *>(std::calloc(reals, sizeof(Real)));
    if (!values) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (any)
        for (int32_t k = 0; k < sequence->count; ++k) {
            values[2 * k] = sequence->sequence[k].real;
            values[2 * k + 1] = sequence->sequence[k].imaginary;
        }
    if (countOut)
        *countOut = any ? 2 * sequence->count : 0;
    return values;
}

// The reverse of to_reals. NULL or empty input gives a sequence of count 0, so a NULL result means
// that memory ran out.
template <typename Sequence, typename Real>
Sequence *from_reals(const Real *values, int32_t n) noexcept
{
    if (!values || n < 1)
        return make_sequence<Sequence>(0, 1);
    // Rounds up without forming n + 1, which would overflow at the largest n: 5 values make 2 + 1
    // = 3 elements.
    const int32_t count = n / 2 + n % 2;
    Sequence *sequence = make_sequence<Sequence>(count, count);
    if (!sequence)
        return nullptr;
    for (int32_t k = 0; k < count; ++k) {
        sequence->sequence[k].real = values[2 * k];
        // With an odd n the last element has no partner value, and its imaginary part keeps the 0
        // from make_sequence. For n = 5 and k = 2, index 5 is not below 5.
        if (2 * k + 1 < n)
            sequence->sequence[k].imaginary = values[2 * k + 1];
    }
    return sequence;
}

// Each text must come from the malloc family or be NULL, which free ignores. Clearing the record
// leaves no pointer to freed text behind.
void free_reference(T_ExternalReference &reference) noexcept
{
    std::free(reference.description);
    std::free(reference.mimeType);
    std::free(reference.location);
    reference = T_ExternalReference{};
}

}  // namespace

extern "C" {

VARNEK_API ComplexSequence *ComplexSequenceCreate(int32_t count) noexcept { return create<ComplexSequence>(count); }

VARNEK_API DComplexSequence *DComplexSequenceCreate(int32_t count) noexcept { return create<DComplexSequence>(count); }

VARNEK_API ExternalReferenceSequence *ExternalReferenceSequenceCreate(int32_t count) noexcept
{
    return create<ExternalReferenceSequence>(count);
}

// Any {count, array} sequence whose elements own nothing.
VARNEK_API void ComplexSequenceDelete(void *sequence) noexcept
{
    if (!sequence)
        return;
    std::free(static_cast<ComplexSequence *>(sequence)->sequence);
    std::free(sequence);
}

VARNEK_API void DComplexSequenceDelete(void *sequence) noexcept { ComplexSequenceDelete(sequence); }

VARNEK_API void SelOperatorSequenceDelete(void *sequence) noexcept { ComplexSequenceDelete(sequence); }

// Elements own their three texts, so these sequences must come here: ComplexSequenceDelete would
// free the array and leak the texts. A partly filled sequence is fine, since its untouched fields
// are NULL.
VARNEK_API void ExternalReferenceSequenceDelete(ExternalReferenceSequence *sequence) noexcept
{
    if (!sequence)
        return;
    if (sequence->sequence)
        for (int32_t k = 0; k < sequence->count; ++k)
            free_reference(sequence->sequence[k]);
    std::free(sequence->sequence);
    std::free(sequence);
}

VARNEK_API float *ComplexSeq2Real4Seq(const ComplexSequence *sequence, int32_t *countOut) noexcept
{
    return to_reals<float>(sequence, countOut);
}

VARNEK_API double *DComplexSeq2Real8Seq(const DComplexSequence *sequence, int32_t *countOut) noexcept
{
    return to_reals<double>(sequence, countOut);
}

VARNEK_API ComplexSequence *Real4Seq2ComplexSeq(const float *values, int32_t n) noexcept
{
    return from_reals<ComplexSequence>(values, n);
}

VARNEK_API DComplexSequence *Real8Seq2DComplexSeq(const double *values, int32_t n) noexcept
{
    return from_reals<DComplexSequence>(values, n);
}

// Each reference becomes three consecutive entries: description, mimeType, location. Reference k
// starts at entry 3 * k, so two references fill entries 0 to 5. The texts are cloned and the list
// shares nothing with the sequence.
VARNEK_API StringList *ExternalReferenceSeq2StringList(const ExternalReferenceSequence *sequence) noexcept
{
    if (!sequence)
        return nullptr;
    if (sequence->count < 1 || !sequence->sequence) {
        // The list is created with room for one entry and its count then set to 0, so an empty
        // sequence yields an empty list rather than the NULL that stands for no sequence or no
        // memory.
        StringList *list = StringListCreate(1);
        if (!list) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
        list->count = 0;
        return list;
    }
    StringList *list = StringListCreate(3 * sequence->count);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    for (int32_t k = 0; k < sequence->count; ++k) {
        const T_ExternalReference &reference = sequence->sequence[k];
        const char *texts[3] = {reference.description, reference.mimeType, reference.location};
        for (int32_t t = 0; t < 3; ++t) {
            list->stream[3 * k + t] = strclone(texts[t]);
            if (!list->stream[3 * k + t]) {
                StringListDelete(list);
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                return nullptr;
            }
        }
    }
    return list;
}

// Reads the order that ExternalReferenceSeq2StringList writes, cloning each text. A NULL or empty
// list gives a sequence of count 0.
VARNEK_API ExternalReferenceSequence *StringList2ExternalReferenceSeq(const StringList *list) noexcept
{
    if (!list || list->count < 1)
        return make_sequence<ExternalReferenceSequence>(0, 1);
    // A started group of three counts as a whole reference: 4 entries make 1 + 1 = 2 references.
    const int32_t count = list->count / 3 + (list->count % 3 ? 1 : 0);
    ExternalReferenceSequence *sequence = make_sequence<ExternalReferenceSequence>(count, count);
    if (!sequence)
        return nullptr;
    for (int32_t k = 0; k < count; ++k) {
        char **fields[3] = {&sequence->sequence[k].description, &sequence->sequence[k].mimeType,
                            &sequence->sequence[k].location};
        // The second condition stops inside an incomplete last group. With 4 entries, reference 1
        // gets only its description from entry 3, and its other two texts stay NULL.
        for (int32_t t = 0; t < 3 && 3 * k + t < list->count; ++t) {
            *fields[t] = strclone(list->stream[3 * k + t]);
            if (!*fields[t]) {
                // The delete releases the texts cloned so far along with the array; the fields not
                // reached yet are still NULL.
                ExternalReferenceSequenceDelete(sequence);
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                return nullptr;
            }
        }
    }
    return sequence;
}

}  // extern "C"
