// Convert files: the translation tables between kernel values and server
// values that storage drivers look up.  Each file is read once, on first use,
// into a process-wide cache of at most ten files, and kept until
// ConvertIvrelToServerFree (called at library shut-down).
#include "ivrel_value_compare.h"
#include "ivrel_value_conversion.h"
#include "ivrel_convert_file.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_files.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"
#include "objects/held.h"
#include "objects/report.h"

#include "platform/never_destroyed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ivrel::report;
const char kSource[] = "convertivreltoserver";

constexpr size_t kMaxFiles = 10;
constexpr int kLinePiece = 512;         // a line is read in pieces of 511 characters
constexpr int32_t kOpenTraceLevel = 5;  // open and failure lines are traced above this level
// Token separators.  '\r' belongs to the line end of files written with
// CR LF line ends, which the original text-mode reading never saw.
constexpr char kSeparators[] = " =:\t\n\r";

// One side of an entry: a text for DT_STRING and DT_DATE, otherwise a number
// in the layout of its data type.  Zero when the token could not be converted.
// The caller reads a non-text cell as a value of the section's type, so the
// cell is as wide as the widest value of any type (a double complex, a byte
// string or blob record), also for the types it cannot be set from.
struct Cell {
    ivrel::OwnedText text;
    union {
        int16_t shortValue;
        float floatValue;
        uint8_t byteValue;
        int32_t longValue;
        double doubleValue;
        T_LONGLONG longlongValue;
        IvrelDComplex dcomplexValue;
        ByteStream byteStreamValue;
        BlobRecord blobValue;
    } number{};
};

struct Entry {
    Cell from;
    Cell to;
};

struct Section {
    std::string name;
    bool implicitTypes = true;  // no DATATYPE line: texts on both sides
    DataType fromType = DT_STRING;
    DataType toType = DT_STRING;
    std::vector<Entry> entries;
};

struct ConvertFile {
    std::string path;  // native path; the cache key, compared exactly
    std::vector<Section> sections;
};

// The cache and its lock outlive the static destructors: the library's own
// destructor empties the cache after they have run.
std::mutex &cache_lock() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}

std::vector<ConvertFile> &cache() noexcept
{
    static plat::NeverDestroyed<std::vector<ConvertFile>> files;
    return files.get();
}

bool is_text_type(DataType type) { return type == DT_STRING || type == DT_DATE; }

// Stores the value of the token, read as the data type, in the cell.  A token
// that cannot be converted, or a type that a cell cannot hold, leaves the cell
// as it was (zero) after the warning.
void ConvertIvrelToServerSetCell(Cell &cell, DataType type, const char *token)
{
    size_t size = 0;
    switch (type) {
    case DT_STRING:
    case DT_DATE: {
        char *text = static_cast<char *>(ConvertStringToValue(token, type));
        if (text)
            cell.text.reset(text);
        return;
    }
    case DT_SHORT: size = sizeof cell.number.shortValue; break;
    case DT_FLOAT: size = sizeof cell.number.floatValue; break;
    case DT_BOOLEAN:
    case DT_BYTE: size = sizeof cell.number.byteValue; break;
    case DT_LONG: size = sizeof cell.number.longValue; break;
    case DT_DOUBLE: size = sizeof cell.number.doubleValue; break;
    default: {
        char parameter[64];
        const char *name = DataTypeToName(type);
        if (name)
            std::snprintf(parameter, sizeof parameter, "Datatype %s", name);
        else
            std::snprintf(parameter, sizeof parameter, "Datatype %d", static_cast<int>(type));
        report(AO_NOT_IMPLEMENTED, kSource, __LINE__, parameter);
        return;
    }
    }
    void *value = ConvertStringToValue(token, type);
    if (!value)
        return;
    std::memcpy(&cell.number, value, size);
    std::free(value);
}

// The first three tokens of a line; absent ones are empty.
struct Tokens {
    std::string token[3];
    int count = 0;
};

Tokens split(const char *line)
{
    Tokens tokens;
    const char *p = line;
    while (tokens.count < 3) {
        p += std::strspn(p, kSeparators);
        if (!*p)
            break;
        const size_t length = std::strcspn(p, kSeparators);
        tokens.token[tokens.count++].assign(p, length);
        p += length;
    }
    return tokens;
}

// The name of a section line "[NAME]": the text after '[' up to the last ']'
// (to the line end when there is none).
std::string section_name(const char *line)
{
    std::string_view rest(line + 1);
    const size_t close = rest.rfind(']');
    if (close != std::string_view::npos)
        return std::string(rest.substr(0, close));
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
        rest.remove_suffix(1);
    return std::string(rest);
}

