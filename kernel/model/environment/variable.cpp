// Variables: a name, a name format for printing and one value object held
// by reference, with a read-only mark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/errors/boundary.h"
#include "foundation/values/format_check.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "model/environment/system_variables.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

// Keeps a named, reference-counted holder for one value object and gives the C interface to
// create, copy, print, compare and change it. The record owns its name and holds one reference to
// its value, and the kind's teardown gives both back. Setters build the new text or value before
// they let go of the old one, so running out of memory leaves the variable as it was. The
// read-only mark is tested by the setters of name, value and data type. Comparison and printing
// work from the name, and a secret-sounding name masks the printed value.
struct Variable {
    ObjectHeader header;
    char *name;  // owned, may be absent
    // printf format of the name: the shared kDefaultNameFormat, or an owned
    // copy given by VAR_SetNameFormat
    const char *nameFormat;
    void *value;  // counted reference, may be absent
    uint32_t flags;
};

namespace {

// Stops VAR_SetName, VAR_SetValue and VAR_SetDataTypeByName; the name format and the marks
// themselves can still be changed.
constexpr uint32_t kReadOnly = 0x1;
// Set by VAR_SetTemporary and carried over into copies, like the read-only mark.
constexpr uint32_t kTemporary = 0x2;
// Hides the value from VAR_Print only: VAR_GetValue still hands out a value that is held, and
// VAR_Copy does not take the mark over.
constexpr uint32_t kHasNoValue = 0x4;
constexpr const char *kMissing = "Variable";
// The name format every variable starts with, shared by all of them: a
// variable costs its record and its name until it is given a format of its
// own.
constexpr char kDefaultNameFormat[] = "%s";
// What VAR_Print writes in place of the value of a variable whose name
// marks a secret.
constexpr const char *kSecretMask = "********";

// Gives back a name format of the variable's own.
void free_name_format(Variable *variable) noexcept
{
    // The test compares addresses, not text: an owned copy that also reads "%s" lies elsewhere and
    // is freed, while the shared constant must never reach free.
    if (variable->nameFormat != kDefaultNameFormat)
        free(const_cast<char *>(variable->nameFormat));
}

// Ties the record to the shared object handling of ivrel::Kind; the operations named here include
// the copy, delete, print and reference routines of this kind.
struct VariableKind {
    using Record = Variable;
    using Operations = ivrel::Operations<VAR_Copy, VAR_Delete, VAR_Print, VAR_IncreaseRef>;
    static constexpr uint32_t type = OBJ_VARIABLE;
    static constexpr const char *shortWord = "VAR";
    static constexpr const char *missing = kMissing;

    // Gives back what the record owns but not the record itself. It must cope with a half-built
    // variable, since VAR_Create and VAR_Copy destroy one when a later step fails.
    static void teardown(Variable *variable) noexcept
    {
        if (variable->value && !releaseRef(variable->value))
            IVREL_EVENT();
        free_name_format(variable);
        free(variable->name);
    }
};
using Variables = ivrel::Kind<VariableKind>;

Variable *variable_of(void *object) { return static_cast<Variable *>(object); }

// Lets code that knows only the object type reach a variable's name. The name is asked for with
// share set, so the text stays the variable's own and must not be freed.
constexpr ivrel::KindOps kVariableOps{
    .type = OBJ_VARIABLE,
    .name = [](void *variable) noexcept -> const char * { return VAR_GetName(variable_of(variable), TRUE); },
    .compare_name = [](void *variable, const char *key,
                       int32_t mode) noexcept { return VAR_CompareName(variable_of(variable), key, mode); },
};

// Searches of variable collections by name (system variables, service keys)
// through VAR_CompareName use the collections' name index; VAR_SetName
// announces every change.
const ivrel::NameCompareRegistration kVariableNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName)), OBJ_VARIABLE,
     [](void *variable) -> const char * { return variable_of(variable)->name; }}};

// A copy of the value object by its copy operation; nullptr when it has none
// (AO_NO_COPY_FUNCTION) or the copy fails (AO_EVENT).
void *copy_of_value(void *value)
{
    // Reads the operation from the value's header, so every object stored as a value must begin
    // with an ObjectHeader.
    ObjCopyFunc copy = static_cast<ObjectHeader *>(value)->copy;
    if (!copy) {
        IVREL_REPORT(AO_NO_COPY_FUNCTION, kMissing);
        return nullptr;
    }
    void *made = copy(value);
    if (!made)
        IVREL_EVENT();
    return made;
}

