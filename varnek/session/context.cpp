// The context of a session: the variables of its kernel service, read,
// listed, set and removed by the client.  Four of them act at once on the
// trace and the error facility.  No line of the trace carries a value.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "internal/name_values.h"
#include "internal/session.h"
#include "internal/ts_exchange.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"
#include "ivrel_variable.h"
#include "varnek_session_context.h"

namespace {

constexpr const char *kNoVariables = "List of contrext variable";
constexpr int16_t kAllFlags = 15;

bool named(const char *name, const char *key) noexcept { return name && strcasecmp(name, key) == 0; }

// Keys the client may read but neither set nor remove through the context:
// they decide security, what is hidden, and which store every later session
// of the factory opens, and how.
bool protected_key(const char *name) noexcept
{
    static const char *const kKeys[] = {"IGNORE_SECURITY", "FILTER_VARIABLES", "IGNORE_AUTH", "REOPEN_VARIABLE",
                                        "DRIVER",          "DIRECTORY",        "DATABASE",    "OPENMODE"};
    for (const char *key : kKeys)
        if (named(name, key))
            return true;
    return false;
}

bool immediate_key(const char *name) noexcept
{
    return named(name, "DEBUGLEVEL") || named(name, "LOG_EVENTS") || named(name, "LOG_MAX_LINES") ||
           named(name, "ODS_LOGFILE");
}

void report_text(uint32_t code, const char *format, const char *name) noexcept
{
    char text[320];
    std::snprintf(text, sizeof text, format, name ? name : "");
    VARNEK_REPORT(code, text);
}

void report_missing(const char *argument, const char *operation) noexcept
{
    char text[160];
    std::snprintf(text, sizeof text, "No %s defined at %s", argument, operation);
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
}

// A number as the context reads it: leading blanks skipped, an optional
// sign, the digits up to the first other character; 0 without digits.
// Values beyond 32 bits are clamped.
int32_t context_number(const char *text) noexcept
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// ---- the trace file a client may choose -------------------------------------------
//
// A client may switch the trace to a file of the folder the operator chose
// for it: the folder of the service's trace file (ODS_LOGFILE), else of the
// catalog.  The name may not climb out of it (".."), and an existing file
// must be a plain file, not a link; a new one is made for the owner only
// (the trace's own open).

// The native path of a configured name, normalised; empty when it is not
// absolute or cannot be made.
std::filesystem::path native_absolute(const char *name) noexcept
{
    try {
        char *native = SysNativePath(name);
        if (!native)
            return {};
        std::filesystem::path path(native);
        std::free(native);
        // Only an absolute name says which folder it means.
        if (!path.is_absolute())
            return {};
        return path.lexically_normal();
    } catch (...) {
        return {};
    }
}

bool climbs(const char *name) noexcept
{
    for (const char *at = std::strstr(name, ".."); at; at = std::strstr(at + 1, "..")) {
        const bool startsPart = at == name || at[-1] == '/' || at[-1] == '\\' || at[-1] == ':';
        const bool endsPart = at[2] == '\0' || at[2] == '/' || at[2] == '\\';
        if (startsPart && endsPart)
            return true;
    }
    return false;
}

// The folder a trace file may be chosen in; empty when none is known.
std::filesystem::path trace_folder(AoSession *session) noexcept
{
    try {
        // The stored text is read unexpanded and untraced; a text that
        // refers to other variables names no folder we can vouch for.
        if (ValueStruct *value = SRV_GetInfoStruct(session->service, "ODS_LOGFILE")) {
            std::string text;
            if (value->dataType == DT_STRING && value->values)
                text = static_cast<const char *>(value->values);
            std::free(value);
            if (!text.empty() && text.find("$(") == std::string::npos) {
                std::filesystem::path file = native_absolute(text.c_str());
                if (!file.empty() && file.has_parent_path())
                    return file.parent_path();
            }
        }
        char *catalog = session->root ? AC_GetCatalogFile(session->root) : nullptr;
        if (!catalog)
            return {};
        std::filesystem::path file = native_absolute(catalog);
        std::free(catalog);
        if (!file.empty() && file.has_parent_path())
            return file.parent_path();
        return {};
    } catch (...) {
        return {};
    }
}

// The files of the service that the trace must never be appended to: the
// catalog, the store (DATABASE) with the files SQLite keeps beside it, and
// the base model.
bool service_file(AoSession *session, const std::filesystem::path &file)
{
    std::vector<std::filesystem::path> kept;
    if (char *catalog = session->root ? AC_GetCatalogFile(session->root) : nullptr) {
        kept.push_back(native_absolute(catalog));
        std::free(catalog);
    }
    for (const char *key : {"DATABASE", "BASE_MODEL_URL"}) {
        ValueStruct *value = SRV_GetInfoStruct(session->service, key);
        if (!value)
            continue;
        char *path = value->dataType == DT_STRING && value->values && session->root
                         ? AC_ResolvePath(session->root, static_cast<const char *>(value->values))
                         : nullptr;
        std::free(value);
        if (!path)
            continue;
        const std::filesystem::path resolved = native_absolute(path);
        std::free(path);
        kept.push_back(resolved);
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            kept.push_back(std::filesystem::path(resolved.string() + suffix));
    }
    for (const std::filesystem::path &k : kept)
        if (!k.empty() && k == file)
            return true;
    return false;
}

// True when the client may make the named file the trace; otherwise
// reported (AO_ACCESS_DENIED naming the variable, not its value) and false.
bool trace_file_allowed(AoSession *session, const char *name) noexcept
{
    bool allowed = false;
    try {
        if (name && *name && !climbs(name)) {
            const std::filesystem::path folder = trace_folder(session);
            const std::filesystem::path file = native_absolute(name);
            if (!folder.empty() && !file.empty() && file.has_filename() && file.parent_path() == folder &&
                !service_file(session, file)) {
                std::error_code ec;
                const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
                allowed = status.type() == std::filesystem::file_type::not_found ||
                          status.type() == std::filesystem::file_type::regular;
            }
        }
    } catch (...) {
        allowed = false;
    }
    if (!allowed)
        VARNEK_REPORT(AO_ACCESS_DENIED, "ODS_LOGFILE: not a file of the trace's folder");
    return allowed;
}

// Applies an immediate variable with the given text (none: nothing).
// False only when a trace file was refused.
bool apply(AoSession *session, const char *name, const char *value) noexcept
{
    if (!value)
        return true;
    if (named(name, "DEBUGLEVEL")) {
        SetDebugLevel(context_number(value));
        IVREL_Debug_Flush();
    } else if (named(name, "LOG_EVENTS")) {
        ERR_SetLogErrors(context_number(value));
    } else if (named(name, "LOG_MAX_LINES")) {
        IVREL_Debug_SetMaxLines(context_number(value));
    } else if (named(name, "ODS_LOGFILE")) {
        if (!trace_file_allowed(session, value))
            return false;
        IVREL_Debug_Close();
        IVREL_Debug_Open(value);
    }
    return true;
}

// The stored text of an immediate variable, read without a trace line of
// its value; empty when it holds none.
std::string stored_text(Service *service, const char *name)
{
    std::string text;
    if (ValueStruct *value = SRV_GetInfoStruct(service, name)) {
        if (value->dataType == DT_STRING && value->values)
            text = static_cast<const char *>(value->values);
        std::free(value);
    }
    return text;
}

// A new TS_Value of flag 15 owning a copy of the struct's value; NULL after
// a report.
TS_Value *owned_value(const ValueStruct *value) noexcept
{
    TS_Union *u = TS_Union_Create();
    if (!u)
        return nullptr;
    if (!TS_Union_SetValue(u, value->dataType, value->count, value->values)) {
        TS_Union_Delete(u);
        VARNEK_EVENT();
        return nullptr;
    }
    TS_Value *v = TS_Value_Create();
    if (v) {
        TS_Value_SetUnion(v, u);
        TS_Value_SetFlag(v, kAllFlags);
    }
    TS_Union_Delete(u);
    return v;
}

// The service's variables, attached to this thread, with a reference; none
// after AO_NOT_FOUND.
Collection *variables_of(AoSession *session) noexcept
{
    Collection *variables = session->service ? SRV_GetCollection(session->service) : nullptr;
    if (!variables)
        VARNEK_REPORT(AO_NOT_FOUND, kNoVariables);
    return variables;
}

void give_back(Collection *variables) noexcept
{
    DetachObject(variables);
    releaseRef(variables);
}

// What a walk over the variables collects.
struct Walk {
    Service *service;
    const char *pattern;
    NameValueStream *values;  // GetContext
    StringList *names;        // ListContext
    int32_t taken = 0;
    bool failed = false;
};

// The variable's name when it matches the pattern and may be shown.
const char *shown_name(Walk &walk, Variable *variable) noexcept
{
    if (getObjType(variable) != OBJ_VARIABLE || VAR_CompareName(variable, walk.pattern, 2) != 0)
        return nullptr;
    const char *name = VAR_GetName(variable, TRUE);
    if (!name || !SRV_FilterInfo(walk.service, name))
        return nullptr;
    return name;
}

ivbool take_value(void *element, void *argument)
{
    Walk &walk = *static_cast<Walk *>(argument);
    auto *variable = static_cast<Variable *>(element);
    const char *name = shown_name(walk, variable);
    if (!name)
        return TRUE;
    void *value = VAR_GetValue(variable, TRUE);
    if (getObjType(value) != OBJ_GENERIC) {
        releaseRef(value);
        return TRUE;
    }
    ValueStruct *vs = GEN_GetValueStruct(static_cast<Generic *>(value));
    TS_Value *v = vs ? owned_value(vs) : nullptr;
    std::free(vs);
    releaseRef(value);
    char *copy = strdup(name);
    if (!v || !copy) {
        if (!vs || !copy)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        if (v)
            TS_Value_Delete(v);
        std::free(copy);
        walk.failed = true;
        return FALSE;
    }
    auto *record = reinterpret_cast<NameValue *>(&walk.values->stream[walk.taken++]);
    record->name = copy;
    record->value = v;
    return TRUE;
}

ivbool take_name(void *element, void *argument)
{
    Walk &walk = *static_cast<Walk *>(argument);
    const char *name = shown_name(walk, static_cast<Variable *>(element));
    if (!name)
        return TRUE;
    char *copy = strdup(name);
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        walk.failed = true;
        return FALSE;
    }
    walk.names->stream[walk.taken++] = copy;
    return TRUE;
}

