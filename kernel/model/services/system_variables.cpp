// System variables of a root object: reading them with their $(NAME)
// references expanded (and the process environment as fallback), reading
// one as a list, and storing a text with the immediate effect of four keys.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/services/asamc.h"
#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "model/environment/system_variables.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

// Limits of one expansion: how deep references may nest, and how long an
// expanded text may grow (references that double at every level would
// otherwise exhaust memory).
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxExpandedLength = size_t{1} << 20;

constexpr int64_t kMegabyte = 1048576;

// What the trace shows for a value that is part of a secret.
constexpr const char *kSecretMask = "********";

// Every expansion of a variable's text, for the tests that make sure a
// variable reached along many paths is expanded once per call.
std::atomic<uint64_t> g_expansions{0};

// The report parameter: the format with one text, cut to a fixed length.
template <size_t N>
const char *with_text(char (&buffer)[N], const char *format, const char *text)
{
    std::snprintf(buffer, N, format, text ? text : "");
    return buffer;
}

void report_text(uint32_t code, int32_t line, const char *format, const char *text)
{
    char parameter[512];
    ivrel::report(code, __FILE__, line, with_text(parameter, format, text));
}

// The system variable of that exact name, with a reference for the caller;
// nullptr when there is none.
Variable *find_variable(AsamC *root, const char *name)
{
    if (!root->systemVariables || !name)
        return nullptr;
    return static_cast<Variable *>(
        COL_FindObjects(root->systemVariables, const_cast<char *>(name),
                        reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName)),
                        reinterpret_cast<void *>(intptr_t{STRCMP_EXACT}), 1));
}

// A new variable of the name holding a string Generic of the text, appended
// to the system variables; false after a report.
bool append_string_variable(AsamC *root, const char *name, const char *text)
{
    Variable *variable = VAR_Create(name);
    Generic *generic = variable ? GEN_Create(DT_STRING, text, nullptr) : nullptr;
    const bool done =
        generic && VAR_SetValue(variable, generic, TRUE) && COL_AppendObject(root->systemVariables, variable, TRUE);
    releaseRef(generic);
    releaseRef(variable);
    return done;
}

// What became of reading a variable's value.
enum class Reading { Text, NoValue };

// The text a variable's value stands for: a text Generic's text, another
// Generic's print, a Sequence's first element; Reading::NoValue after the
// reports when it has none.
Reading value_text(Variable *variable, const char *name, std::string &text)
{
    void *value = VAR_GetValue(variable, TRUE);
    const char *found = nullptr;
    bool known = true;
    switch (getObjType(value)) {
    case 0: break;
    case OBJ_GENERIC: {
        Generic *generic = static_cast<Generic *>(value);
        const DataType type = GEN_GetDataType(generic);
        found = type == DT_STRING || type == DT_DATE ? static_cast<const char *>(GEN_GetValue(generic))
                                                     : GEN_StrPrint(generic);
        break;
    }
    case OBJ_SEQUENCE: {
        // The first element: a text as it stands (not in the list's print
        // format), another type as printed.
        Sequence *sequence = static_cast<Sequence *>(value);
        const DataType type = SEQ_GetDataType(sequence);
        if (SEQ_GetCount(sequence) > 0)
            found = type == DT_STRING || type == DT_DATE ? static_cast<const char *>(SEQ_GetElement(sequence, 0))
                                                         : SEQ_MoveToTop(sequence);
        break;
    }
    case OBJ_COLLECTION:
        // An empty list of the catalog.
        known = COL_GetCount(static_cast<Collection *>(value)) == 0;
        break;
    default: known = false; break;
    }
    if (!known) {
        char parameter[64];
        std::snprintf(parameter, sizeof parameter, "Variable value expected: SEQ or GEN, input: %d",
                      static_cast<int>(getObjType(value)));
        IVREL_REPORT(AO_WRONG_OBJECT, parameter);
    }
    Reading reading = Reading::NoValue;
    try {
        if (found) {
            text = found;
            reading = Reading::Text;
        }
    } catch (...) {
        releaseRef(value);
        throw;
    }
    releaseRef(value);
    if (reading == Reading::NoValue) {
        report_text(AO_NO_VALUE, __LINE__, "Variable %s", name);
        IVREL_EVENT();
    }
    return reading;
}

