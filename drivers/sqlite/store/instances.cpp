// The instance description reader and the writer of its rows.
//
// An instance description is line based like the model description.  '#'
// outside a quoted value starts a comment; blank lines are ignored.  A block
// starts with an unindented line naming an element; its indented lines are
// the element's instances and their links:
//
//   instances ELEMENT
//     row ID [NAME=VALUE]...
//     link RELATION ID TARGET_ID
//
// ID is the instance id (a whole number above 0), NAME an attribute or a
// reference with at most one target (its value: the target's id) of the
// element, any case; RELATION a reference with more than one target, whose
// link table gets the pair.  VALUE is a word without blanks, quotes or '#',
// or a text in double quotes in which \" \\ \n and \t stand for a quote, a
// backslash, a line end and a tab.  Values are checked against the
// attribute's data type: whole numbers within the type's range, reals,
// true/false (or 1/0) for booleans, an item's value or name for an
// enumeration of the description; texts and dates as written.  A byte
// string is given in hexadecimal (two digits a byte), a complex number as
// RE,IM, a sequence of numbers, truth values or items as its values
// separated by commas, one of complex numbers as RE,IM pairs separated by
// semicolons; an empty text is an empty byte string or a sequence without
// values.  These are stored in the encoding of odsqlite_values.h.  Blobs,
// external references and sequences of texts, dates and byte strings take
// no value here.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "ivrel_datatypes.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"

namespace odsqlite {

namespace {

// Maps ASCII letters only and ignores the locale, so the bytes of UTF-8 names pass through
// unchanged. Names that differ just in ASCII case compare equal after it, which the keyword,
// attribute and element lookups rely on.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A word of a message: cut when long.
std::string shown(std::string_view word)
{
    // A word of 70 characters comes out as its first 64 followed by "... (70 characters)", which
    // keeps a long value from flooding the message.
    if (word.size() <= 64)
        return std::string(word);
    return std::string(word.substr(0, 64)) + "... (" + std::to_string(word.size()) + " characters)";
}

// Turns the text into rows and links without knowing the model: it checks form only, while element
// names, attribute names and value types are checked when the rows are written. It keeps a view of
// the text, so the caller's buffer must outlive it; the source name is copied.
class Reader {
public:
    Reader(std::string_view text, std::string_view source)
        : text_(text), source_(source.empty() ? std::string("instances") : std::string(source))
    {
    }