void trace_text_line(const char *format, const char *text) noexcept
{
    if (varnek::traced(5))
        IVREL_Debug(format, 0, text ? text : "(null)");
}

}  // namespace

extern "C" {

VARNEK_API NameValueIterator *AoSession_GetContext(AoSession *session, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetContext", varnek::print_as<AoSession_Print>, session);
    trace_text_line("pattern: %s\n", pattern);
    VARNEK_CHECK(varnek::AoSessions, session, nullptr);
    if (!pattern) {
        report_missing("pattern", "AoSession_GetContext");
        return nullptr;
    }
    Collection *variables = variables_of(session);
    if (!variables)
        return nullptr;
    const int32_t count = COL_GetCount(variables);
    Walk walk{session->service, pattern, nullptr, nullptr};
    if (count > 0) {
        walk.values = NameValueStreamCreate(count);
        if (!walk.values) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            give_back(variables);
            return nullptr;
        }
        COL_Loop(variables, take_value, &walk, 0, count - 1);
    }
    give_back(variables);
    NameValueIterator *it = nullptr;
    if (!walk.failed) {
        if (walk.values)
            walk.values->count = walk.taken;
        it = NameValueIterator_Create(walk.values);
    }
    if (!it && walk.values) {
        walk.values->count = walk.taken;
        NameValueStreamFreeFields(walk.values);
        NameValueStreamDelete(walk.values);
    }
    if (!it)
        VARNEK_EVENT();
    varnek::trace_return_object("AoSession_GetContext", varnek::print_as<NameValueIterator_Print>, it);
    return it;
}