// Thrown, after its report, when an expansion must stop: a reference cycle,
// or the depth or length limit.
struct ExpansionStopped {};

// A text with whether a secret took part in it.
struct Expanded {
    std::string text;
    bool secret = false;
};

// One expansion, with the system variables being expanded (innermost last)
// to find cycles.  A variable is expanded once per expansion: what it
// became is kept by name and used again wherever it is referred to, so that
// variables that each refer to the next ones several times cost their
// output, not the number of paths to them.
class Expansion {
public:
    // `forSecret`: the text expanded is that of a secret key, so every value
    // expanded on the way is part of the secret.
    Expansion(AsamC *root, ivrel::UnknownReference unknown, bool forSecret = false)
        : root_(root), unknown_(unknown), forSecret_(forSecret)
    {
    }

    // The value of the variable as AC_GetSysVarValue answers it: false when
    // the name is found nowhere or has no text.  A value taken from the
    // environment is expanded when it stands for a reference (nested), not
    // when it is the value asked for.
    bool value_of(const char *name, bool nested, Expanded &result)
    {
        const bool hidden = hidden_names();
        Variable *variable = find_variable(root_, name);
        if (!variable) {
            char *environment = SysGetEnv(name, nullptr);
            if (!environment) {
                if (GetDebugLevel() > 3 && !hidden)
                    IVREL_Debug("Environment variable <%s> is not found.\n", 0, name);
                report_text(AO_NOT_FOUND, __LINE__, "Global INI-File or environment variable: %s",
                            hidden ? "(a reference inside a password)" : name);
                IVREL_EVENT();
                return false;
            }
            if (root_->systemVariables && !append_string_variable(root_, name, environment))
                IVREL_EVENT();
            std::string text;
            try {
                text = environment;
            } catch (...) {
                free(environment);
                throw;
            }
            free(environment);
            if (!nested) {
                result.text = std::move(text);
                result.secret = ivrel::names_a_secret(name);
                trace_value(name, result);
                return true;
            }
            return expand_value(name, text, result);
        }
        std::string text;
        Reading reading;
        try {
            reading = value_text(variable, hidden ? "(a reference inside a password)" : name, text);
        } catch (...) {
            releaseRef(variable);
            throw;
        }
        releaseRef(variable);
        if (reading == Reading::NoValue)
            return false;
        if (!nested)
            stored_ = text;
        return expand_value(name, text, result);
    }

    // Every $(NAME) of the text replaced; `$()` and a "$(" without ")" stay.
    Expanded expand(const std::string &text)
    {
        Expanded result;
        size_t from = 0;
        for (;;) {
            const size_t open = text.find("$(", from);
            const size_t close = open == std::string::npos ? open : text.find(')', open + 2);
            if (close == std::string::npos) {
                result.text.append(text, from, std::string::npos);
                break;
            }
            result.text.append(text, from, open - from);
            from = close + 1;
            if (close == open + 2) {
                result.text += "$()";
                continue;
            }
            const std::string name = text.substr(open + 2, close - open - 2);
            const Expanded &replaced = replacement(name);
            result.text += replaced.text;
            result.secret = result.secret || replaced.secret;
            check_length(result.text);
        }
        return result;
    }

    // The stored text of the last variable read, before its expansion.
    const std::string &stored() const { return stored_; }

private:
    // What a reference became, and how many levels of expansion it took
    // below the level it was met at (-1: none, the name was not expanded).
    struct Replaced {
        Expanded value;
        int64_t levels = -1;
    };

