/* Sequences of complex values and of external references, and their flat
 * forms.
 *
 * The ODS interface passes complex numbers and external references as
 * counted sequences of records; the typed value containers (TS_Union,
 * TS_UnionSeq) keep them flat: complex values as an array of real numbers
 * (real part, imaginary part of each value in turn), external references as
 * a string list of three texts per reference (description, mime type,
 * location).  The routines here convert one form into the other.
 *
 * Every result belongs to the caller: arrays are freed with free(), string
 * lists with StringListDelete, sequences with their delete routine.  Out of
 * memory is reported as AO_NO_MEMORY and gives no result.  The conversions
 * trust the counts they are given. */
#ifndef VARNEK_SEQUENCES_H
#define VARNEK_SEQUENCES_H

#include "ivrel_datatypes.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "varnek_base.h"

IVREL_EXTERN_C_BEGIN

/* A complex value: real part, imaginary part (32-bit or 64-bit floats). */
typedef IvrelComplex T_COMPLEX;
typedef IvrelDComplex T_DCOMPLEX;
/* An external reference: description, mimeType, location, each an owned
 * text or NULL. */
typedef DT_ExternalReference T_ExternalReference;

/* Counted sequences: count elements stored one after the other in a
 * separately allocated array that the sequence owns. */
typedef struct ComplexSequence {
    int32_t count;
    T_COMPLEX *sequence;
} ComplexSequence;

typedef struct DComplexSequence {
    int32_t count;
    T_DCOMPLEX *sequence;
} DComplexSequence;

typedef struct ExternalReferenceSequence {
    int32_t count;
    T_ExternalReference *sequence;
} ExternalReferenceSequence;

/* A new sequence of count zeroed elements (the caller's, freed with its
 * delete routine); a count below 1 gives an empty sequence (count 0, no
 * array).  NULL with AO_NO_MEMORY when memory runs out. */
VARNEK_API ComplexSequence *ComplexSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API DComplexSequence *DComplexSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API ExternalReferenceSequence *ExternalReferenceSequenceCreate(int32_t count) VARNEK_NOEXCEPT;

/* Frees the element array and the head of any sequence whose elements own
 * nothing ({count, array}); one operation under three names.  A missing
 * sequence is ignored. */
VARNEK_API void ComplexSequenceDelete(void *sequence) VARNEK_NOEXCEPT;
VARNEK_API void DComplexSequenceDelete(void *sequence) VARNEK_NOEXCEPT;
VARNEK_API void SelOperatorSequenceDelete(void *sequence) VARNEK_NOEXCEPT;
/* Frees the three texts of every element, the array and the head (a
 * sequence without array: the head only).  A missing sequence is ignored. */
VARNEK_API void ExternalReferenceSequenceDelete(ExternalReferenceSequence *sequence) VARNEK_NOEXCEPT;

/* A new array of 2 x count floats, real and imaginary part of each value in
 * turn; their number goes to *countOut when countOut is given.  A sequence
 * of count 0 or without array gives a zeroed array of one float and
 * *countOut 0.  A missing sequence gives NULL and leaves *countOut alone. */
VARNEK_API float *ComplexSeq2Real4Seq(const ComplexSequence *sequence, int32_t *countOut) VARNEK_NOEXCEPT;
VARNEK_API double *DComplexSeq2Real8Seq(const DComplexSequence *sequence, int32_t *countOut) VARNEK_NOEXCEPT;

/* A new sequence of (n + 1) / 2 values from n floats: value k is
 * (values[2k], values[2k+1]); for an odd n the last imaginary part is 0.
 * Missing values or n below 1 give a sequence of count 0 (with room for one
 * zeroed element that the count does not include). */
VARNEK_API ComplexSequence *Real4Seq2ComplexSeq(const float *values, int32_t n) VARNEK_NOEXCEPT;
VARNEK_API DComplexSequence *Real8Seq2DComplexSeq(const double *values, int32_t n) VARNEK_NOEXCEPT;

/* A new string list of 3 x count copies: description, mimeType and location
 * of each reference in turn (a missing text becomes an empty one).  A
 * sequence of count 0 or without array gives a list of count 0; a missing
 * sequence gives NULL without a report. */
VARNEK_API StringList *ExternalReferenceSeq2StringList(const ExternalReferenceSequence *sequence) VARNEK_NOEXCEPT;
/* A new sequence of (n + 2) / 3 references from a list of n texts:
 * reference k takes copies of texts 3k, 3k+1 and 3k+2 as description,
 * mimeType and location; fields past the end of the list stay NULL.  A
 * missing list or one of count below 1 gives a sequence of count 0 (with room
 * for one zeroed element). */
VARNEK_API ExternalReferenceSequence *StringList2ExternalReferenceSeq(const StringList *list) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