VARNEK_API NameIterator *AoSession_ListContext(AoSession *session, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_ListContext", varnek::print_as<AoSession_Print>, session);
    trace_text_line("pattern: %s\n", pattern);
    VARNEK_CHECK(varnek::AoSessions, session, nullptr);
    if (!pattern) {
        report_missing("pattern", "AoSession_ListContext");
        return nullptr;
    }
    Collection *variables = variables_of(session);
    if (!variables) {
        VARNEK_EVENT();
        return nullptr;
    }
    const int32_t count = COL_GetCount(variables);
    Walk walk{session->service, pattern, nullptr, nullptr};
    if (count > 0) {
        walk.names = StringListCreate(count);
        if (!walk.names) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            give_back(variables);
            return nullptr;
        }
        COL_Loop(variables, take_name, &walk, 0, count - 1);
        walk.names->count = walk.taken;
    }
    give_back(variables);
    NameIterator *it = walk.failed ? nullptr : NameIterator_Create(walk.names);
    if (!it) {
        StringListDelete(walk.names);
        VARNEK_EVENT();
    }
    varnek::trace_return_object("AoSession_ListContext", varnek::print_as<NameIterator_Print>, it);
    return it;
}

VARNEK_API NameValue *AoSession_GetContextByName(AoSession *session, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetContextByName", varnek::print_as<AoSession_Print>, session);
    trace_text_line("conVar %s\n", name);
    VARNEK_CHECK(varnek::AoSessions, session, nullptr);
    if (!name) {
        report_missing("name", "AoSession_GetContextByName");
        return nullptr;
    }
    // A hidden variable is not found, whether it exists or not; the
    // visibility is asked first, so that its value is never read.
    ValueStruct *value = SRV_FilterInfo(session->service, name) ? SRV_GetInfoStruct(session->service, name) : nullptr;
    if (!value) {
        VARNEK_REPORT(AO_NOT_FOUND, name);
        return nullptr;
    }
    NameValue *record = NameValue_Create();
    TS_Value *v = record ? owned_value(value) : nullptr;
    std::free(value);
    if (!v || !NameValue_SetName(record, name)) {
        if (record)
            NameValue_Delete(record);
        if (v)
            TS_Value_Delete(v);
        VARNEK_EVENT();
        return nullptr;
    }
    NameValue_SetValue(record, v);
    TS_Value_Delete(v);
    if (varnek::traced(4))
        IVREL_Debug("Return AoSession_GetContextByName():\n%s\n", 0, name);
    return record;
}

