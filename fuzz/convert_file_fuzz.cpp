// The convert-file reader (ivrel_convert_file.h).
//
// The input is written to a file of this process and read through
// ConvertIvrelToServer (the cache emptied first, so that every input is read
// anew).  The file is also read here by the rules of the header: lines in
// pieces of at most 511 characters, leading blanks and tabs skipped, ';'
// comments, "[NAME]" sections, an optional DATATYPE first data line, entries
// of two tokens separated by runs of " =:\t" (and the line end).  For every
// section name and entry token the translation in both directions is
// compared with that reading where the sections of the name translate texts
// to texts: the first equal entry of the sections in file order gives the
// other side, no equal entry gives the value itself.  Sections of other
// types are looked up too (no failure may come of them).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_convert_file.h"
#include "ivrel_datatypes.h"
#include "ivrel_string.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;
constexpr size_t kPiece = 511;
constexpr char kSeparators[] = " =:\t\n\r";
constexpr size_t kMaxLookups = 24;

std::string g_path;

struct Section {
    std::string name;
    DataType fromType = DT_STRING;
    DataType toType = DT_STRING;
    std::vector<std::pair<std::string, std::string>> entries;
};

std::vector<std::string> tokens_of(const std::string &line)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (tokens.size() < 3) {
        at = line.find_first_not_of(kSeparators, at);
        if (at == std::string::npos)
            break;
        const size_t end = line.find_first_of(kSeparators, at);
        tokens.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end;
    }
    return tokens;
}

std::vector<Section> read_file(const std::string &content)
{
    // The pieces a line reader with a 512-byte buffer gives.
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        end = end == std::string::npos ? content.size() : end + 1;
        if (end - at > kPiece)
            end = at + kPiece;
        pieces.push_back(content.substr(at, end - at));
        at = end;
    }
    std::vector<Section> sections;
    bool typesKnown = false;
    for (const std::string &piece : pieces) {
        const std::string line = piece.substr(std::min(piece.find_first_not_of(" \t"), piece.size()));
        if (!line.empty() && line[0] == ';')
            continue;
        if (!line.empty() && line[0] == '[') {
            Section s;
            std::string rest = line.substr(1);
            const size_t close = rest.rfind(']');
            if (close != std::string::npos) {
                rest = rest.substr(0, close);
            } else {
                while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
                    rest.pop_back();
            }
            s.name = rest;
            sections.push_back(s);
            typesKnown = false;
            continue;
        }
        if (sections.empty())
            continue;
        Section &current = sections.back();
        const std::vector<std::string> tokens = tokens_of(line);
        if (tokens.empty())
            continue;
        if (!typesKnown) {
            typesKnown = true;
            if (strcasecompare(tokens[0].c_str(), "DATATYPE") == 0) {
                current.fromType = tokens.size() > 1 ? NameToDataType(tokens[1].c_str()) : DT_UNKNOWN;
                current.toType = tokens.size() > 2 ? NameToDataType(tokens[2].c_str()) : DT_UNKNOWN;
                continue;
            }
        }
        if (tokens.size() < 2)
            continue;
        current.entries.emplace_back(tokens[0], tokens[1]);
    }
    return sections;
}

// The expected translation of a text, or false when the sections of the
// name do not translate texts to texts up to the answer.
bool expected(const std::vector<Section> &sections, const std::string &name, const std::string &value, int direction,
              const std::string **answer)
{
    *answer = nullptr;
    for (const Section &s : sections) {
        if (strcasecompare(s.name.c_str(), name.c_str()) != 0)
            continue;
        if (s.fromType != DT_STRING || s.toType != DT_STRING)
            return false;
        for (const auto &entry : s.entries) {
            const std::string &side = direction == 0 ? entry.first : entry.second;
            if (side == value) {
                *answer = direction == 0 ? &entry.second : &entry.first;
                return true;
            }
        }
    }
    return true;
}

void check_lookup(const std::vector<Section> &sections, const std::string &name, const std::string &value,
                  int direction)
{
    // Room behind the text: a section of numbers reads its values as numbers.
    std::vector<char> buffer(value.size() + 32, '\0');
    std::memcpy(buffer.data(), value.data(), value.size());
    void *given = buffer.data();
    void *got = ConvertIvrelToServer(g_path.c_str(), name.c_str(), given, direction);
    FUZZ_CHECK(got != nullptr, fuzz::show(name));
    const std::string *answer = nullptr;
    if (!expected(sections, name, value, direction, &answer))
        return;
    const std::string detail =
        "section " + fuzz::show(name) + ", value " + fuzz::show(value) + ", direction " + std::to_string(direction);
    if (!answer) {
        FUZZ_CHECK(got == given, detail + ": translated to " + fuzz::show(static_cast<const char *>(got)));
    } else {
        FUZZ_CHECK(got != given && *answer == static_cast<const char *>(got),
                   detail + ": " + fuzz::show(static_cast<const char *>(got)) + ", expected " + fuzz::show(*answer));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    const char *folder = std::getenv("TMPDIR");
    g_path = std::string(folder && *folder == '/' ? folder : "/tmp") + "/ivrel-convert-fuzz-" +
             std::to_string(getpid()) + ".txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    const std::string content(reinterpret_cast<const char *>(data), size);
    FILE *file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    ConvertIvrelToServerFree();

    // The reading here does not follow NUL bytes (a line ends at one for the
    // reader): such files are only looked up, not compared.
    const bool comparable = content.find('\0') == std::string::npos;
    const std::vector<Section> sections = comparable ? read_file(content) : std::vector<Section>{};
    size_t lookups = 0;
    for (const Section &s : sections) {
        if (lookups >= kMaxLookups)
            break;
        check_lookup(sections, s.name, "no such value", 0);
        for (const auto &entry : s.entries) {
            if (lookups++ >= kMaxLookups)
                break;
            check_lookup(sections, s.name, entry.first, 0);
            check_lookup(sections, s.name, entry.second, 1);
        }
    }
    // Without a reading of its own: a few names and values of the bytes.
    char value[32] = "1";
    void *got = ConvertIvrelToServer(g_path.c_str(), "UNITS", value, 0);
    FUZZ_CHECK(got != nullptr, "");
    got = ConvertIvrelToServer(g_path.c_str(), "", value, 1);
    FUZZ_CHECK(got != nullptr, "");
    std::remove(g_path.c_str());
    return 0;
}
