// The name-value records: a name with a value or a column of values, and a
// unit by name or by id.  The six records share their routines, written once
// over the record's description below.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "internal/name_values.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"

// The Java binding reads these fields at these places, and a NameValue is
// also an element of a name-value stream.
static_assert(offsetof(NameValue, name) == 48 && offsetof(NameValue, value) == 56 && sizeof(NameValue) == 64);
// NameValueStreamFreeFields casts stream elements to NameValue and frees them through name and
// value. If the layouts drifted apart, it would free the wrong pointers.
static_assert(sizeof(NameValue) == sizeof(StreamValueRecord) &&
              offsetof(NameValue, name) == offsetof(StreamValueRecord, first) &&
              offsetof(NameValue, value) == offsetof(StreamValueRecord, second));
// The last member starts at 64 and its 8 bytes end the record at 72, so a member added or moved
// stops the build here.
static_assert(offsetof(NameValueUnit, unit) == 64 && sizeof(NameValueUnit) == 72);
static_assert(offsetof(NameValueUnitId, unitId) == 64 && sizeof(NameValueUnitId) == 72);
static_assert(offsetof(NameValueSeqUnit, value) == 56 && offsetof(NameValueSeqUnit, unit) == 64);
static_assert(offsetof(NameValueSeqUnitId, unitId) == 64 && sizeof(NameValueSeqUnitId) == 72);
static_assert(offsetof(NameUnit, name) == 48 && offsetof(NameUnit, unit) == 56 && sizeof(NameUnit) == 64);