    // Walks the text line by line, lets split() cut each line into words and decides by the
    // indentation whether the line opens a block or belongs to the current one. The first error
    // throws, so a result is returned only for a text that was read to its end.
    InstancesDesc read()
    {
        if (text_.size() > kMaxDescriptionBytes)
            fail(0, "the description is larger than " + std::to_string(kMaxDescriptionBytes) + " bytes");
        InstancesDesc result;
        std::string element;
        int line_number = 0;
        size_t start = 0;
        // The end position itself is still a valid start: "a\n" gives the line "a" and then an
        // empty one, which is skipped. Without a final line end, start becomes size + 1 and the
        // loop stops.
        while (start <= text_.size()) {
            size_t end = text_.find('\n', start);
            if (end == std::string_view::npos)
                end = text_.size();
            std::string_view line = text_.substr(start, end - start);
            ++line_number;
            start = end + 1;
            // Files with CR LF line ends leave the CR at the end of the line; kept, it would
            // become part of the last unquoted value.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.size() > kMaxLineLength)
                fail(line_number, "the line is longer than " + std::to_string(kMaxLineLength) + " characters");
            std::vector<std::string> words = split(line, line_number);
            // A line that holds only blanks or a comment has no words. Past this point the line
            // has at least one character, so reading line[0] below is valid.
            if (words.empty())
                continue;
            const bool indented = line[0] == ' ' || line[0] == '\t';
            const std::string keyword = lower(words[0]);
            if (!indented) {
                if (keyword != "instances")
                    fail(line_number, "unknown keyword '" + shown(words[0]) + "' (expected instances)");
                if (words.size() != 2)
                    fail(line_number, "'instances' takes one element name");
                // The element stays in force for the indented lines that follow, until the next
                // unindented line replaces it.
                element = name(words[1], line_number);
                continue;
            }
            if (element.empty())
                fail(line_number, "'" + shown(words[0]) + "' outside an instances block");
            if (keyword == "row") {
                if (words.size() < 2)
                    fail(line_number, "'row' needs an instance id");
                InstanceRow row{element, id(words[1], line_number), {}, line_number};
                // Holds the names in lower case, so "row 1 Name=a NAME=b" is refused as a
                // duplicate although the spellings differ.
                std::set<std::string> seen;
                for (size_t i = 2; i < words.size(); ++i) {
                    const std::string &word = words[i];
                    // The first '=' separates name and value, so later ones belong to the value:
                    // NAME=a=b gives the value "a=b". A word such as "=5" has no name and is
                    // refused.
                    const size_t equal = word.find('=');
                    if (equal == std::string::npos || equal == 0)
                        fail(line_number, "'" + shown(word) + "' is no NAME=VALUE");
                    const std::string attribute = name(word.substr(0, equal), line_number);
                    if (!seen.insert(lower(attribute)).second)
                        fail(line_number, "attribute '" + shown(attribute) + "' given twice");
                    // The value may be empty, as in NAME= or NAME="". Whether that is allowed
                    // depends on the data type and is decided in convert().
                    row.values.emplace_back(attribute, word.substr(equal + 1));
                }
                result.rows.push_back(std::move(row));
            } else if (keyword == "link") {
                if (words.size() != 4)
                    fail(line_number, "'link' takes a relation name, an instance id and a target id");
                // The line number travels with the row or link, so that an error found while
                // writing can still point to the line of the description.
                result.links.push_back(LinkRow{element, name(words[1], line_number), id(words[2], line_number),
                                               id(words[3], line_number), line_number});
            } else {
                fail(line_number, "unknown keyword '" + shown(words[0]) + "' (expected row or link)");
            }
        }
        return result;
    }

private:
    [[noreturn]] void fail(int line, const std::string &message) const
    {
        throw Error(source_ + (line ? ":" + std::to_string(line) : std::string()) + ": " + message, line);
    }

    std::string name(std::string_view word, int line) const
    {
        // The limit counts bytes, as the word is a plain character string. An empty word can get
        // here through a quoted "".
        if (word.empty() || word.size() > kMaxNameLength)
            fail(line, "a name of 1 to " + std::to_string(kMaxNameLength) + " characters expected, not '" +
                           shown(word) + "'");
        return std::string(word);
    }

    int64_t id(const std::string &word, int line) const
    {
        // strtoll reports an overflow through errno and leaves it alone on success, so an old
        // value has to be cleared first.
        errno = 0;
        char *end = nullptr;
        const long long value = std::strtoll(word.c_str(), &end, 10);
        // The test of the first character refuses what strtoll would accept on its own: leading
        // white space and a sign, so "+5" is no id. *end refuses trailing characters, as in "5x",
        // and errno a number too large for 64 bits.
        if (word.empty() || errno || *end || value <= 0 || !std::isdigit(static_cast<unsigned char>(word[0])))
            fail(line, "an instance id (a whole number above 0) expected, not '" + shown(word) + "'");
        return value;
    }

    // The words of a line: blanks and tabs separate them, '#' outside a
    // quoted text ends the line, a quoted text (possibly after NAME=) is
    // one word with its escapes read.
    std::vector<std::string> split(std::string_view line, int line_number) const
    {
        std::vector<std::string> words;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i >= line.size() || line[i] == '#')
                break;
            std::string word;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
                // A quote may open inside a word, so NAME="a b" becomes the single word NAME=a b,
                // without the quotes. Blanks and '#' within the quotes do not end it.
                if (line[i] != '"') {
                    word += line[i++];
                    continue;
                }
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    const char c = line[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c != '\\') {
                        word += c;
                        continue;
                    }
                    // A backslash as the last character of the line leaves the loop with closed
                    // still false, so it is reported as a value that is not closed.
                    if (i >= line.size())
                        break;
                    const char e = line[i++];
                    if (e == 'n')
                        word += '\n';
                    else if (e == 't')
                        word += '\t';
                    else if (e == '"' || e == '\\')
                        word += e;
                    else
                        fail(line_number, std::string("unknown escape '\\") + e + "' in a quoted value");
                }
                if (!closed)
                    fail(line_number, "a quoted value is not closed");
                // The closing quote must end the word: NAME="a"b is refused rather than joined to
                // "ab".
                if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#')
                    fail(line_number, "a blank expected after a quoted value");
            }
            // An empty quoted text is pushed as an empty word, so it still counts when the number
            // of words is checked.
            words.push_back(std::move(word));
        }
        return words;
    }

    std::string_view text_;
    std::string source_;
};