VARNEK_API ivbool AoSession_SetContext(AoSession *session, NameValue *nameValue) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_SetContext", varnek::print_as<AoSession_Print>, session);
    if (varnek::traced(5))
        IVREL_Debug(
            "conVar:\n%s\n", 0,
            nameValue && getObjType(nameValue) == OBJ_NAMEVALUE && nameValue->name ? nameValue->name : "(null)");
    VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    if (!nameValue || getObjType(nameValue) != OBJ_NAMEVALUE || !nameValue->name || !nameValue->value ||
        !nameValue->value->u) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No nameValue defined at AoSession_SetContext");
        varnek::trace_return("AoSession_SetContext", FALSE);
        return FALSE;
    }
    const char *name = nameValue->name;
    if (protected_key(name)) {
        report_text(AO_ACCESS_DENIED, "Set of protected context variable <%s>", name);
        varnek::trace_return("AoSession_SetContext", FALSE);
        return FALSE;
    }
    ValueStruct *value = TS_Union_GetValueStruct(nameValue->value->u);
    if (!value) {
        VARNEK_EVENT();
        varnek::trace_return("AoSession_SetContext", FALSE);
        return FALSE;
    }
    ivbool result = TRUE;
    if (named(name, "ODS_LOGFILE") &&
        (value->dataType != DT_STRING || !trace_file_allowed(session, static_cast<const char *>(value->values))))
        result = FALSE;
    if (result)
        result = SRV_SetInfoStruct(session->service, name, value);
    std::free(value);
    // The variable acts with what the service holds now: a variable that
    // could not be set acts with its old value.
    if (immediate_key(name) && (result || !named(name, "ODS_LOGFILE"))) {
        try {
            const std::string stored = stored_text(session->service, name);
            if (!stored.empty() && !apply(session, name, stored.c_str()))
                result = FALSE;
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            result = FALSE;
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return("AoSession_SetContext", result);
    return result;
}

VARNEK_API ivbool AoSession_SetContextString(AoSession *session, const char *name, const char *value) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_SetContextString", varnek::print_as<AoSession_Print>, session);
    trace_text_line("conVar: %s\n", name);
    VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    if (!name || !value) {
        report_missing(name ? "value" : "name", "AoSession_SetContextString");
        varnek::trace_return("AoSession_SetContextString", FALSE);
        return FALSE;
    }
    if (protected_key(name)) {
        report_text(AO_ACCESS_DENIED, "Set of protected context variable <%s>", name);
        varnek::trace_return("AoSession_SetContextString", FALSE);
        return FALSE;
    }
    ivbool result;
    if (named(name, "ODS_LOGFILE") && !trace_file_allowed(session, value)) {
        result = FALSE;
    } else {
        result = SRV_SetInfo(session->service, name, value);
        // The given text acts at once, whether or not it could be stored.
        if (immediate_key(name) && !apply(session, name, value))
            result = FALSE;
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return("AoSession_SetContextString", result);
    return result;
}

VARNEK_API ivbool AoSession_RemoveContext(AoSession *session, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_RemoveContext", varnek::print_as<AoSession_Print>, session);
    trace_text_line("conVarName: %s\n", name);
    VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    if (!name) {
        report_missing("name", "AoSession_RemoveContext");
        return FALSE;
    }
    if (protected_key(name)) {
        report_text(AO_ACCESS_DENIED, "Remove of protected context variable <%s>", name);
        varnek::trace_return("AoSession_RemoveContext", FALSE);
        return FALSE;
    }
    Collection *variables = variables_of(session);
    if (!variables)
        return FALSE;
    ivbool result = FALSE;
    bool found = false;
    const int32_t count = COL_GetCount(variables);
    for (int32_t i = 0; i < count && !found; ++i) {
        auto *variable = static_cast<Variable *>(COL_MoveAbsolute(variables, i));
        if (!variable)
            continue;
        if (getObjType(variable) == OBJ_VARIABLE && VAR_CompareName(variable, name, 0) == 0) {
            found = true;
            if (VAR_IsReadOnly(variable))
                report_text(AO_ACCESS_DENIED, "Remove of read only context variable <%s>", name);
            else
                result = COL_DeleteObject(variables);
        }
        releaseRef(variable);
    }
    if (!found)
        VARNEK_REPORT(AO_NOT_FOUND, name);
    give_back(variables);
    varnek::trace_return("AoSession_RemoveContext", result);
    return result;
}

}  // extern "C"
