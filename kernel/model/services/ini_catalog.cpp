// The INI catalog: the text file read once when a root object is created,
// whose '[IVREL]' section gives the system variables, whose '[SERVICE name]'
// sections give the services with their keys and whose '[LIST name]'
// sections give named lists of texts.  The lines themselves are read by
// scan_line (model/services/ini_catalog.h); AC_LoadInitFile builds what they say.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/services/asamc.h"
#include "foundation/errors/boundary.h"
#include "model/services/ini_catalog.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "model/services/service.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_files.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

// ---- one line ------------------------------------------------------------------------

namespace ivrel::ini {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";
constexpr std::string_view kReadOnlyWord = "readonly";

bool is_blank(char c) { return kBlanks.find(c) != std::string_view::npos; }

std::string_view trim_front(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trim(std::string_view text)
{
    text = trim_front(text);
    const size_t last = text.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// ASCII letters compared ignoring case: the words compared here are ASCII.
bool same_ignoring_case(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        char w = word[i];
        if (w >= 'A' && w <= 'Z')
            w = static_cast<char>(w - 'A' + 'a');
        if (c != w)
            return false;
    }
    return true;
}

Section section_of(std::string_view word)
{
    if (same_ignoring_case(word, "IVREL"))
        return Section::Ivrel;
    if (same_ignoring_case(word, "SERVICE"))
        return Section::Service;
    if (same_ignoring_case(word, "LIST"))
        return Section::List;
    return Section::None;
}

// Cuts the value at `at`, together with the blanks before that place and one
// double quote directly before those blanks: what a trailing word of the
// value takes with it.
void cut_word(std::string &value, size_t at)
{
    value.resize(at);
    while (!value.empty() && is_blank(value.back()))
        value.pop_back();
    if (!value.empty() && value.back() == '"')
        value.pop_back();
}

void read_header(std::string_view header, CatalogLine &line)
{
    const size_t wordEnd = std::min(header.find_first_of(kBlanks), header.size());
    line.section = section_of(header.substr(0, wordEnd));
    std::string_view name = trim_front(header.substr(wordEnd));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    line.name = name;
}

void read_key(std::string_view text, size_t equals, CatalogLine &line)
{
    line.key = trim(text.substr(0, equals));
    std::string value(trim(text.substr(equals + 1)));
    if (!value.empty() && value.front() == '"')
        value.erase(0, 1);
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    if (value.size() >= kReadOnlyWord.size() &&
        same_ignoring_case(std::string_view(value).substr(value.size() - kReadOnlyWord.size()), kReadOnlyWord)) {
        line.readOnly = true;
        cut_word(value, value.size() - kReadOnlyWord.size());
    }
    // The last word, when the value has more than one, may name the type.
    const size_t blank = value.find_last_of(kBlanks);
    if (blank != std::string::npos) {
        const DataType type = NameToDataType(value.c_str() + blank + 1);
        if (type != DT_UNKNOWN) {
            line.type = type;
            cut_word(value, blank + 1);
        }
    }
    line.value = std::move(value);
}

void read_element(std::string_view text, CatalogLine &line)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    line.element = trim_front(text);
}

}  // namespace

CatalogLine scan_line(std::string_view text)
{
    CatalogLine line;
    constexpr size_t none = std::string_view::npos;
    size_t open = none;    // the last '[' outside quotes
    size_t close = none;   // the last ']' outside quotes after some '['
    size_t equals = none;  // the first '=' outside quotes
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == ';') {
            text = text.substr(0, i);
            break;
        } else if (c == '[') {
            open = i;
        } else if (c == ']' && open != none) {
            close = i;
        } else if (c == '=' && equals == none) {
            equals = i;
        }
    }
    if (text.find_first_not_of(kBlanks) == none)
        return line;
    if (close != none) {
        // A ']' that comes only before the last '[' delimits nothing: the
        // header is empty.
        const std::string_view header =
            close > open ? trim(text.substr(open + 1, close - open - 1)) : std::string_view{};
        if (header.size() < 2)
            return line;
        line.kind = LineKind::Header;
        read_header(header, line);
    } else if (equals != none) {
        line.kind = LineKind::Key;
        read_key(text, equals, line);
    } else {
        line.kind = LineKind::Other;
        read_element(text, line);
    }
    return line;
}

}  // namespace ivrel::ini

// ---- the loader ------------------------------------------------------------------------