    const Expanded &replacement(const std::string &name)
    {
        auto kept = replaced_.find(name);
        if (kept != replaced_.end()) {
            // Expanded already: had it been expanded here again, it would
            // have gone as deep below this level as it went then.
            if (kept->second.levels >= 0) {
                const int64_t level = static_cast<int64_t>(active_.size());
                deepest_ = std::max(deepest_, level + kept->second.levels);
                if (level + kept->second.levels >= static_cast<int64_t>(kMaxDepth))
                    too_deep();
            }
            return kept->second.value;
        }
        const int64_t level = static_cast<int64_t>(active_.size());
        const int64_t outer = deepest_;
        deepest_ = -1;
        Replaced result;
        Expanded found;
        if (value_of(name.c_str(), true, found) && !found.text.empty()) {
            result.value = std::move(found);
        } else {
            result.value.secret = found.secret;
            if (unknown_ == ivrel::UnknownReference::KeepName)
                result.value.text = name;
        }
        result.levels = deepest_ >= 0 ? deepest_ - level : -1;
        deepest_ = std::max(outer, deepest_);
        return replaced_.emplace(name, std::move(result)).first->second.value;
    }

    // Reports that the references nest deeper than the limit and stops.
    [[noreturn]] void too_deep() const
    {
        char parameter[512];
        std::snprintf(parameter, sizeof parameter,
                      "$(NAME) references of system variable %s nest deeper than %d levels", active_.front().c_str(),
                      static_cast<int>(kMaxDepth));
        IVREL_REPORT(AO_OUT_OF_RANGE, parameter);
        throw ExpansionStopped{};
    }

    // The variable's text expanded, with the variable among those being
    // expanded; traced unless a secret took part.
    bool expand_value(const char *name, const std::string &text, Expanded &result)
    {
        g_expansions.fetch_add(1, std::memory_order_relaxed);
        deepest_ = std::max(deepest_, static_cast<int64_t>(active_.size()));
        if (std::find(active_.begin(), active_.end(), name) != active_.end()) {
            report_text(AO_WRONG_CONFIG, __LINE__, "System variable %s refers to itself through $(NAME) references",
                        name);
            throw ExpansionStopped{};
        }
        if (active_.size() >= kMaxDepth)
            too_deep();
        active_.emplace_back(name);
        Expanded expanded = expand(text);
        active_.pop_back();
        expanded.secret = expanded.secret || ivrel::names_a_secret(name);
        trace_value(name, expanded);
        result = std::move(expanded);
        return true;
    }

    // The value found, unless a secret took part in it; while a secret key's
    // text is expanded, the name alone.
    void trace_value(const char *name, const Expanded &value) const
    {
        if (GetDebugLevel() < 14 || value.secret || hidden_names())
            return;
        if (forSecret_)
            IVREL_Debug("Info:\tAC_GetSysVarValue: %s=<%s>.\n", 0, name, kSecretMask);
        else
            IVREL_Debug("Info:\tAC_GetSysVarValue: %s=<%s>.\n", 0, name, value.text.c_str());
    }

    void check_length(const std::string &text)
    {
        if (text.size() <= kMaxExpandedLength)
            return;
        char parameter[512];
        std::snprintf(parameter, sizeof parameter, "$(NAME) references expand to more than %d bytes%s%s",
                      static_cast<int>(kMaxExpandedLength), active_.empty() ? "" : " in system variable ",
                      active_.empty() ? "" : active_.front().c_str());
        IVREL_REPORT(AO_OUT_OF_RANGE, parameter);
        throw ExpansionStopped{};
    }

    // True while the text of a variable whose name marks a secret is being
    // expanded: the names in it, and the values it is made of, are parts of
    // the secret.
    bool hidden_names() const
    {
        return std::any_of(active_.begin(), active_.end(),
                           [](const std::string &name) { return ivrel::names_a_secret(name.c_str()); });
    }

    AsamC *root_;
    ivrel::UnknownReference unknown_;
    bool forSecret_;
    std::vector<std::string> active_;
    std::string stored_;
    // The references met so far, by name, with what they became.
    std::unordered_map<std::string, Replaced> replaced_;
    // The most variables being expanded at once since the reference met
    // last began (-1 before any).
    int64_t deepest_ = -1;
};