// ---- checking and writing ------------------------------------------------------

bool many(const AttrDesc &a) { return a.is_reference && (a.max < 0 || a.max > 1); }

// One converted value on its way to a statement parameter; kind tells which of the other fields is
// valid. It owns its bytes, so it does not depend on the text it was read from.
struct Bound {
    enum Kind { kNull, kInteger, kReal, kText, kBlob } kind = kNull;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // kText: the text; kBlob: the bytes
};

// Gives the line but not the source, which is unknown here; write_instances() puts the source in
// front when it rethrows.
[[noreturn]] void fail_at(int line, const std::string &message)
{
    throw Error("line " + std::to_string(line) + ": " + message, line);
}

// Reads a value's text for one attribute: each reader fails with the
// attribute's name, the text and what it expected.
class ValueText {
public:
    ValueText(const AttrDesc &a, const std::string &value, int line) : a_(a), value_(value), line_(line) {}

    [[noreturn]] void fail(const std::string &expected) const
    {
        fail_at(line_, "'" + shown(value_) + "' is no value of attribute " + a_.name + " (" + expected + ")");
    }

    int64_t whole(const std::string &word, int64_t low, int64_t high) const
    {
        errno = 0;
        char *end = nullptr;
        const long long v = std::strtoll(word.c_str(), &end, 10);
        // strtoll skips leading white space, which a quoted value can contain, so that is refused
        // separately. A sign is allowed here, unlike in an instance id: "-5" passes when low
        // permits it. An empty word fails, so "1,,2" is no valid sequence.
        if (word.empty() || errno || *end || v < low || v > high || std::isspace(static_cast<unsigned char>(word[0])))
            fail("a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return v;
    }

    double real(const std::string &word) const
    {
        errno = 0;
        char *end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        // strtod reads words such as "inf" and "nan" without setting errno, hence the test for a
        // finite number. A number like 1e999 is beyond the range of double and is refused too.
        if (word.empty() || errno || *end || !std::isfinite(v) || std::isspace(static_cast<unsigned char>(word[0])))
            fail("a real number");
        return v;
    }

    int64_t truth(const std::string &word) const
    {
        const std::string v = lower(word);
        if (v != "true" && v != "false" && v != "1" && v != "0")
            fail("true or false");
        return (v == "true" || v == "1") ? 1 : 0;
    }

    // An item of the attribute's enumeration of the model (by name or
    // value), else a 32-bit whole number.
    int64_t item(const ModelDesc &model, const std::string &word) const
    {
        for (const EnumDesc &e : model.enums) {
            // Enumeration names are compared in any case, but the item names below must match
            // exactly. The first item whose name or decimal value equals the word is taken.
            if (lower(e.name) != lower(a_.enum_name))
                continue;
            for (const EnumItem &item : e.items) {
                if (item.name == word || std::to_string(item.value) == word)
                    return item.value;
            }
            // Reached when the enumeration exists but has no such item. The 32-bit fallback below
            // serves only an attribute whose enumeration is not in the model.
            fail_at(line_, "'" + shown(word) + "' is no item of enumeration " + e.name);
        }
        return whole(word, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    }

    // The words between the separators; none for an empty text.
    std::vector<std::string> list(char separator) const
    {
        std::vector<std::string> words;
        if (value_.empty())
            return words;
        size_t start = 0;
        while (true) {
            const size_t end = value_.find(separator, start);
            // Empty words between separators are kept: "1,,2" gives "1", "" and "2", and "1,"
            // gives "1" and "". The number readers then refuse the empty word.
            words.push_back(value_.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                return words;
            start = end + 1;
        }
    }

    // Two reals "RE,IM".
    std::pair<double, double> complex(const std::string &word) const
    {
        const size_t comma = word.find(',');
        // Exactly one comma is accepted: "1.5,-2" gives the pair 1.5 and -2, while "1" and "1,2,3"
        // are refused.
        if (comma == std::string::npos || word.find(',', comma + 1) != std::string::npos)
            fail("a complex number RE,IM");
        return {real(word.substr(0, comma)), real(word.substr(comma + 1))};
    }

private:
    const AttrDesc &a_;
    const std::string &value_;
    int line_;
};

// Appends the number to the fixed values in the host's order.
template <typename T>
void append_number(std::vector<unsigned char> &fixed, T number)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&number);
    fixed.insert(fixed.end(), bytes, bytes + sizeof number);
}

// A value of a type kept in the stored encoding (odsqlite_values.h): byte
// strings in hexadecimal, complex numbers as RE,IM, number sequences as
// values separated by commas (complex ones by semicolons); an empty text is
// an empty byte string or a sequence without values.
Bound convert_encoded(const ModelDesc &model, const AttrDesc &a, const std::string &value, int line)
{
    const ValueText text(a, value, line);
    EncodedValue encoded;
    encoded.type = a.data_type;
    switch (a.data_type) {
    case DT_BYTESTR: {
        if (value.size() % 2 != 0)
            text.fail("bytes in hexadecimal, two digits each");
        std::string bytes;
        for (size_t i = 0; i < value.size(); i += 2) {
            const std::string pair = value.substr(i, 2);
            // Both digits are tested first because strtol alone would also accept a blank or a
            // sign in the pair, such as "+1". The value "0AFF" yields the two bytes 0x0A and 0xFF.
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                !std::isxdigit(static_cast<unsigned char>(pair[1])))
                text.fail("bytes in hexadecimal, two digits each");
            bytes += static_cast<char>(std::strtol(pair.c_str(), nullptr, 16));
        }
        encoded.parts.push_back(std::move(bytes));
        break;
    }
    case DT_COMPLEX:
    case DT_DCOMPLEX:
    case DS_COMPLEX:
    case DS_DCOMPLEX: {
        const bool single = a.data_type == DT_COMPLEX || a.data_type == DT_DCOMPLEX;
        // A single complex number is taken as one word, so an empty text fails in complex(), while
        // for a sequence list() returns no words and fixed stays empty. "1,2;3,4" gives two words
        // and four numbers in the order 1, 2, 3, 4.
        const std::vector<std::string> words = single ? std::vector<std::string>{value} : text.list(';');
        for (const std::string &word : words) {
            const auto [re, im] = text.complex(word);
            if (a.data_type == DT_COMPLEX || a.data_type == DS_COMPLEX) {
                // Converting a double beyond the range of float is undefined in C++, so the size
                // is tested before the cast.
                if (std::fabs(re) > std::numeric_limits<float>::max() ||
                    std::fabs(im) > std::numeric_limits<float>::max())
                    text.fail("parts within single precision");
                append_number(encoded.fixed, static_cast<float>(re));
                append_number(encoded.fixed, static_cast<float>(im));
            } else {
                append_number(encoded.fixed, re);
                append_number(encoded.fixed, im);
            }
        }
        break;
    }
    case DS_SHORT:
    case DS_BYTE:
    case DS_BOOLEAN:
    case DS_LONG:
    case DS_ENUM:
    case DS_LONGLONG:
    case DS_FLOAT:
    case DS_DOUBLE:
        for (const std::string &word : text.list(',')) {
            switch (a.data_type) {
            case DS_SHORT:
                // whole() has already limited the number to the range of the target type, so the
                // narrowing casts in these cases keep the value. A new case needs limits that fit
                // its type in the same way.
                append_number(encoded.fixed, static_cast<int16_t>(text.whole(word, std::numeric_limits<int16_t>::min(),
                                                                             std::numeric_limits<int16_t>::max())));
                break;
            case DS_BYTE: append_number(encoded.fixed, static_cast<uint8_t>(text.whole(word, 0, 255))); break;
            case DS_BOOLEAN: append_number(encoded.fixed, static_cast<uint8_t>(text.truth(word))); break;
            case DS_LONG:
                append_number(encoded.fixed, static_cast<int32_t>(text.whole(word, std::numeric_limits<int32_t>::min(),
                                                                             std::numeric_limits<int32_t>::max())));
                break;
            case DS_ENUM: append_number(encoded.fixed, static_cast<int32_t>(text.item(model, word))); break;
            case DS_LONGLONG:
                append_number(encoded.fixed, static_cast<int64_t>(text.whole(word, std::numeric_limits<int64_t>::min(),
                                                                             std::numeric_limits<int64_t>::max())));
                break;
            case DS_FLOAT: {
                const double v = text.real(word);
                if (std::fabs(v) > std::numeric_limits<float>::max())
                    text.fail("real numbers within single precision");
                append_number(encoded.fixed, static_cast<float>(v));
                break;
            }
            // Of the types the outer switch lets through, only DS_DOUBLE is left for this branch;
            // real() returns double, so no cast is needed.
            default: append_number(encoded.fixed, text.real(word)); break;
            }
        }
        break;
    default: fail_at(line, "attribute " + a.name + " is of a data type whose values an instance file does not give");
    }
    Bound bound;
    bound.kind = Bound::kBlob;
    bound.text = encode_value(encoded);
    return bound;
}

