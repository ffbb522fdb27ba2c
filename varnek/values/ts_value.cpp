// TS_Value and TS_ValueSeq: a value with its flag, a column of values with
// one flag per value.  Both hold one reference of their union or union
// sequence; a value sequence owns its flag stream.
#include <cstddef>
#include <cstdlib>

#include "internal/values.h"
#include "ivrel_stream.h"
#include "varnek_ts_value.h"

// The Java binding reads these fields at these places.
static_assert(offsetof(TS_Value, header) == 0);
// The pointer must take 8 bytes, so a build with 4-byte pointers stops here. Since 48 + 8 = 56,
// the flag follows the union directly and ends at 58. The 6 bytes left up to 64 still count in the
// record's size.
static_assert(offsetof(TS_Value, u) == 48 && sizeof(TS_Value::u) == 8);
static_assert(offsetof(TS_Value, flag) == 56 && sizeof(TS_Value::flag) == 2);
static_assert(sizeof(TS_Value) == 64);
static_assert(offsetof(TS_ValueSeq, header) == 0);
static_assert(offsetof(TS_ValueSeq, u) == 48 && sizeof(TS_ValueSeq::u) == 8);
static_assert(offsetof(TS_ValueSeq, flags) == 56 && sizeof(TS_ValueSeq::flags) == 8);
static_assert(sizeof(TS_ValueSeq) == 64);

namespace {

// Gives ivrel::Kind the record type, the public operations and the teardown. The functions below
// reach create, destroy, release and increase through the alias Values.
struct ValueKind {
    using Record = TS_Value;
    using Operations = ivrel::Operations<TS_Value_Copy, TS_Value_Delete, TS_Value_Print, TS_Value_IncreaseRef>;
    static constexpr uint32_t type = OBJ_TS_VALUE;
    static constexpr const char *shortWord = "TS_Value";
    static constexpr const char *missing = "TS_Value";
    // Runs after the count reached 0, outside any lock.
    static void teardown(TS_Value *value) noexcept
    {
        // A value made by TS_Value_Create may never have been given a union. Only the value's own
        // reference is given back, so a caller who got the union from TS_Value_GetUnion can go on
        // using it.
        if (value->u)
            TS_Union_Delete(value->u);
        value->u = nullptr;
    }
};
using Values = ivrel::Kind<ValueKind>;

// Only the type is set; the other members of KindOps keep their defaults.
constexpr ivrel::KindOps kValueOps{.type = OBJ_TS_VALUE};
IVREL_REGISTER_KIND(kValueOps)

struct ValueSeqKind {
    using Record = TS_ValueSeq;
    using Operations =
        ivrel::Operations<TS_ValueSeq_Copy, TS_ValueSeq_Delete, TS_ValueSeq_Print, TS_ValueSeq_IncreaseRef>;
    static constexpr uint32_t type = OBJ_TS_VALUESEQ;
    static constexpr const char *shortWord = "TS_ValueSeq";
    static constexpr const char *missing = "TS_ValueSeq";
    // The union sequence loses one reference, but the flag stream is deleted outright. A pointer
    // got from TS_ValueSeq_GetFlags therefore ends with the last reference to the sequence.
    static void teardown(TS_ValueSeq *seq) noexcept
    {
        if (seq->u)
            TS_UnionSeq_Delete(seq->u);
        seq->u = nullptr;
        ShortStreamDelete(seq->flags);
        seq->flags = nullptr;
    }
};
using ValueSeqs = ivrel::Kind<ValueSeqKind>;

constexpr ivrel::KindOps kValueSeqOps{.type = OBJ_TS_VALUESEQ};
IVREL_REGISTER_KIND(kValueSeqOps)

#define CHECK_VALUE(value, failure) IVREL_CHECK_STRUCT(value, OBJ_TS_VALUE, "TS_Value", "TS_Value", failure)
#define CHECK_VALUESEQ(seq, failure) IVREL_CHECK_STRUCT(seq, OBJ_TS_VALUESEQ, "TS_ValueSeq", "TS_ValueSeq", failure)

}  // namespace