// True when the name format can print the name: a well-formed format with
// at most one conversion, a text conversion.
bool usable_name_format(const char *format)
{
    static constexpr ivrel::FormatShape kOneText{1, {ivrel::FormatKind::Text, ivrel::FormatKind::Text}};
    static constexpr ivrel::FormatShape kAny{0, {ivrel::FormatKind::Text, ivrel::FormatKind::Text}};
    if (ivrel::format_fits(format, kOneText))
        return true;
    if (!ivrel::format_fits(format, kAny))
        return false;
    // Accepts formats whose percent signs are all doubled. For "a%%b" the first '%' is followed by
    // another, the search resumes at "b" and finds none, so the format is usable; "%d" fails at
    // once. Stepping by two keeps the second '%' of a pair from being taken for a new conversion.
    for (const char *p = std::strchr(format, '%'); p; p = std::strchr(p + 2, '%'))
        if (p[1] != '%')
            return false;  // some other conversion
    return true;
}

// The value's text for the print line; nullptr when it has none.
const char *value_text(void *value)
{
    // Generic and sequence values print their content; an object of another type is shown by its
    // type name alone.
    switch (getObjType(value)) {
    case OBJ_GENERIC: return GEN_StrPrint(static_cast<Generic *>(value));
    case OBJ_SEQUENCE: return SEQ_StrPrint(static_cast<Sequence *>(value));
    default: return getObjTypeName(value);
    }
}

void set_bit(Variable *variable, uint32_t bit, ivbool flag)
{
    // Only the lowest bit of the flag counts: 1 and 3 set the mark, 0 and 2 clear it.
    if (flag & 1)
        variable->flags |= bit;
    else
        variable->flags &= ~bit;
}

}  // namespace

IVREL_REGISTER_KIND(kVariableOps)

extern "C" IVREL_API Variable *VAR_Create(const char *name) noexcept
{
    Variable *variable = Variables::create();
    if (variable) {
        variable->nameFormat = kDefaultNameFormat;
        // A missing name is allowed and leaves the field empty; only a failed clone of a given
        // name falls through to the cleanup and the report.
        if (!name || (variable->name = strclone(name)))
            return variable;
        Variables::destroy(variable);
    }
    IVREL_REPORT(AO_NO_MEMORY, "VAR_Create");
    IVREL_EVENT();
    return nullptr;
}

extern "C" IVREL_API Variable *VAR_Copy(Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, nullptr);
    Variable *copy = VAR_Create(variable->name);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    // The value is duplicated through its own copy operation, not shared, so later changes to one
    // variable's value object do not show in the other. A value without that operation makes the
    // whole copy fail.
    if (variable->value && !(copy->value = copy_of_value(variable->value))) {
        IVREL_EVENT();
        Variables::destroy(copy);
        return nullptr;
    }
    // Read-only is set directly and last, after the name and value are in place. The name format
    // is not taken over: the copy keeps the default one from VAR_Create.
    copy->flags = variable->flags & (kReadOnly | kTemporary);
    return copy;
}

extern "C" IVREL_API ivbool VAR_Delete(Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    return Variables::release(variable);
}

extern "C" IVREL_API ivbool VAR_IncreaseRef(Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    Variables::increase(variable);
    return TRUE;
}

extern "C" IVREL_API ivbool VAR_Print(Variable *variable) noexcept
{
    if (!variable)
        IVREL_Debug("VAR_Print: No Object.\n", 0);
    else if (getObjType(variable) != OBJ_VARIABLE)
        IVREL_Debug("VAR_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    if (!variable->name) {
        IVREL_Debug("VAR_Print: No VAR name.\n", 0);
        return FALSE;
    }
    // Building the line can throw when memory runs out, and this function is noexcept, so the work
    // runs inside the guard with FALSE as its fallback.
    return ivrel::guarded<ivbool>(FALSE, "VAR_Print", [&] {
        const char *format = variable->nameFormat;
        std::string line = "VAR ";
        line += ivrel::format_text(format && usable_name_format(format) ? format : "%s",
                                   {ivrel::FormatValue::text(variable->name)});
        if (!(variable->flags & kHasNoValue) && variable->value) {
            // For a secret name value_text is not even called, so the value's text is never
            // produced.
            const char *text = ivrel::names_a_secret(variable->name) ? kSecretMask : value_text(variable->value);
            if (!text) {
                IVREL_EVENT();
                return FALSE;
            }
            line += " = ";
            line += text;
            line += "\n";
        }
        // The finished line goes in as an argument, not as the format, so percent signs in a name
        // or value are printed as they are.
        IVREL_Debug("%s\n", 0, line.c_str());
        return TRUE;
    });
}