char *new_text(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The expanded value, or after a failed expansion the stored text.
char *value_with_fallback(AsamC *root, const char *name, bool *secret, const char *routine)
{
    return ivrel::guarded<char *>(nullptr, routine, [&]() -> char * {
        ivrel::HeldCollection held(root->systemVariables);
        Expansion expansion(root, ivrel::UnknownReference::KeepName);
        Expanded result;
        try {
            if (!expansion.value_of(name, false, result))
                return nullptr;
        } catch (const ExpansionStopped &) {
            IVREL_EVENT();
            if (secret)
                *secret = ivrel::names_a_secret(name);
            return new_text(expansion.stored());
        }
        if (secret)
            *secret = result.secret;
        return new_text(result.text);
    });
}

// The leading decimal integer of the text, clamped to the range given; 0
// when it has none.
int64_t leading_number(const char *text, int64_t low, int64_t high)
{
    const long long number = std::strtoll(text, nullptr, 10);
    return std::clamp<int64_t>(number, low, high);
}

int32_t leading_int32(const char *text) { return static_cast<int32_t>(leading_number(text, INT32_MIN, INT32_MAX)); }

// The immediate effect of storing a value under one of four names.
void apply_effect(AsamC *root, const char *name, const char *value)
{
    if (std::strcmp(name, "ERR_MAX_LINES") == 0) {
        ERR_SetMaxLines(leading_int32(value));
    } else if (std::strcmp(name, "MAX_LC_MEMORY") == 0) {
        // Megabytes; a negative number switches the accounting off like 0.
        root->memoryBudget = leading_number(value, 0, INT64_MAX / kMegabyte) * kMegabyte;
    } else if (std::strcmp(name, "MULTITHREADABLE") == 0) {
        if (strcasecompare(value, "yes") == 0) {
            SetMultithreaded(TRUE);
        } else if (isMultithreaded()) {
            // Threads may be inside the kernel already and rely on object
            // ownership: the kernel stays multi-threaded.
            IVREL_REPORT(AO_IS_READONLY, "MULTITHREADABLE: the kernel runs multi-threaded and stays so");
        } else {
            SetMultithreaded(FALSE);
        }
    } else if (std::strcmp(name, "DEBUGLEVEL") == 0) {
        SetDebugLevel(leading_int32(value));
    }
}

}  // namespace