extern "C" {

// ---- TS_Value ---------------------------------------------------------------

VARNEK_API TS_Value *TS_Value_Create(void) noexcept
{
    TS_Value *value = Values::create();
    if (!value)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return value;
}

VARNEK_API TS_Value *TS_Value_CreateComplete(int32_t dataType, int32_t length, const void *data, int16_t flag) noexcept
{
    TS_Value *value = TS_Value_Create();
    if (!value)
        return nullptr;
    value->u = TS_Union_CreateComplete(dataType, length, data);
    if (!value->u) {
        // The value has not been handed out yet, so it is destroyed directly and not through
        // TS_Value_Delete. Its u is null here, so there is no union to give back.
        IVREL_EVENT();
        Values::destroy(value);
        return nullptr;
    }
    value->flag = flag;
    return value;
}

VARNEK_API TS_Value *TS_Value_Copy(TS_Value *value) noexcept
{
    CHECK_VALUE(value, nullptr);
    TS_Value *copy = TS_Value_Create();
    if (!copy)
        return nullptr;
    copy->flag = value->flag;
    // A missing union is copied as a missing one, after the union's own
    // refusal; a union held that cannot be copied fails the copy.
    copy->u = TS_Union_Copy(value->u);
    // A null result alone does not tell a missing union from a failed copy, so the source's
    // pointer decides. With value->u null the copy is returned, holding just the flag.
    if (!copy->u && value->u) {
        IVREL_EVENT();
        Values::destroy(copy);
        return nullptr;
    }
    return copy;
}

VARNEK_API ivbool TS_Value_Delete(TS_Value *value) noexcept
{
    CHECK_VALUE(value, FALSE);
    // Gives back one reference; the teardown runs when the count reaches 0. Without another
    // reference the caller must not use the pointer afterwards.
    return Values::release(value);
}

// Each successful call needs one more TS_Value_Delete to balance it.
VARNEK_API ivbool TS_Value_IncreaseRef(TS_Value *value) noexcept
{
    CHECK_VALUE(value, FALSE);
    Values::increase(value);
    return TRUE;
}

VARNEK_API int16_t TS_Value_GetFlag(TS_Value *value) noexcept
{
    // A failed check returns 0, which is also a possible flag, so the result alone does not show
    // the failure.
    CHECK_VALUE(value, 0);
    return value->flag;
}

VARNEK_API ivbool TS_Value_SetFlag(TS_Value *value, int16_t flag) noexcept
{
    CHECK_VALUE(value, FALSE);
    value->flag = flag;
    return TRUE;
}

VARNEK_API TS_Union *TS_Value_GetUnion(TS_Value *value) noexcept
{
    CHECK_VALUE(value, nullptr);
    if (!value->u)
        return nullptr;
    // This reference is the caller's, to be given back with TS_Union_Delete.
    TS_Union_IncreaseRef(value->u);
    return value->u;
}

VARNEK_API ivbool TS_Value_SetUnion(TS_Value *value, TS_Union *u) noexcept
{
    CHECK_VALUE(value, FALSE);
    // The new reference first: the union held may be the one given.
    if (u && !TS_Union_IncreaseRef(u))
        return FALSE;
    // Setting the union already held, with a count of 1, takes the count to 2 and back to 1;
    // deleting first would take it to 0 and end the union. A null u just clears the member. The
    // caller keeps its own reference.
    TS_Union *old = value->u;
    value->u = u;
    if (old)
        TS_Union_Delete(old);
    return TRUE;
}

// ---- TS_ValueSeq ------------------------------------------------------------

VARNEK_API TS_ValueSeq *TS_ValueSeq_Create(void) noexcept
{
    TS_ValueSeq *seq = ValueSeqs::create();
    if (!seq)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return seq;
}

VARNEK_API TS_ValueSeq *TS_ValueSeq_Copy(TS_ValueSeq *seq) noexcept
{
    CHECK_VALUESEQ(seq, nullptr);
    TS_ValueSeq *copy = TS_ValueSeq_Create();
    if (!copy)
        return nullptr;
    // Missing members are copied as missing ones, after the copy routines'
    // own refusals; a member held that cannot be copied fails the copy.
    copy->u = TS_UnionSeq_Copy(seq->u);
    bool failed = !copy->u && seq->u;
    if (!failed) {
        copy->flags = ShortStreamClone(seq->flags);
        // A null clone is a failure only when there was something to clone. A source with count 3
        // and a stream fails the copy, while one with count 0 yields a copy whose flags are null.
        failed = !copy->flags && seq->flags && seq->flags->count > 0 && seq->flags->stream;
    }
    if (failed) {
        IVREL_EVENT();
        // The union sequence may already be copied when the flags fail, so the record goes as a
        // whole and not just its memory.
        ValueSeqs::destroy(copy);
        return nullptr;
    }
    return copy;
}

VARNEK_API ivbool TS_ValueSeq_Delete(TS_ValueSeq *seq) noexcept
{
    CHECK_VALUESEQ(seq, FALSE);
    return ValueSeqs::release(seq);
}

VARNEK_API ivbool TS_ValueSeq_IncreaseRef(TS_ValueSeq *seq) noexcept
{
    CHECK_VALUESEQ(seq, FALSE);
    ValueSeqs::increase(seq);
    return TRUE;
}

// Lends the stream without a copy or a reference, unlike TS_ValueSeq_GetUnion. The caller must not
// delete it, and it is valid until another stream is set or the sequence ends.
VARNEK_API ShortStream *TS_ValueSeq_GetFlags(TS_ValueSeq *seq) noexcept
{
    CHECK_VALUESEQ(seq, nullptr);
    return seq->flags;
}

// On success the sequence takes over the stream and deletes it later, so one stream must not be
// given to two sequences. If the check fails, the stream stays the caller's. Null leaves the
// sequence without flags.
VARNEK_API ivbool TS_ValueSeq_SetFlags(TS_ValueSeq *seq, ShortStream *flags) noexcept
{
    CHECK_VALUESEQ(seq, FALSE);
    // Giving back the stream already held must not delete it, or the sequence would keep a pointer
    // to freed memory.
    if (seq->flags != flags)
        ShortStreamDelete(seq->flags);
    seq->flags = flags;
    return TRUE;
}

VARNEK_API TS_UnionSeq *TS_ValueSeq_GetUnion(TS_ValueSeq *seq) noexcept
{
    CHECK_VALUESEQ(seq, nullptr);
    if (!seq->u)
        return nullptr;
    TS_UnionSeq_IncreaseRef(seq->u);
    return seq->u;
}

VARNEK_API ivbool TS_ValueSeq_SetUnion(TS_ValueSeq *seq, TS_UnionSeq *u) noexcept
{
    CHECK_VALUESEQ(seq, FALSE);
    if (u && !TS_UnionSeq_IncreaseRef(u))
        return FALSE;
    // Same order as in TS_Value_SetUnion: reference, swap, then delete. The flag stream is not
    // touched, so keeping one flag per value is up to the caller.
    TS_UnionSeq *old = seq->u;
    seq->u = u;
    if (old)
        TS_UnionSeq_Delete(old);
    return TRUE;
}

}  // extern "C"