namespace {

using ivrel::ini::CatalogLine;
using ivrel::ini::LineKind;
using ivrel::ini::Section;

// A read takes at most 1023 characters; the rest of a longer line comes as
// the next line.
constexpr int kLineBuffer = 1024;

// Level above which opening the catalog is traced.
constexpr int32_t kOpenTraceLevel = 5;

constexpr const char *kListFormat = "\"%s\", ";
constexpr int32_t kListItemsPerLine = 10;

// The name compares of variables (exact here) and services (ignoring case)
// as collection searches call them, with the compare mode as third word;
// searches through them use the collections' name index.
const ArrKeyCompareFunc kVariableNamed =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName));
const ArrKeyCompareFunc kServiceNamed =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&SRV_CompareName));

// The first member of the collection that the compare finds for the name,
// with a reference for the caller; nullptr when there is none.
template <typename Object>
Object *find_named(Collection *collection, const char *name, ArrKeyCompareFunc compare, int32_t mode)
{
    return static_cast<Object *>(COL_FindObjects(collection, const_cast<char *>(name), compare,
                                                 reinterpret_cast<void *>(static_cast<intptr_t>(mode)), 1));
}

Variable *find_variable(Collection *collection, const char *name)
{
    return find_named<Variable>(collection, name, kVariableNamed, 0);
}

// Reports the code with the text before + name + after (the name alone when
// the text cannot be made).
void report_named(uint32_t code, const char *before, const char *name, const char *after, int32_t line)
{
    char *text = strconcat3(before, name, after);
    ivrel::report(code, __FILE__, line, text ? text : name);
    std::free(text);
}