extern "C" IVREL_API int32_t VAR_CompareName(Variable *variable, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(variable, OBJ_VARIABLE, kMissing, "Expected: VAR, input: %d", STRCMP_NO_COMPARISON);
    // A variable without a name matches a missing key or the plain pattern "*"; with another key
    // it is reported and cannot be compared.
    if (!variable->name) {
        if (!key || std::strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    return StringCompare(variable->name, key, mode);
}

// With share set the caller gets the variable's own text, which VAR_SetName frees; otherwise a
// copy that the caller must free.
extern "C" IVREL_API char *VAR_GetName(Variable *variable, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, nullptr);
    if (!variable->name) {
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return nullptr;
    }
    if (share)
        return variable->name;
    char *copy = strclone(variable->name);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, "VAR_GetName");
    return copy;
}

extern "C" IVREL_API ivbool VAR_SetName(Variable *variable, const char *name) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    if (variable->flags & kReadOnly) {
        IVREL_REPORT(AO_IS_READONLY, variable->name);
        return FALSE;
    }
    char *copy = nullptr;
    // Cloning before the old name is freed also allows passing the variable's own name, as
    // VAR_GetName shares it. A null name clears the field.
    if (name && !(copy = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "VAR_SetName");
        return FALSE;
    }
    free(variable->name);
    variable->name = copy;
    // Must follow the change: the name index over variable collections relies on it to notice that
    // its entries are out of date.
    ivrel::names_changed();
    return TRUE;
}

extern "C" IVREL_API ivbool VAR_SetNameFormat(Variable *variable, const char *format) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    char *copy = strclone(format);
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "VAR_SetNameFormat");
        return FALSE;
    }
    free_name_format(variable);
    variable->nameFormat = copy;
    return TRUE;
}

// Either way the caller owns what it gets: with share set one more reference to the same object,
// otherwise a separate copy. An absent value gives nullptr without a report, a failed copy gives
// nullptr after one.
extern "C" IVREL_API void *VAR_GetValue(Variable *variable, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, nullptr);
    if (!variable->value)
        return nullptr;
    if (share) {
        increaseRef(variable->value);
        return variable->value;
    }
    return copy_of_value(variable->value);
}

// With share set the variable takes a reference of its own and the caller keeps its reference;
// otherwise it stores a copy. A null value empties the variable.
extern "C" IVREL_API ivbool VAR_SetValue(Variable *variable, void *value, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    if (variable->flags & kReadOnly) {
        IVREL_REPORT(AO_IS_READONLY, variable->name);
        return FALSE;
    }
    // The new value is taken before the old one is given back: storing the
    // value the variable holds already must not destroy it, and a copy that
    // fails leaves the old value in place.
    void *stored = value;
    if (value) {
        if (share)
            increaseRef(value);
        else if (!(stored = copy_of_value(value)))
            return FALSE;
    }
    // The field is switched over before the old reference is given back, so it never points to an
    // object that may already be gone.
    void *old = variable->value;
    variable->value = stored;
    if (old && !releaseRef(old))
        IVREL_EVENT();
    return TRUE;
}

extern "C" IVREL_API DataType VAR_GetDataType(Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, DT_UNKNOWN);
    if (getObjType(variable->value) != OBJ_GENERIC)
        return DT_UNKNOWN;
    return GEN_GetDataType(static_cast<Generic *>(variable->value));
}

extern "C" IVREL_API const char *VAR_GetDataTypeName(Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, nullptr);
    if (getObjType(variable->value) != OBJ_GENERIC)
        return nullptr;
    return GEN_GetDataTypeName(static_cast<Generic *>(variable->value));
}

extern "C" IVREL_API ivbool VAR_SetDataTypeByName(Variable *variable, const char *typeName) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    if (variable->flags & kReadOnly) {
        IVREL_REPORT(AO_IS_READONLY, variable->name);
        return FALSE;
    }
    // A value that is not a Generic cannot carry a data type, so an empty Generic replaces it. An
    // existing Generic is changed in place, which everyone sharing that object will see.
    if (getObjType(variable->value) != OBJ_GENERIC) {
        Generic *generic = GEN_Create(DT_UNKNOWN, nullptr, nullptr);
        if (!generic) {
            IVREL_REPORT(AO_NO_VALUE, variable->name);
            return FALSE;
        }
        if (variable->value && !releaseRef(variable->value))
            IVREL_EVENT();
        variable->value = generic;
    }
    return GEN_SetDataTypeByName(static_cast<Generic *>(variable->value), typeName);
}

extern "C" IVREL_API ivbool VAR_IsReadOnly(Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    return (variable->flags & kReadOnly) ? TRUE : FALSE;
}

// The mark does not protect itself: passing FALSE lifts it again, after which the setters work as
// before.
extern "C" IVREL_API ivbool VAR_SetReadOnly(Variable *variable, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    set_bit(variable, kReadOnly, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool VAR_SetTemporary(Variable *variable, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    set_bit(variable, kTemporary, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool VAR_SetHasNoValue(Variable *variable, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(Variables, variable, FALSE);
    set_bit(variable, kHasNoValue, flag);
    return TRUE;
}