// The value of the text for the attribute, as the column keeps it.
Bound convert(const ModelDesc &model, const AttrDesc &a, const std::string &value, int line)
{
    const ValueText text(a, value, line);
    Bound bound;
    // Sets the kind and the checked number together, so the integer cases below differ only in
    // their limits.
    auto whole = [&](int64_t low, int64_t high) {
        bound.kind = Bound::kInteger;
        bound.integer = text.whole(value, low, high);
    };
    // Comes before the data type is looked at: the value of a reference is the id of the target,
    // so the number starts at 1. Whether that instance exists is checked after all rows are
    // written.
    if (a.is_reference) {
        whole(1, std::numeric_limits<int64_t>::max());
        return bound;
    }
    switch (a.data_type) {
    case DT_STRING:
    case DT_DATE:
        // A length of 0 or less sets no limit. The size is counted in bytes, so a character
        // outside ASCII counts more than once in UTF-8.
        if (a.length > 0 && value.size() > static_cast<size_t>(a.length))
            fail_at(line,
                    "the value of attribute " + a.name + " is longer than its length " + std::to_string(a.length));
        bound.kind = Bound::kText;
        bound.text = value;
        return bound;
    case DT_SHORT: whole(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()); return bound;
    case DT_BYTE: whole(0, 255); return bound;
    case DT_LONG:
    case DT_ID: whole(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()); return bound;
    case DT_LONGLONG: whole(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()); return bound;
    case DT_BOOLEAN:
        bound.kind = Bound::kInteger;
        bound.integer = text.truth(value);
        return bound;
    case DT_FLOAT:
    case DT_DOUBLE:
        bound.kind = Bound::kReal;
        bound.real = text.real(value);
        return bound;
    case DT_ENUM:
        bound.kind = Bound::kInteger;
        bound.integer = text.item(model, value);
        return bound;
    default: return convert_encoded(model, a, value, line);
    }
}