// The leading decimal integer of a text (after blanks, with a sign), held to
// 32 bits; 0 when there is none.
int32_t leading_integer(const char *text)
{
    if (!text)
        return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

class CatalogLoader {
public:
    explicit CatalogLoader(AsamC *root) : root_(root) {}

    void read(FILE *file);
    // The system's error number of a read that failed (0: none known).
    int read_error() const { return readError_; }
    void convert_lists();
    // Gives back what the loader holds; false when an entry failed.
    bool finish();

private:
    void open_section(const CatalogLine &line);
    void open_list(const char *name);
    void open_service(const char *name);
    void key_line(const CatalogLine &line);
    void set_variable(Collection *target, const CatalogLine &line);
    void append_element(const char *text);
    void convert_list(Variable *variable);

    AsamC *root_;
    int readError_ = 0;  // errno of a read that failed
    Section section_ = Section::None;
    Service *service_ = nullptr;  // the current service, one reference held
    Variable *list_ = nullptr;    // the current list, one reference held
    bool entriesOk_ = true;
};

void CatalogLoader::read(FILE *file)
{
    char buffer[kLineBuffer];
    while (std::fgets(buffer, sizeof buffer, file)) {
        CatalogLine line;
        if (!ivrel::guarded<bool>(false, "AC_LoadInitFile", [&] {
                line = ivrel::ini::scan_line(buffer);
                return true;
            })) {
            entriesOk_ = false;
            continue;
        }
        switch (line.kind) {
        case LineKind::Ignored: break;
        case LineKind::Header: open_section(line); break;
        case LineKind::Key: key_line(line); break;
        case LineKind::Other:
            if (section_ == Section::List && !line.element.empty())
                append_element(line.element.c_str());
            break;
        }
    }
    if (std::ferror(file))
        readError_ = errno;
}

void CatalogLoader::open_section(const CatalogLine &line)
{
    section_ = line.section;
    if (line.name.empty())
        return;  // the current service or list stays
    if (section_ == Section::List)
        open_list(line.name.c_str());
    else if (section_ == Section::Service)
        open_service(line.name.c_str());
}

void CatalogLoader::open_list(const char *name)
{
    releaseRef(list_);
    list_ = find_variable(root_->systemVariables, name);
    if (list_) {
        report_named(AO_DUPLICATE_NAME, "List with name <", name, "> in ini-file.", __LINE__);
        return;
    }
    Variable *variable = VAR_Create(name);
    Collection *elements = variable ? COL_Create(name) : nullptr;
    const bool made =
        elements && VAR_SetValue(variable, elements, TRUE) && COL_AppendObject(root_->systemVariables, variable, TRUE);
    DetachObject(elements);
    releaseRef(elements);
    if (!made) {
        entriesOk_ = false;
        releaseRef(variable);
        return;
    }
    list_ = variable;
}

void CatalogLoader::open_service(const char *name)
{
    releaseRef(service_);
    service_ = find_named<Service>(root_->services, name, kServiceNamed, 1);
    if (service_) {
        report_named(AO_DUPLICATE_NAME, "Service with name <", name, "> in ini-file.", __LINE__);
        return;
    }
    Service *service = SRV_Create(name, root_);
    if (!service) {
        entriesOk_ = false;
        return;
    }
    if (!SRV_SetNameFormat(service, "%s:\n"))
        entriesOk_ = false;
    if (!COL_AppendObject(root_->services, service, TRUE)) {
        entriesOk_ = false;
        releaseRef(service);
        return;
    }
    service_ = service;
}

void CatalogLoader::key_line(const CatalogLine &line)
{
    switch (section_) {
    case Section::None: return;
    case Section::List: append_element(line.key.c_str()); return;
    case Section::Ivrel: set_variable(root_->systemVariables, line); return;
    case Section::Service: break;
    }
    if (!service_) {
        IVREL_REPORT(AO_NO_OBJECT, "Service");
        entriesOk_ = false;
        return;
    }
    Collection *keys = SRV_GetCollection(service_);
    if (!keys) {
        entriesOk_ = false;
        return;
    }
    set_variable(keys, line);
    DetachObject(keys);
    releaseRef(keys);
    // Only the catalog's own word switches kernel security off: a key set
    // later, or a value taken from a variable, never does.
    if (ivrel::ini::same_ignoring_case(line.key, "NOSECURITYACTIVE"))
        ivrel::service_set_catalog_security_off(service_, ivrel::ini::same_ignoring_case(line.value, "YES"));
}

// The variable of the key (found by exact name, else made and appended) gets
// the value converted to the line's type, or none when it does not convert;
// then the read-only mark.
void CatalogLoader::set_variable(Collection *target, const CatalogLine &line)
{
    Generic *value = GEN_Create(line.type, nullptr, nullptr);
    if (!value || !GEN_SetValueString(value, line.value.c_str())) {
        entriesOk_ = false;
        releaseRef(value);
        value = nullptr;
    }
    Variable *variable = find_variable(target, line.key.c_str());
    if (!variable) {
        variable = VAR_Create(line.key.c_str());
        if (!variable || !COL_AppendObject(target, variable, TRUE)) {
            entriesOk_ = false;
            releaseRef(variable);
            releaseRef(value);
            return;
        }
    }
    if (!VAR_SetValue(variable, value, TRUE))
        entriesOk_ = false;
    if (line.readOnly && !VAR_SetReadOnly(variable, TRUE))
        entriesOk_ = false;
    releaseRef(value);
    releaseRef(variable);
}

void CatalogLoader::append_element(const char *text)
{
    if (!list_) {
        IVREL_REPORT(AO_NO_OBJECT, "Variable");
        entriesOk_ = false;
        return;
    }
    // A list section merged into a variable that holds no list has nowhere
    // to put its lines.
    void *value = VAR_GetValue(list_, TRUE);
    if (getObjType(value) != OBJ_COLLECTION) {
        ivrel::report_wrong_object(value, "Collection", "expected: COL, input: %d", __FILE__, __LINE__);
        releaseRef(value);
        entriesOk_ = false;
        return;
    }
    Collection *elements = static_cast<Collection *>(value);
    Generic *element = GEN_Create(DT_STRING, text, kListFormat);
    if (!element || !COL_AppendObject(elements, element, TRUE))
        entriesOk_ = false;
    releaseRef(element);
    DetachObject(elements);
    releaseRef(elements);
}

// Every system variable whose value is a list with elements gets a string
// Sequence of the elements' texts instead.
void CatalogLoader::convert_lists()
{
    ObjectList *variables = COL_GetObjectList(root_->systemVariables, 0, 0);
    if (!variables) {
        if (COL_GetCount(root_->systemVariables) > 0)
            entriesOk_ = false;
        return;
    }
    for (int32_t i = 0; i < variables->count; ++i)
        if (variables->objects[i])
            convert_list(static_cast<Variable *>(variables->objects[i]));
    ObjectListDelete(variables);
}

void CatalogLoader::convert_list(Variable *variable)
{
    void *value = VAR_GetValue(variable, TRUE);
    if (getObjType(value) != OBJ_COLLECTION || COL_GetCount(static_cast<Collection *>(value)) == 0) {
        releaseRef(value);
        return;
    }
    Collection *elements = static_cast<Collection *>(value);
    ObjectList *members = COL_GetObjectList(elements, 0, 0);
    DetachObject(elements);
    releaseRef(elements);
    StringList *texts = members ? StringListCreate(members->count) : nullptr;
    if (!texts) {
        if (members)
            IVREL_REPORT(AO_NO_MEMORY, "AC_LoadInitFile");
        ObjectListDelete(members);
        entriesOk_ = false;
        return;
    }
    bool copied = true;
    for (int32_t i = 0; i < members->count && copied; ++i) {
        void *member = members->objects[i];
        const char *text =
            getObjType(member) == OBJ_GENERIC && GEN_GetDataType(static_cast<Generic *>(member)) == DT_STRING
                ? static_cast<const char *>(GEN_GetValue(static_cast<Generic *>(member)))
                : nullptr;
        texts->stream[i] = strclone(text ? text : "");
        copied = texts->stream[i] != nullptr;
    }
    Sequence *sequence =
        copied ? SEQ_Create(DT_STRING, members->count, nullptr, kListFormat, kListItemsPerLine) : nullptr;
    if (!sequence || !SEQ_SetStringList(sequence, texts) || !VAR_SetValue(variable, sequence, TRUE))
        entriesOk_ = false;
    releaseRef(sequence);
    StringListDelete(texts);
    ObjectListDelete(members);
}

bool CatalogLoader::finish()
{
    releaseRef(list_);
    list_ = nullptr;
    releaseRef(service_);
    service_ = nullptr;
    return entriesOk_;
}

// The line limit of a log from the system variable of that name, when the
// catalog (or the environment before it) gave one.
void apply_line_limit(AsamC *root, const char *name, void (*apply)(int32_t) noexcept)
{
    Variable *variable = find_variable(root->systemVariables, name);
    if (!variable)
        return;
    releaseRef(variable);
    char *value = AC_GetSysVarValue(root, name);
    apply(leading_integer(value));
    std::free(value);
}

}  // namespace