// Reads the whole file into sections.  Lines before the first section are
// ignored.  A line without two tokens is not an entry: an entry without
// values would match every text that reaches it and translate it to nothing.
void read_sections(FILE *stream, std::vector<Section> &sections)
{
    char piece[kLinePiece];
    Section *current = nullptr;
    bool typesKnown = false;  // the section's first data line has been seen
    while (std::fgets(piece, sizeof piece, stream)) {
        const char *line = piece + std::strspn(piece, " \t");
        if (*line == ';')
            continue;
        if (*line == '[') {
            sections.emplace_back();
            current = &sections.back();
            current->name = section_name(line);
            typesKnown = false;
            continue;
        }
        if (!current)
            continue;
        const Tokens tokens = split(line);
        if (tokens.count == 0)
            continue;
        if (!typesKnown) {
            typesKnown = true;
            if (strcasecompare(tokens.token[0].c_str(), "DATATYPE") == 0) {
                current->implicitTypes = false;
                current->fromType = tokens.count > 1 ? NameToDataType(tokens.token[1].c_str()) : DT_UNKNOWN;
                current->toType = tokens.count > 2 ? NameToDataType(tokens.token[2].c_str()) : DT_UNKNOWN;
                continue;
            }
        }
        if (tokens.count < 2)
            continue;
        current->entries.emplace_back();
        Entry &entry = current->entries.back();
        ConvertIvrelToServerSetCell(entry.from, current->fromType, tokens.token[0].c_str());
        ConvertIvrelToServerSetCell(entry.to, current->toType, tokens.token[1].c_str());
    }
}

// Loads the file into the next cache slot.  Returns the slot, or nullptr
// (reported) when the file cannot be opened; nothing is cached then.
ConvertFile *load(const std::string &path)
{
    FILE *stream = FileOpen(path.c_str(), "r");
    if (!stream) {
        report(AO_UNABLE_OPEN_FILE, kSource, __LINE__, path.c_str());
        if (GetDebugLevel() > kOpenTraceLevel)
            IVREL_Debug("Error:\tUnable to open convert-file \"%s\"\n", 0, path.c_str());
        return nullptr;
    }
    report(AO_FILE_OPEN, kSource, __LINE__, path.c_str());
    if (GetDebugLevel() > kOpenTraceLevel)
        IVREL_Debug("Open file: %s\n", 0, path.c_str());

    std::vector<Section> sections;
    try {
        read_sections(stream, sections);
    } catch (const std::bad_alloc &) {
        // A file that could not be read whole translates nothing.
        report(AO_NO_MEMORY, kSource, __LINE__, path.c_str());
        sections.clear();
    }
    FileClose(stream);
    cache().push_back(ConvertFile{path, std::move(sections)});
    return &cache().back();
}

void *translate(const ConvertFile &file, const char *sectionName, void *value, int32_t direction)
{
    for (const Section &section : file.sections) {
        if (strcasecompare(section.name.c_str(), sectionName) != 0)
            continue;
        const DataType type = direction == 0 ? section.fromType : section.toType;
        const DataType otherType = direction == 0 ? section.toType : section.fromType;
        for (const Entry &entry : section.entries) {
            const Cell &side = direction == 0 ? entry.from : entry.to;
            const Cell &other = direction == 0 ? entry.to : entry.from;
            const void *cellValue = is_text_type(type) ? static_cast<const void *>(side.text.get())
                                                       : static_cast<const void *>(&side.number);
            // A text cell without a text holds no value and matches nothing.
            if (!cellValue)
                continue;
            if (!CompareValue(type, value, SELCOND_EQ, type, cellValue))
                continue;
            return is_text_type(otherType) ? static_cast<void *>(other.text.get())
                                           : const_cast<void *>(static_cast<const void *>(&other.number));
        }
    }
    return value;
}

}  // namespace

extern "C" IVREL_API void *ConvertIvrelToServer(const char *url, const char *section, void *value,
                                                int32_t direction) noexcept
{
    if (!value)
        return nullptr;
    if (!url || !section)
        return value;
    try {
        ivrel::OwnedText native(SysNativePath(url));
        if (!native) {
            // SysNativePath has reported why.
            if (GetDebugLevel() > kOpenTraceLevel)
                IVREL_Debug("Error:\tUnable to open convert-file \"%s\"\n", 0, url);
            return value;
        }
        const std::string path(native.get());

        std::lock_guard<std::mutex> guard(cache_lock());
        const ConvertFile *file = nullptr;
        for (const ConvertFile &cached : cache()) {
            if (cached.path == path) {
                file = &cached;
                break;
            }
        }
        if (!file) {
            if (cache().size() >= kMaxFiles) {
                report(AO_NO_SPACE_LEFT, kSource, __LINE__, "Entries for convert files.");
                return value;
            }
            file = load(path);
            if (!file)
                return value;
        }
        return translate(*file, section, value, direction);
    } catch (...) {
        report(AO_NO_MEMORY, kSource, __LINE__);
    }
    return value;
}

extern "C" IVREL_API void ConvertIvrelToServerFree(void) noexcept
{
    std::lock_guard<std::mutex> guard(cache_lock());
    cache().clear();
    cache().shrink_to_fit();
}