// Finds the element by name in any case and returns a reference into the model, which must
// therefore outlive the result. An unknown name throws, so callers need no check.
const ElementDesc &element_named(const ModelDesc &model, const std::string &name, int line)
{
    for (const ElementDesc &el : model.elements) {
        if (lower(el.name) == lower(name))
            return el;
    }
    fail_at(line, "unknown element '" + shown(name) + "'");
}

const AttrDesc &member_named(const ElementDesc &el, const std::string &name, int line)
{
    for (const AttrDesc &a : el.attributes) {
        if (lower(a.name) == lower(name))
            return a;
    }
    fail_at(line, "element " + el.name + " has no attribute or reference '" + shown(name) + "'");
}

// Runs an insert whose values are bound and makes the statement ready for the next row. The reset
// comes before the error is raised because SQLite refuses new bindings on a statement that was
// stepped and not reset; clearing sets the parameters back to NULL.
void run(sqlite3 *db, sqlite3_stmt *stmt, int line)
{
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE)
        fail_at(line, std::string("the row is refused: ") + sqlite3_errmsg(db));
}

struct Finalize {
    void operator()(sqlite3_stmt *stmt) const noexcept { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Stmt prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    // On an error SQLite sets the statement pointer to null, so there is nothing to finalize
    // before the throw.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw Error(std::string("cannot prepare: ") + sqlite3_errmsg(db));
    return Stmt(stmt);
}

}  // namespace