namespace ivrel {

bool load_catalog(AsamC *root, const char *path, int *errorNumber) noexcept
{
    *errorNumber = 0;
    AttachObject(root->systemVariables);
    FILE *file = path && *path ? FileOpen(path, "r") : nullptr;
    if (!file) {
        if (path && *path)
            *errorNumber = errno;
        IVREL_REPORT(AO_UNABLE_OPEN_FILE, path);
        if (GetDebugLevel() > kOpenTraceLevel)
            IVREL_Debug("Error:\tUnable to open INI-file: \"%s\"\n", 0, path ? path : "");
        DetachObject(root->systemVariables);
        return false;
    }
    char *opened = strconcat3("Inifile \"", path, "\" successfully opened.");
    ivrel::report(AO_FILE_OPEN, __FILE__, __LINE__, opened ? opened : path);
    if (GetDebugLevel() > kOpenTraceLevel)
        IVREL_Debug("Info:\t%s\n", 0, opened ? opened : path);
    std::free(opened);

    CatalogLoader loader(root);
    loader.read(file);
    // A file that cannot be read to its end (a folder, a failing device)
    // counts as not read; what was read of it stays.
    const bool readToEnd = !std::ferror(file);
    *errorNumber = loader.read_error();
    FileClose(file);
    if (!readToEnd) {
        IVREL_REPORT(AO_UNABLE_OPEN_FILE, path);
        if (GetDebugLevel() > kOpenTraceLevel)
            IVREL_Debug("Error:\tUnable to open INI-file: \"%s\"\n", 0, path);
    }
    loader.convert_lists();
    if (!loader.finish())
        IVREL_EVENT();

    apply_line_limit(root, "ERR_MAX_LINES", ERR_SetMaxLines);
    apply_line_limit(root, "LOG_MAX_LINES", IVREL_Debug_SetMaxLines);
    DetachObject(root->systemVariables);
    return readToEnd;
}

}  // namespace ivrel

extern "C" IVREL_API ivbool AC_LoadInitFile(AsamC *root, const char *path) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", FALSE);
    int errorNumber = 0;
    return ivrel::load_catalog(root, path, &errorNumber) ? TRUE : FALSE;
}