namespace ivrel {

uint64_t system_variable_expansions() noexcept { return g_expansions.load(std::memory_order_relaxed); }

bool names_a_secret(const char *name) noexcept
{
    if (!name)
        return false;
    static constexpr char kWord[] = "password";
    const size_t length = sizeof kWord - 1;
    for (const char *p = name; std::strlen(p) >= length; ++p) {
        size_t i = 0;
        while (i < length && (p[i] | 0x20) == kWord[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

char *expand_references(AsamC *root, const char *text, UnknownReference unknown, bool *secret, bool forSecret) noexcept
{
    if (secret)
        *secret = false;
    if (!text) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "expand_references");
        return nullptr;
    }
    const char *open = std::strstr(text, "$(");
    if (!open || !std::strchr(open + 2, ')'))
        return strclone(text);  // nothing to look up
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", nullptr);
    return guarded<char *>(nullptr, "expand_references", [&]() -> char * {
        ivrel::HeldCollection held(root->systemVariables);
        Expansion expansion(root, unknown, forSecret);
        Expanded result;
        try {
            result = expansion.expand(text);
        } catch (const ExpansionStopped &) {
            IVREL_EVENT();
            return nullptr;
        }
        if (secret)
            *secret = result.secret;
        return new_text(result.text);
    });
}

char *system_variable_value(AsamC *root, const char *name, bool *secret) noexcept
{
    if (secret)
        *secret = false;
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", nullptr);
    if (!name) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AC_GetSysVarValue");
        return nullptr;
    }
    return value_with_fallback(root, name, secret, "AC_GetSysVarValue");
}

}  // namespace ivrel

extern "C" IVREL_API char *AC_GetSysVarValue(AsamC *root, const char *name) noexcept
{
    return ivrel::system_variable_value(root, name, nullptr);
}

extern "C" IVREL_API StringList *AC_GetSysVarValueList(AsamC *root, const char *name) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", nullptr);
    if (!name) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AC_GetSysVarValueList");
        return nullptr;
    }
    void *value = nullptr;
    {
        ivrel::HeldCollection held(root->systemVariables);
        Variable *variable = find_variable(root, name);
        if (!variable) {
            if (GetDebugLevel() > 3)
                IVREL_Debug("Variable list <%s> is not found.\n", 0, name);
            return nullptr;
        }
        value = VAR_GetValue(variable, TRUE);
        releaseRef(variable);
    }
    if (!value) {
        report_text(AO_NO_VALUE, __LINE__, "Variable %s", name);
        return nullptr;
    }
    StringList *list = nullptr;
    bool known = true;
    switch (getObjType(value)) {
    case OBJ_SEQUENCE: {
        Sequence *sequence = static_cast<Sequence *>(value);
        const int32_t count = SEQ_GetCount(sequence);
        const DataType type = SEQ_GetDataType(sequence);
        const char *packed = count > 0 && (type == DT_STRING || type == DT_DATE)
                                 ? static_cast<const char *>(SEQ_GetValue(sequence))
                                 : nullptr;
        if (count <= 0 || (!packed && (type == DT_STRING || type == DT_DATE))) {
            list = static_cast<StringList *>(std::calloc(1, sizeof(StringList)));
        } else if (packed) {
            list = StringSequenceCount2StringList(packed, count);
            // A text that could not be copied is left empty there.
            for (int32_t i = 0; list && i < list->count; ++i) {
                if (!list->stream[i]) {
                    StringListDelete(list);
                    list = nullptr;
                }
            }
            if (!list)
                IVREL_EVENT();
        } else if ((list = StringListCreate(count))) {
            // Values of another type: the text of each element.
            for (int32_t i = 0; i < count && list; ++i) {
                const char *text = SEQ_MoveAbsolute(sequence, i);
                if (!text || !(list->stream[i] = strclone(text))) {
                    StringListDelete(list);
                    list = nullptr;
                }
            }
        }
        if (!list)
            IVREL_REPORT(AO_NO_MEMORY, "AC_GetSysVarValueList");
        break;
    }
    case OBJ_GENERIC: {
        const char *text = GEN_StrPrint(static_cast<Generic *>(value));
        list = text ? StringListCreate(1) : nullptr;
        if (list && !(list->stream[0] = strclone(text))) {
            StringListDelete(list);
            list = nullptr;
        }
        if (!list)
            IVREL_REPORT(AO_NO_MEMORY, "AC_GetSysVarValueList");
        break;
    }
    case OBJ_COLLECTION:
        // An empty list of the catalog.
        if ((known = COL_GetCount(static_cast<Collection *>(value)) == 0) &&
            !(list = static_cast<StringList *>(std::calloc(1, sizeof(StringList)))))
            IVREL_REPORT(AO_NO_MEMORY, "AC_GetSysVarValueList");
        break;
    default: known = false; break;
    }
    if (!known) {
        char parameter[64];
        std::snprintf(parameter, sizeof parameter, "Variable value expected: SEQ or GEN, input: %d",
                      static_cast<int>(getObjType(value)));
        IVREL_REPORT(AO_WRONG_OBJECT, parameter);
    }
    releaseRef(value);
    return list;
}

extern "C" IVREL_API ivbool AC_SetSysVarValue(AsamC *root, const char *name, const char *value) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", FALSE);
    if (!name || !value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AC_SetSysVarValue");
        return FALSE;
    }
    if (!root->systemVariables) {
        IVREL_REPORT(AO_NO_COLLECTION, "Ivrel System Variables");
        return FALSE;
    }
    bool stored = false;
    {
        ivrel::HeldCollection held(root->systemVariables);
        Variable *variable = find_variable(root, name);
        const bool created = !variable;
        if (created && (variable = VAR_Create(name)) && !COL_AppendObject(root->systemVariables, variable, TRUE)) {
            releaseRef(variable);
            variable = nullptr;
        }
        Generic *generic = variable ? GEN_Create(DT_STRING, value, nullptr) : nullptr;
        stored = generic && VAR_SetValue(variable, generic, TRUE);
        if (!stored && created && variable)
            COL_RemoveObject(root->systemVariables, variable);  // no variable without value is left behind
        releaseRef(generic);
        releaseRef(variable);
    }
    if (!stored) {
        // A refused store has no effect at all.
        IVREL_EVENT();
        return FALSE;
    }
    apply_effect(root, name, value);
    return TRUE;
}