// The source is used twice: Reader puts it into its own messages, and the result carries it on for
// the errors of write_instances().
InstancesDesc parse_instances(std::string_view text, std::string_view source)
{
    InstancesDesc result = Reader(text, source).read();
    result.source = source.empty() ? std::string("instances") : std::string(source);
    return result;
}

InstancesDesc read_instances_file(const std::string &path)
{
    // Binary mode keeps the bytes as they are on each platform; the CR of a CR LF line end is
    // removed by the Reader.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(path + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    // The last block is usually shorter than the buffer, so read() fails although bytes arrived;
    // gcount() keeps them. The next read then delivers nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Tested after each block, so a file that is too large is given up early instead of being
        // loaded whole.
        if (text.size() > kMaxDescriptionBytes)
            throw Error(path + ": larger than " + std::to_string(kMaxDescriptionBytes) + " bytes");
    }
    return parse_instances(text, path);
}

namespace {

// Inserts the rows, then the links, and checks the references last, so a row may refer to one that
// comes later in the description. No transaction is opened here: what was written before an error
// stays unless the caller has one open and rolls it back.
void write_rows(sqlite3 *db, const ModelDesc &model, const InstancesDesc &instances)
{
    // The element and attribute references below point into this copy, so it must not be changed
    // while the function runs.
    const ModelDesc complete = completed_model(model);
    // One statement per element and set of attributes given.
    std::map<std::string, Stmt> statements;
    for (const InstanceRow &row : instances.rows) {
        const ElementDesc &el = element_named(complete, row.element, row.line);
        // The three strings grow together with values: a column added to one needs its mark, its
        // part of the key and its value in the same order, or a cached statement would store
        // values in the wrong columns.
        std::string columns = "\"ID\"", marks = "?", key = lower(el.name);
        std::vector<Bound> values;
        // Starts with ID because that column is already in the statement; naming it again would
        // put it into the INSERT twice.
        std::set<std::string> used{"ID"};
        for (const auto &[name, text] : row.values) {
            const AttrDesc &a = member_named(el, name, row.line);
            if (many(a))
                fail_at(row.line, "reference " + a.name + " has many targets: give them as link lines");
            Bound value = convert(complete, a, text, row.line);
            std::string column = a.column;
            for (char &c : column)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // An attribute kept in the ID column may be given but adds nothing: in row 5 the value
            // 5 is accepted and 6 refused. The comparison needs an integer, so a text value fails
            // as well.
            if (column == "ID") {
                if (value.kind != Bound::kInteger || value.integer != row.id)
                    fail_at(row.line, "attribute " + a.name + " is the instance id and must equal it");
                continue;
            }
            // When two attributes share a column, the first one given supplies the value. A later
            // one has still been converted, and so checked, but is not stored.
            if (!used.insert(column).second)
                continue;
            columns += ", " + quote_identifier(a.column);
            marks += ", ?";
            key += "|" + lower(a.column);
            values.push_back(std::move(value));
        }
        // The key holds the columns in the order given, for example "part|name|size". The same
        // attributes in another order get a statement of their own, as their marks stand for other
        // columns. A new key creates an empty pointer, which is filled below.
        auto &stmt = statements[key];
        if (!stmt)
            stmt =
                prepare(db, "INSERT INTO " + quote_identifier(el.table) + " (" + columns + ") VALUES (" + marks + ")");
        sqlite3_bind_int64(stmt.get(), 1, row.id);
        for (size_t i = 0; i < values.size(); ++i) {
            // SQLite counts parameters from 1, and the first is the instance id, so values[0]
            // belongs to parameter 2.
            const int index = static_cast<int>(i) + 2;
            const Bound &v = values[i];
            if (v.kind == Bound::kInteger)
                sqlite3_bind_int64(stmt.get(), index, v.integer);
            else if (v.kind == Bound::kReal)
                sqlite3_bind_double(stmt.get(), index, v.real);
            else if (v.kind == Bound::kText)
                sqlite3_bind_text(stmt.get(), index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
            else if (v.kind == Bound::kBlob && v.text.empty())
                sqlite3_bind_zeroblob(stmt.get(), index, 0);
            else if (v.kind == Bound::kBlob)
                sqlite3_bind_blob(stmt.get(), index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        }
        run(db, stmt.get(), row.line);
    }
    for (const LinkRow &link : instances.links) {
        const ElementDesc &el = element_named(complete, link.element, link.line);
        const AttrDesc &a = member_named(el, link.relation, link.line);
        // The counterpart of the test for rows: a reference with at most one target has no link
        // table, so it cannot be written by a link line.
        if (!many(a))
            fail_at(link.line, "'" + a.name + "' is no reference with many targets (give its value in the row)");
        auto &stmt = statements["link|" + lower(a.column)];
        if (!stmt)
            stmt = prepare(db, "INSERT INTO " + quote_identifier(a.column) + " (\"IID1\", \"IID2\") VALUES (?, ?)");
        // IID1 takes the instance of the block's element and IID2 the target, the same roles the
        // checks below assume.
        sqlite3_bind_int64(stmt.get(), 1, link.id);
        sqlite3_bind_int64(stmt.get(), 2, link.target);
        run(db, stmt.get(), link.line);
    }
    // Every reference names a row of its target.
    auto check = [&](const std::string &sql, const std::string &what) {
        Stmt stmt = prepare(db, sql);
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW)
            throw Error(what + " " + std::to_string(sqlite3_column_int64(stmt.get(), 0)) + " names no stored instance");
        if (rc != SQLITE_DONE)
            throw Error(std::string("cannot check the references: ") + sqlite3_errmsg(db));
    };
    // Goes by the model and not by the rows just written, so the queries cover the whole tables,
    // including instances stored earlier.
    for (const ElementDesc &el : complete.elements) {
        for (const AttrDesc &a : el.attributes) {
            if (!a.is_reference)
                continue;
            const ElementDesc &target = element_named(complete, a.target, a.line);
            const std::string target_table = quote_identifier(target.table);
            if (many(a)) {
                const std::string link = quote_identifier(a.column);
                // Both ends of a link are checked: IID1 against the table of the element that owns
                // the relation, IID2 against the table of the target.
                check("SELECT IID1 FROM " + link + " WHERE IID1 NOT IN (SELECT ID FROM " + quote_identifier(el.table) +
                          ") LIMIT 1",
                      "a link of " + a.name + ": instance");
                check("SELECT IID2 FROM " + link + " WHERE IID2 NOT IN (SELECT ID FROM " + target_table + ") LIMIT 1",
                      "a link of " + a.name + ": target");
            } else if (lower(a.column) != "id") {
                const std::string column = quote_identifier(a.column);
                // The NULL test is needed because an unset reference is allowed, and in SQLite
                // even NULL NOT IN an empty set is true: without it, unset references would be
                // reported whenever the target table is empty.
                check("SELECT " + column + " FROM " + quote_identifier(el.table) + " WHERE " + column +
                          " IS NOT NULL AND " + column + " NOT IN (SELECT ID FROM " + target_table + ") LIMIT 1",
                      "reference " + el.name + "." + a.name + ": target");
            }
        }
    }
}

}  // namespace

void write_instances(sqlite3 *db, const ModelDesc &model, const InstancesDesc &instances)
{
    try {
        write_rows(db, model, instances);
    } catch (const Error &error) {
        throw Error((instances.source.empty() ? std::string("instances") : instances.source) + ": " + error.what(),
                    error.line());
    }
}

}  // namespace odsqlite
