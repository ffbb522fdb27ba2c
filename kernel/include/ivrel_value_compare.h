/* Value comparison under the kernel's selection condition codes, the sort
 * comparators for drivers, and two process-wide switches: the date-format
 * check and the instance cache.
 *
 * Value and operand pointers are value pointers: for DT_STRING and DT_DATE
 * the text itself, for every other type a pointer to the value laid out as
 * a value cell (ivrel_generic.h). */
#ifndef IVREL_VALUE_COMPARE_H
#define IVREL_VALUE_COMPARE_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* A selection condition code.  17 to 21 join conditions in a selection and
 * are never compared; 7, 11 and 12 are not used. */
typedef int32_t SelCondition;

#define SELCOND_EQ 1
#define SELCOND_NEQ 2
#define SELCOND_LT 3
#define SELCOND_GT 4
#define SELCOND_LTE 5
#define SELCOND_GTE 6
#define SELCOND_INSET 8
#define SELCOND_NOTINSET 9
#define SELCOND_CASEBLIND_EQ 10 /* same as SELCOND_CI_EQ */
#define SELCOND_LIKE 13
#define SELCOND_NOTLIKE 14
#define SELCOND_IS_NULL 15
#define SELCOND_IS_NOT_NULL 16
#define SELCOND_NOT 17
#define SELCOND_AND 18
#define SELCOND_OR 19
#define SELCOND_OPEN 20
#define SELCOND_CLOSE 21
#define SELCOND_CI_EQ 22
#define SELCOND_CI_NEQ 23
#define SELCOND_CI_LT 24
#define SELCOND_CI_GT 25
#define SELCOND_CI_LTE 26
#define SELCOND_CI_GTE 27
#define SELCOND_CI_INSET 28
#define SELCOND_CI_NOTINSET 29
#define SELCOND_CI_LIKE 30

/* The plain code of a case-blind code (10 and 22 give EQ, 23 NEQ, 24 LT,
 * 25 GT, 26 LTE, 27 GTE, 28 INSET, 29 NOTINSET, 30 LIKE), and then the byte
 * at caseBlind (when given) becomes 1.  Any other code comes back unchanged
 * and the byte is left alone. */
IVREL_API SelCondition ConditionCaseblind(SelCondition condition, uint8_t *caseBlind) IVREL_NOEXCEPT;

/* Whether the value satisfies the condition against the operand.  IS_NULL
 * holds exactly when there is no value, IS_NOT_NULL when there is one.
 * A condition the value's data type has no rule for (below) is false, and
 * traced as "CompareValue: Data type <%s> is not supported." when there is
 * a value.  Otherwise a missing value or operand: true.  An operand of
 * another data type is first brought to the value's type (a text is parsed,
 * for DT_ID as a DT_LONG; when that gives no value: true).  NOTINSET is the
 * negation of INSET (against one operand: not equal).  Texts: EQ, INSET,
 * NEQ, NOTINSET, LT, GT, LTE, GTE (by the bytes taken as unsigned), LIKE,
 * NOTLIKE (the operand is the wildcard pattern), each also case-blind (both
 * sides upper-cased); any other condition holds.  Numbers (DT_SHORT,
 * DT_BYTE, DT_LONG, DT_FLOAT, DT_DOUBLE, DT_LONGLONG, DS_LONGLONG as one
 * value, DT_ID as its 32-bit number, DT_ENUM as its number, DT_BOOLEAN as 0
 * or 1): EQ, INSET, NEQ, NOTINSET, LT, GT, LTE, GTE; any other condition
 * holds.  Dates: compared as seconds since 1970 in 32 bits (-1 for a date
 * that cannot be read); a side with a '/' is first read as
 * "YY/MM/DD hh:mm:ss".  DT_COMPLEX and DT_DCOMPLEX: EQ, INSET (equal in both
 * parts, in the value's precision), NEQ, NOTINSET (not equal), also
 * case-blind; an operand that is a number counts as its real part with no
 * imaginary part, one of any other type holds; no other condition has a
 * rule (complex values have no order).  No condition has a rule for any
 * other data type (byte strings, blobs, external references, sequences
 * other than DS_LONGLONG, unknown codes).  Nothing is reported here; the
 * conversions used report what they refuse (an unreadable date, a text that
 * is no value of the type, a text of a type without a text rule). */
IVREL_API ivbool CompareValue(int32_t dataType, const void *value, SelCondition condition, int32_t operandType,
                              const void *operand) IVREL_NOEXCEPT;

/* The condition against a Generic (its value) or a Sequence (true at the
 * first element that satisfies it; no elements: false; NOTINSET true when
 * no element is equal, so also for no elements), as CompareValue judges it:
 * a condition the data type has no rule for is false against either, and
 * traced once per call; any other object: true.
 * IS_NULL holds exactly for a missing value, IS_NOT_NULL for a present one,
 * whatever the object; any other condition fails for a missing value or a
 * missing object. */
IVREL_API ivbool CompareValueWithObject(const void *value, int32_t dataType, SelCondition condition,
                                        void *object) IVREL_NOEXCEPT;

/* Sort comparators over two values of one type, as qsort expects them.  A
 * missing a gives 1 (0 when b is missing too), a missing b -1.  The integer
 * forms return the 32-bit difference (CompareInt8, values as {low, high}
 * words: of the high words, or when equal of the low words); the real forms
 * the difference cut toward zero to 64 bits, of which the low 32 bits are
 * returned, so values less than 1 apart compare equal. */
IVREL_API int32_t CompareByte(const void *a, const void *b) IVREL_NOEXCEPT;
IVREL_API int32_t CompareInt2(const void *a, const void *b) IVREL_NOEXCEPT;
IVREL_API int32_t CompareInt4(const void *a, const void *b) IVREL_NOEXCEPT;
IVREL_API int32_t CompareInt8(const void *a, const void *b) IVREL_NOEXCEPT;
IVREL_API int32_t CompareReal4(const void *a, const void *b) IVREL_NOEXCEPT;
IVREL_API int32_t CompareReal8(const void *a, const void *b) IVREL_NOEXCEPT;

/* Switches the date-format check on (nonzero) or off; off at load. */
IVREL_API void activateCheckDateFormat(ivbool flag) IVREL_NOEXCEPT;

/* With the check off: true.  With it on, a date text must have at least 4
 * characters, all digits 0 to 9; otherwise (also for a missing text)
 * AO_BAD_PARAMETER and false. */
IVREL_API ivbool CheckDateFormat(const char *date) IVREL_NOEXCEPT;

/* Sets the instance-cache switch (nonzero: loaded instances may be reused)
 * and returns it as set (0 or 1); off at load.  The getter returns it. */
IVREL_API ivbool SetInstanceCache(ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool GetInstanceCache(void) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