namespace {

// ---- the values a record may hold -------------------------------------------------

struct NoValue {};

// These overloads are picked by the pointer type, which lets the templates below treat a single
// value and a column of values alike.
TS_Value *copy_value(TS_Value *v) noexcept { return TS_Value_Copy(v); }
TS_ValueSeq *copy_value(TS_ValueSeq *v) noexcept { return TS_ValueSeq_Copy(v); }
void give_back(TS_Value *v) noexcept { TS_Value_Delete(v); }
void give_back(TS_ValueSeq *v) noexcept { TS_ValueSeq_Delete(v); }
// Adds a reference to the same value, where copy_value makes a separate one. get_value and
// set_value share through this; copy does not.
ivbool take(TS_Value *v) noexcept { return TS_Value_IncreaseRef(v); }
ivbool take(TS_ValueSeq *v) noexcept { return TS_ValueSeq_IncreaseRef(v); }
void print_value(TS_Value *v) noexcept { TS_Value_Print(v); }
void print_value(TS_ValueSeq *v) noexcept { TS_ValueSeq_Print(v); }

// ---- the records ---------------------------------------------------------------

// What a record has: its type code and name, its value (NoValue for none),
// whether it has a unit name or a unit id, and its print line.
template <typename R>
struct Description;

// The flags steer the if constexpr branches in free_fields and copy. A flag that disagrees with
// the struct's members either fails to compile or leaves a member uncopied and unfreed.
template <>
struct Description<NameValue> {
    static constexpr uint32_t type = OBJ_NAMEVALUE;
    static constexpr const char *kind = "NameValue";
    // Must keep exactly one %d, since the text is handed to ivrel::check_structure as the pattern
    // for a wrong type code.
    static constexpr const char *wrong = "expected: NameValue, input: %d";
    using Value = TS_Value;
    static constexpr bool unitName = false, unitId = false;
    static void line(NameValue *r) noexcept;
};

template <>
struct Description<NameValueUnit> {
    static constexpr uint32_t type = OBJ_NAMEVALUEUNIT;
    static constexpr const char *kind = "NameValueUnit";
    static constexpr const char *wrong = "expected: NameValueUnit, input: %d";
    using Value = TS_Value;
    static constexpr bool unitName = true, unitId = false;
    static void line(NameValueUnit *r) noexcept;
};

// The id is stored inside the record, so unlike a unit name it needs no allocation and free_fields
// has nothing to do for it.
template <>
struct Description<NameValueUnitId> {
    static constexpr uint32_t type = OBJ_NAMEVALUEUNITID;
    static constexpr const char *kind = "NameValueUnitId";
    static constexpr const char *wrong = "expected: NameValueUnitId, input: %d";
    using Value = TS_Value;
    static constexpr bool unitName = false, unitId = true;
    static void line(NameValueUnitId *r) noexcept;
};

// Value is the column type here; through it the overloads above lead to the TS_ValueSeq routines
// instead of the TS_Value ones.
template <>
struct Description<NameValueSeqUnit> {
    static constexpr uint32_t type = OBJ_NAMEVALUESEQUNIT;
    static constexpr const char *kind = "NameValueSeqUnit";
    static constexpr const char *wrong = "expected: NameValueSeqUnit, input: %d";
    using Value = TS_ValueSeq;
    static constexpr bool unitName = true, unitId = false;
    static void line(NameValueSeqUnit *r) noexcept;
};

template <>
struct Description<NameValueSeqUnitId> {
    static constexpr uint32_t type = OBJ_NAMEVALUESEQUNITID;
    static constexpr const char *kind = "NameValueSeqUnitId";
    static constexpr const char *wrong = "expected: NameValueSeqUnitId, input: %d";
    using Value = TS_ValueSeq;
    static constexpr bool unitName = false, unitId = true;
    static void line(NameValueSeqUnitId *r) noexcept;
};

// NoValue makes has_value false, which drops the value steps from free_fields, copy and print, so
// NameUnit needs no value member.
template <>
struct Description<NameUnit> {
    static constexpr uint32_t type = OBJ_NAMEUNIT;
    static constexpr const char *kind = "NameUnit";
    static constexpr const char *wrong = "expected: NameUnit, input: %d";
    using Value = NoValue;
    static constexpr bool unitName = true, unitId = false;
    static void line(NameUnit *r) noexcept;
};

// Used only in if constexpr inside templates, where the branch not taken is never instantiated and
// may name members the record lacks.
template <typename R>
constexpr bool has_value = !std::is_same_v<typename Description<R>::Value, NoValue>;

// Passing null to %s is undefined, and a new record may be printed before its name or unit is set.
const char *text(const char *s) noexcept { return s ? s : "(null)"; }

// A unit id as the trace shows it: high word, then low word.
long word(uint32_t w) noexcept { return static_cast<long>(static_cast<int32_t>(w)); }

void Description<NameValue>::line(NameValue *r) noexcept
{
    IVREL_Debug("NameValue: %s (%p)\n", 0, text(r->name), static_cast<void *>(r));
}
void Description<NameValueUnit>::line(NameValueUnit *r) noexcept
{
    IVREL_Debug("NameValueUnit: name %s, unit  [%s], (%p)\n", 0, text(r->name), text(r->unit), static_cast<void *>(r));
}
void Description<NameValueUnitId>::line(NameValueUnitId *r) noexcept
{
    // word() goes through int32_t, so a half with its top bit set shows as negative: 0xFFFFFFFF
    // prints as -1.
    IVREL_Debug("NameValueUnitId: name %sm unitId [%ld.%ld] (%p)\n", 0, text(r->name), word(r->unitId.high),
                word(r->unitId.low), static_cast<void *>(r));
}
void Description<NameValueSeqUnit>::line(NameValueSeqUnit *r) noexcept
{
    IVREL_Debug("NameValueSeqUnit: name %s, unit [%s] (%p)\n", 0, text(r->name), text(r->unit), static_cast<void *>(r));
}
void Description<NameValueSeqUnitId>::line(NameValueSeqUnitId *r) noexcept
{
    IVREL_Debug("NameValueSeqUnitId: name %s, unitIs [%ld.%ld] (%p)\n", 0, text(r->name), word(r->unitId.high),
                word(r->unitId.low), static_cast<void *>(r));
}
void Description<NameUnit>::line(NameUnit *r) noexcept
{
    IVREL_Debug("NameUnit: %s [%s] (%p)\n", 0, text(r->name), text(r->unit), static_cast<void *>(r));
}

// Gives up what the record holds.
template <typename R>
void free_fields(R *r) noexcept
{
    // Frees the contents, not the record itself. Each pointer is cleared afterwards, so a second
    // call on the same record does no harm.
    std::free(r->name);
    r->name = nullptr;
    if constexpr (Description<R>::unitName) {
        std::free(r->unit);
        r->unit = nullptr;
    }
    if constexpr (has_value<R>) {
        // Gives back one reference only; a value that others took through get_value or passed to
        // set_value lives on with them.
        if (r->value)
            give_back(r->value);
        r->value = nullptr;
    }
}

// The kinds: each record's own routines in its header.
template <typename R, auto Copy, auto Delete, auto Print, auto IncreaseRef>
struct RecordKind {
    using Record = R;
    using Operations = ivrel::Operations<Copy, Delete, Print, IncreaseRef>;
    static constexpr uint32_t type = Description<R>::type;
    static constexpr const char *shortWord = Description<R>::kind;
    static constexpr const char *missing = Description<R>::kind;
    // Connects the shared field cleanup to the kind, so that copy and CreateComplete can drop a
    // half-filled record through destroy.
    static void teardown(R *r) noexcept { free_fields(r); }
};

template <typename R>
struct KindOf;
// Token pasting builds names such as NameValue_Copy. They serve as template arguments here, ahead
// of their definitions at the end of the file, so the public header has to declare them.
#define NAME_VALUE_KIND(R)                                                                                             \
    template <>                                                                                                        \
    struct KindOf<R> {                                                                                                 \
        using type = ivrel::Kind<RecordKind<R, R##_Copy, R##_Delete, R##_Print, R##_IncreaseRef>>;                     \
    };                                                                                                                 \
    constexpr ivrel::KindOps k##R##Ops{.type = Description<R>::type};                                                  \
    IVREL_REGISTER_KIND(k##R##Ops)
// One line for each record with a Description. A record left out here has no KindOf, and create or
// copy for it would not compile.
NAME_VALUE_KIND(NameValue)
NAME_VALUE_KIND(NameValueUnit)
NAME_VALUE_KIND(NameValueUnitId)
NAME_VALUE_KIND(NameValueSeqUnit)
NAME_VALUE_KIND(NameValueSeqUnitId)
NAME_VALUE_KIND(NameUnit)
#undef NAME_VALUE_KIND

template <typename R>
using Records = typename KindOf<R>::type;

// The check of every routine: AO_NO_STRUCTURE or AO_WRONG_STRUCTURE.
template <typename R>
bool check(const R *r, int32_t line) noexcept
{
    // Takes the line from the caller, as __LINE__ written here would give this same place for
    // every failed check.
    return ivrel::check_structure(r, Description<R>::type, Description<R>::kind, Description<R>::wrong, __FILE__, line);
}
// Returns from the routine that uses it, so it has to stand before the first access to the record.
// The do-while makes it one statement, also after an if without braces.
#define CHECK_RECORD(r, failure)                                                                                       \
    do {                                                                                                               \
        if (!check((r), __LINE__))                                                                                     \
            return failure;                                                                                            \
    } while (0)

// An element of a name-value stream has the record's type code but no
// operations and no count: it is never counted or freed.
template <typename R>
bool counted(const R *r, const char *operation) noexcept
{
    // A missing delete operation in the header is what tells a stream element from a record made
    // by create.
    if (r->header.deleteObj)
        return true;
    // The longest text, NameValueSeqUnitId_IncreaseRef, takes 30 characters and the terminator, so
    // 64 is enough.
    char routine[64];
    std::snprintf(routine, sizeof routine, "%s_%s", Description<R>::kind, operation);
    VARNEK_REPORT(AO_WRONG_ARGUMENTS, routine);
    return false;
}

// Reports the lack of memory itself, so callers only pass the null on.
template <typename R>
R *create() noexcept
{
    R *r = Records<R>::create();
    if (!r)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return r;
}

// Makes a deep copy: name, unit and value are separate from the original's, so changing or
// deleting one record leaves the other alone.
template <typename R>
R *copy(R *r) noexcept
{
    CHECK_RECORD(r, nullptr);
    R *made = create<R>();
    if (!made) {
        IVREL_EVENT();
        return nullptr;
    }
    // From here on ok carries the first failure forward: the later steps are skipped, and one
    // cleanup at the end serves them all.
    bool ok = (made->name = strclone(r->name)) != nullptr;
    if constexpr (Description<R>::unitName)
        ok = ok && (made->unit = strclone(r->unit)) != nullptr;
    if constexpr (Description<R>::unitId)
        made->unitId = r->unitId;
    if constexpr (has_value<R>) {
        // A record without value gives a copy without, after the value copy
        // has reported the missing value.
        if (ok) {
            made->value = copy_value(r->value);
            // A null copy counts as a failure only if there was a value to copy: null from null
            // gives true, null from a real value gives false.
            ok = made->value || !r->value;
        }
    }
    if (!ok) {
        IVREL_EVENT();
        // Runs teardown on a record that may be filled only in part, so it relies on create
        // leaving the unset pointers null.
        Records<R>::destroy(made);
        return nullptr;
    }
    return made;
}

// The type check has to come first, because counted reads the header of whatever it is given. An
// element of a stream gets an error report and FALSE, and stays untouched.
template <typename R>
ivbool release(R *r) noexcept
{
    CHECK_RECORD(r, FALSE);
    if (!counted(r, "Delete"))
        return FALSE;
    return Records<R>::release(r);
}

// Each successful call needs one more Delete before the record goes.
template <typename R>
ivbool increase(R *r) noexcept
{
    CHECK_RECORD(r, FALSE);
    if (!counted(r, "IncreaseRef"))
        return FALSE;
    Records<R>::increase(r);
    return TRUE;
}

template <typename R>
ivbool print(R *r) noexcept
{
    // Does not ask counted, so elements of a name-value stream can be printed too, although they
    // cannot be deleted.
    if (!varnek::print_check_structure(r, Description<R>::type, Description<R>::kind))
        return FALSE;
    Description<R>::line(r);
    if constexpr (has_value<R>) {
        // The value's own print follows from level 10 on; below that only the record's line is
        // written.
        if (GetDebugLevel() > 9)
            print_value(r->value);
    }
    return TRUE;
}

// Hands out the record's own text, not a copy. The caller must not free it, and it is valid only
// until the name is replaced or the record's fields are freed.
template <typename R>
char *get_name(R *r) noexcept
{
    CHECK_RECORD(r, nullptr);
    return r->name;
}

// Replaces a text by a copy, made before the old text goes.
bool set_text(char *&field, const char *value) noexcept
{
    // Because the old text is still there while it is copied, a record's own name can be given
    // back to it: SetName(r, GetName(r)) works. A failed copy leaves the old text in place.
    char *copy = strclone(value);
    if (!copy)
        return false;
    std::free(field);
    field = copy;
    return true;
}

template <typename R>
ivbool set_name(R *r, const char *name) noexcept
{
    CHECK_RECORD(r, FALSE);
    return set_text(r->name, name) ? TRUE : FALSE;
}

// Instantiated only for records that NAME_VALUE_UNIT names. The pointer follows the same rules as
// the one from get_name.
template <typename R>
char *get_unit(R *r) noexcept
{
    CHECK_RECORD(r, nullptr);
    return r->unit;
}

template <typename R>
ivbool set_unit(R *r, const char *unit) noexcept
{
    CHECK_RECORD(r, FALSE);
    return set_text(r->unit, unit) ? TRUE : FALSE;
}

// The caller receives a reference of its own and has to give it back with the value's Delete, even
// after the record is gone. A record without value gives null, as does a failed check.
template <typename R>
typename Description<R>::Value *get_value(R *r) noexcept
{
    CHECK_RECORD(r, nullptr);
    if (r->value)
        take(r->value);
    return r->value;
}

// Shares the value instead of copying it: the record adds its own reference and the caller keeps
// the one it had. Null clears the value.
template <typename R>
ivbool set_value(R *r, typename Description<R>::Value *value) noexcept
{
    CHECK_RECORD(r, FALSE);
    // The new reference first: the value given may be the record's own.
    if (value && !take(value))
        return FALSE;
    // If value is the record's own with a count of 1, the take above made it 2 and this brings it
    // back to 1. In the opposite order it would reach 0 and be freed before it is stored again.
    if (r->value)
        give_back(r->value);
    r->value = value;
    return TRUE;
}

// Points into the record, so writing through it changes the record's id, and it must not be used
// once the record is freed.
template <typename R>
T_LONGLONG *get_unit_id(R *r) noexcept
{
    CHECK_RECORD(r, nullptr);
    return &r->unitId;
}

template <typename R>
ivbool set_unit_id(R *r, const T_LONGLONG *unitId) noexcept
{
    CHECK_RECORD(r, FALSE);
    // Null stands for the id 0.0; otherwise both words are copied and the caller's struct is not
    // kept.
    r->unitId = unitId ? *unitId : T_LONGLONG{0, 0};
    return TRUE;
}

}  // namespace

extern "C" {

// ---- the routines of every record -----------------------------------------------

#define NAME_VALUE_COMMON(R)                                                                                           \
    VARNEK_API R *R##_Create(void) noexcept { return create<R>(); }                                                    \
    VARNEK_API R *R##_Copy(R *r) noexcept { return copy(r); }                                                          \
    VARNEK_API ivbool R##_Delete(R *r) noexcept { return release(r); }                                                 \
    VARNEK_API ivbool R##_IncreaseRef(R *r) noexcept { return increase(r); }                                           \
    VARNEK_API ivbool R##_Print(R *r) noexcept { return print(r); }                                                    \
    VARNEK_API char *R##_GetName(R *r) noexcept { return get_name(r); }                                                \
    VARNEK_API ivbool R##_SetName(R *r, const char *name) noexcept { return set_name(r, name); }
// V must be the Value type of the record's Description, otherwise the calls to get_value and
// set_value do not compile.
#define NAME_VALUE_VALUE(R, V)                                                                                         \
    VARNEK_API V *R##_GetValue(R *r) noexcept { return get_value(r); }                                                 \
    VARNEK_API ivbool R##_SetValue(R *r, V *value) noexcept { return set_value(r, value); }
#define NAME_VALUE_UNIT(R)                                                                                             \
    VARNEK_API char *R##_GetUnit(R *r) noexcept { return get_unit(r); }                                                \
    VARNEK_API ivbool R##_SetUnit(R *r, const char *unit) noexcept { return set_unit(r, unit); }
// For records with unitId set in their Description; the others have no such member, and the
// expansion would fail to compile.
#define NAME_VALUE_UNIT_ID(R)                                                                                          \
    VARNEK_API T_LONGLONG *R##_GetUnitId(R *r) noexcept { return get_unit_id(r); }                                     \
    VARNEK_API ivbool R##_SetUnitId(R *r, const T_LONGLONG *unitId) noexcept { return set_unit_id(r, unitId); }

// The expansions give the templates their C names, the same ones the kinds above already refer to.
// NameUnit gets no value routines, as its Value is NoValue.
NAME_VALUE_COMMON(NameValue)
NAME_VALUE_VALUE(NameValue, TS_Value)

NAME_VALUE_COMMON(NameValueUnit)
NAME_VALUE_VALUE(NameValueUnit, TS_Value)
NAME_VALUE_UNIT(NameValueUnit)

NAME_VALUE_COMMON(NameValueUnitId)
NAME_VALUE_VALUE(NameValueUnitId, TS_Value)
NAME_VALUE_UNIT_ID(NameValueUnitId)

NAME_VALUE_COMMON(NameValueSeqUnit)
NAME_VALUE_VALUE(NameValueSeqUnit, TS_ValueSeq)
NAME_VALUE_UNIT(NameValueSeqUnit)

NAME_VALUE_COMMON(NameValueSeqUnitId)
NAME_VALUE_VALUE(NameValueSeqUnitId, TS_ValueSeq)
NAME_VALUE_UNIT_ID(NameValueSeqUnitId)

NAME_VALUE_COMMON(NameUnit)
NAME_VALUE_UNIT(NameUnit)

#undef NAME_VALUE_COMMON
#undef NAME_VALUE_VALUE
#undef NAME_VALUE_UNIT
#undef NAME_VALUE_UNIT_ID

VARNEK_API NameValueUnitId *NameValueUnitId_CreateComplete(const char *name, const T_LONGLONG *unitId, int32_t dataType,
                                                           int32_t count, void *data, int16_t flags) noexcept
{
    // Unlike plain create, this needs both a name and a value: if either is missing, no record
    // comes back.
    NameValueUnitId *r = create<NameValueUnitId>();
    if (!r)
        return nullptr;
    r->name = strclone(name);
    // Without an id the field stays as create left it, and the call goes on.
    if (unitId)
        r->unitId = *unitId;
    // Skipped when the name could not be copied, so no value is built only to be thrown away.
    if (r->name)
        r->value = TS_Value_CreateComplete(dataType, count, data, flags);
    if (!r->name || !r->value) {
        IVREL_EVENT();
        // Gives up whichever of name and value was made, together with the record.
        Records<NameValueUnitId>::destroy(r);
        return nullptr;
    }
    return r;
}

// ---- streams of records ------------------------------------------------------------

VARNEK_API void NameValueStreamFreeFields(NameValueStream *stream) noexcept
{
    if (!stream || !stream->stream)
        return;
    // The elements lie in the array itself, so only their fields are freed; the array and the
    // count stay for the owner of the stream. Calling it again is harmless, since the fields are
    // null by then.
    for (int32_t k = 0; k < stream->count; ++k)
        free_fields(reinterpret_cast<NameValue *>(&stream->stream[k]));
}

VARNEK_API void NameValueUnitStreamFreeFields(NameValueUnitStream *stream) noexcept
{
    if (!stream || !stream->stream)
        return;
    // Here the entries are pointers to counted records, so each one is released through its Delete
    // and lives on if someone else holds a reference.
    for (int32_t k = 0; k < stream->count; ++k) {
        if (stream->stream[k])
            NameValueUnit_Delete(static_cast<NameValueUnit *>(stream->stream[k]));
        // Cleared so that a second call passes over the slot instead of releasing the record
        // twice. The array itself is kept.
        stream->stream[k] = nullptr;
    }
}

VARNEK_API void NameValueUnitStreamPrint(NameValueUnitStream *stream) noexcept
{
    if (!stream || !stream->stream)
        return;
    // A null entry does not stop the loop: the print check writes its line about the missing
    // structure and the next record follows.
    for (int32_t k = 0; k < stream->count; ++k)
        NameValueUnit_Print(static_cast<NameValueUnit *>(stream->stream[k]));
}

VARNEK_API void NameValueSeqUnitStreamPrint(NameValueSeqUnitStream *stream) noexcept
{
    // A missing stream leaves a NULL line in the trace, where NameValueUnitStreamPrint writes
    // nothing. An empty stream with a valid array prints nothing in either routine.
    if (!stream || !stream->stream) {
        IVREL_Debug("NULL\n", 0);
        return;
    }
    for (int32_t k = 0; k < stream->count; ++k)
        NameValueSeqUnit_Print(static_cast<NameValueSeqUnit *>(stream->stream[k]));
}

}  // extern "C"
