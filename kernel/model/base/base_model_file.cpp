// The base-model file: the tagged, HTML-like text that describes the ASAM ODS
// base model (its elements with their attributes and references, and the
// enumerations the attributes use), read once when a root object is created.
//
// The file is read in pieces of at most 511 characters, each taken as a line
// of its own.  A tag runs from a '<' to the next '>' on its line and is
// upper-cased as it is collected; its value is the text after it up to the
// next '<'.  Every tag goes through one dispatch (Reader::dispatch): the
// base-model version, then the element readers (element, attribute,
// reference), then the enumeration readers.  After the reading the element
// tree is linked, the elements are handed to the root, the references are
// paired with their inverses, and the enumerations are made read-only and
// handed to the root.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/errors/boundary.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_files.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

// One read takes at most this many characters (and the NUL).
constexpr int kPieceBuffer = 512;

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Relation types and relationships the file gives.
constexpr int32_t kFatherChild = 0;
constexpr int32_t kInfo = 1;
constexpr int32_t kFather = 0;
constexpr int32_t kChild = 1;
constexpr int32_t kInfoTo = 2;
constexpr int32_t kInfoFrom = 3;

constexpr uint16_t kMany = 65535;

// The number of attribute cells: name, data type, key, obligatory, unique.
constexpr int kAttributeCells = 5;

std::string_view trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A decimal number: leading blanks skipped, reading stops at the first
// character that is not a digit (no digits: 0); clamped to 32 bits.  `end`
// receives the place where the reading stopped.
int32_t read_number(std::string_view text, size_t from, size_t *end = nullptr)
{
    size_t i = from;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    if (end)
        *end = i;
    return static_cast<int32_t>(value);
}

struct RangeCode {
    const char *code;
    uint16_t minimum;
    uint16_t maximum;
};

constexpr RangeCode kRangeCodes[] = {
    {"S[1:1]", 1, 1},     {"L[1:1]", 1, 1},     {"S[0:1]", 0, 1},     {"L[0:1]", 0, 1},     {"S[1:?]", 1, kMany},
    {"L[1:?]", 1, kMany}, {"S[0:?]", 0, kMany}, {"L[0:?]", 0, kMany}, {"S[?:?]", 0, kMany}, {"L[?:?]", 0, kMany},
};

const RangeCode *find_range(std::string_view code)
{
    for (const RangeCode &range : kRangeCodes) {
        if (code == range.code)
            return &range;
    }
    return nullptr;
}

struct TargetTag {
    const char *tag;
    int32_t type;
    int32_t relationship;
    uint32_t missing;  // reported when the tag has no value
};

constexpr TargetTag kTargetTags[] = {
    {"<AO_FATHER>", kFatherChild, kFather, AO_SYNTAX_BRFN},
    {"<AO_CHILD>", kFatherChild, kChild, AO_SYNTAX_BRCN},
    {"<AO_INFO_TO>", kInfo, kInfoTo, AO_SYNTAX_BRIN},
    {"<AO_INFO_FROM>", kInfo, kInfoFrom, AO_SYNTAX_BRIN},
};

// A kernel call that refused a value: one AO_EVENT, and the reading goes on.
bool accepted(ivbool result)
{
    if (!result)
        IVREL_EVENT();
    return result != 0;
}

// The state of one load.  The objects of the open blocks are held with their
// creation reference, which the closing tag (or the end of the file) gives
// back; the working collections hold every element and enumeration made.
class Reader {
public:
    Reader(AsamC *root, const char *fileName, Collection *elements, Collection *enumerations)
        : root_(root), fileName_(fileName ? fileName : ""), elements_(elements), enumerations_(enumerations)
    {
    }
    ~Reader() { close_all(); }

    // Reads the whole file; the creation references of blocks left open at
    // its end are given back.
    void read(FILE *file);

private:
    // One piece of the file; false when the reading ends here.
    bool read_line(bool cut);
    bool date_too_old(size_t at) const;
    void owed_version();
    void take_version();
    void set_version(std::string_view text);
    void dispatch();
    bool read_element_tag();
    bool read_attribute_tag();
    bool read_reference_tag();
    bool read_enumeration_tag();
    bool read_item_tag();
    void read_attribute_cell();
    void read_reference_cells();
    std::optional<std::string> cell(size_t &from) const;
    std::optional<std::string> value() const;
    void report_line(uint32_t code) const;
    void report_file(const std::string &what) const;
    void close_element();
    void close_attribute();
    void close_reference();
    void close_enumeration();
    void close_all();

    AsamC *root_;
    std::string fileName_;
    Collection *elements_;      // "beObj": every element in file order
    Collection *enumerations_;  // "edObj": every enumeration in file order

    std::string line_;  // the current piece, without its line end
    std::string tag_;   // the tag being collected, upper-cased
    size_t at_ = 0;     // the place of the current tag's '>'

    BaseElem *element_ = nullptr;
    BaseAttr *attribute_ = nullptr;
    BaseRef *reference_ = nullptr;
    EnumDef *enumeration_ = nullptr;
    std::string itemName_;      // an item name waiting for its value
    bool itemWaiting_ = false;  // whether itemName_ waits
    int cellsRead_ = 0;         // attribute cells of the open attribute

    bool dateSeen_ = false;
    bool versionSeen_ = false;
    bool versionOwed_ = false;
};

void Reader::read(FILE *file)
{
    char buffer[kPieceBuffer];
    while (std::fgets(buffer, sizeof buffer, file)) {
        size_t length = std::strlen(buffer);
        // A piece that fills the buffer without its line end is cut: the line
        // goes on in the next piece.
        const bool cut = length == sizeof buffer - 1 && buffer[length - 1] != '\n';
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
            --length;
        line_.assign(buffer, length);
        if (!read_line(cut))
            break;
    }
    if (std::ferror(file))
        report_file(std::string("cannot be read to its end: ") + std::strerror(errno));
    if (element_)
        report_file("ends inside the element block of an element");
    if (enumeration_)
        report_file("ends inside the block of an enumeration");
    close_all();
}

bool Reader::read_line(bool cut)
{
    if (!dateSeen_) {
        const size_t date = line_.find("$Date: ");
        if (date != std::string::npos) {
            dateSeen_ = true;
            if (date_too_old(date + 7)) {
                ivrel::report(AO_OLD_BASE_MODEL, __FILE__, __LINE__, fileName_.c_str());
                return false;
            }
        }
    }
    if (versionOwed_)
        owed_version();

    bool collecting = false;
    for (size_t i = 0; i < line_.size(); ++i) {
        const char c = line_[i];
        if (c == '<') {
            collecting = true;
            tag_.assign(1, c);
        } else if (collecting) {
            tag_ += upper(c);
            if (c == '>') {
                collecting = false;
                at_ = i;
                dispatch();
            }
        }
    }
    if (collecting && cut)
        report_file("has a tag cut by the end of a piece of 511 characters: " + line_);
    return true;
}

// "$Date: " year/month/day: before October 2000 is too old.  A year without a
// '/' after it has no month; it is read as month 0, so that such a date
// counts from the start of its year.
bool Reader::date_too_old(size_t at) const
{
    size_t end = at;
    const int32_t year = read_number(line_, at, &end);
    const size_t slash = line_.find('/', end);
    const int32_t month = slash == std::string::npos ? 0 : read_number(line_, slash + 1);
    return year < 2000 || (year == 2000 && month < 10);
}

void Reader::set_version(std::string_view text) { accepted(AC_SetBaseModelVersion(root_, std::string(text).c_str())); }

// The first "<AO_BASEVERSION>": its value, else the rest of the line after
// the tag, else the next line that is not empty.
void Reader::take_version()
{
    if (const std::optional<std::string> text = value()) {
        set_version(*text);
        return;
    }
    const std::string_view rest = trim(std::string_view(line_).substr(at_ + 1));
    if (!rest.empty())
        set_version(rest);
    else
        versionOwed_ = true;
}

void Reader::owed_version()
{
    const std::string_view whole = trim(line_);
    if (whole.empty())
        return;
    versionOwed_ = false;
    const std::string_view before = trim(std::string_view(line_).substr(0, line_.find('<')));
    set_version(before.empty() ? whole : before);
}

void Reader::dispatch()
{
    if (!versionSeen_ && tag_ == "<AO_BASEVERSION>") {
        versionSeen_ = true;
        take_version();
    }
    if (!read_element_tag() && element_) {
        bool consumed = false;
        if (!reference_)
            consumed = read_attribute_tag();
        if (!consumed && !attribute_)
            read_reference_tag();
    }
    if (!read_enumeration_tag() && enumeration_)
        read_item_tag();
}

// The value of the current tag: the text after its '>' up to the next '<',
// trimmed; none when it is empty or no '<' follows on the line.
std::optional<std::string> Reader::value() const
{
    const size_t next = line_.find('<', at_ + 1);
    if (next == std::string::npos)
        return std::nullopt;
    const std::string_view text = trim(std::string_view(line_).substr(at_ + 1, next - at_ - 1));
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

void Reader::report_line(uint32_t code) const { ivrel::report(code, __FILE__, __LINE__, line_.c_str()); }

void Reader::report_file(const std::string &what) const
{
    const std::string text = "Base model file " + fileName_ + " " + what;
    ivrel::report(AO_ERROR_MSG, __FILE__, __LINE__, text.c_str());
}

// ---- the element readers ----------------------------------------------------------------

bool Reader::read_element_tag()
{
    if (!element_) {
        if (tag_ != "<AO_BASEELEM>")
            return false;
        BaseElem *element = BE_Create(nullptr);
        if (!element || !COL_AppendObject(elements_, element, TRUE)) {
            IVREL_EVENT();
            releaseRef(element);
            return false;
        }
        element_ = element;
        return true;
    }
    if (tag_ == "</AO_BASEELEM>") {
        close_element();
        return true;
    }
    if (tag_ == "<AO_NAME>") {
        const std::optional<std::string> name = value();
        if (!name) {
            report_line(AO_SYNTAX_NAME);
            return false;
        }
        return accepted(BE_SetName(element_, name->c_str()));
    }
    if (tag_ == "<AO_ID>")
        return accepted(BE_SetId(element_, read_number(value().value_or(""), 0)));
    if (tag_ == "<AO_ZV_ID>")
        return accepted(BE_SetIvrelId(element_, read_number(value().value_or(""), 0)));
    return false;
}

bool Reader::read_attribute_tag()
{
    if (!attribute_) {
        if (tag_ != "<AO_BASEATTR>")
            return false;
        BaseAttr *attribute = BA_Create(nullptr);
        if (!attribute || !BE_AddAttribute(element_, attribute, TRUE)) {
            IVREL_EVENT();
            releaseRef(attribute);
            return false;
        }
        attribute_ = attribute;
        cellsRead_ = 0;
        return true;
    }
    if (tag_ == "</AO_BASEATTR>") {
        close_attribute();
        return true;
    }
    if (tag_ == "<TD>") {
        read_attribute_cell();
        return true;
    }
    if (tag_ == "<AO_ENUMDEFNAME>") {
        if (const std::optional<std::string> name = value())
            return accepted(BA_SetEnumDefName(attribute_, name->c_str()));
        return false;
    }
    return false;
}

// The next cell of the open attribute: name (lower case), data type, key,
// obligatory, unique.  A cell without value is reported and counts as read.
void Reader::read_attribute_cell()
{
    if (cellsRead_ >= kAttributeCells)
        return;
    const int cell = cellsRead_++;
    const std::optional<std::string> text = value();
    if (!text) {
        report_line(cell == 0 ? AO_SYNTAX_BAN : cell == 1 ? AO_SYNTAX_BADT : AO_SYNTAX_BASK);
        return;
    }
    const ivbool yes = (*text)[0] == 'Y' || (*text)[0] == 'y';
    switch (cell) {
    case 0: {
        std::string name = *text;
        for (char &c : name)
            c = lower(c);
        accepted(BA_SetName(attribute_, name.c_str()));
        break;
    }
    case 1: accepted(BA_SetDataTypeByName(attribute_, text->c_str())); break;
    case 2: accepted(BA_SetKey(attribute_, yes)); break;
    case 3: accepted(BA_SetObligatory(attribute_, yes)); break;
    default: accepted(BA_SetUnique(attribute_, yes)); break;
    }
}

bool Reader::read_reference_tag()
{
    if (!reference_) {
        if (tag_ != "<AO_BASEREF>")
            return false;
        BaseRef *reference = BR_Create(nullptr);
        if (!reference || !BE_AddReference(element_, reference, TRUE)) {
            IVREL_EVENT();
            releaseRef(reference);
            return false;
        }
        reference_ = reference;
        return true;
    }
    if (tag_ == "</AO_BASEREF>") {
        close_reference();
        return true;
    }
    for (const TargetTag &target : kTargetTags) {
        if (tag_ != target.tag)
            continue;
        const std::optional<std::string> name = value();
        if (!name) {
            report_line(target.missing);
            return false;
        }
        return accepted(BR_SetType(reference_, target.type)) &&
               accepted(BR_SetRelationship(reference_, target.relationship)) &&
               accepted(BR_SetTargetBaseElemByName(reference_, name->c_str()));
    }
    if (tag_ == "<AO_REFNAME>") {
        read_reference_cells();
        return true;
    }
    return false;
}

// The next cell "<td>" text "</td>" from `from` on (the markers as written,
// in lower case), trimmed; none when a marker is missing or the text empty.
// `from` moves past the cell.
std::optional<std::string> Reader::cell(size_t &from) const
{
    const size_t open = line_.find("<td>", from);
    if (open == std::string::npos)
        return std::nullopt;
    const size_t close = line_.find("</td>", open + 4);
    if (close == std::string::npos)
        return std::nullopt;
    from = close + 5;
    const std::string_view text = trim(std::string_view(line_).substr(open + 4, close - open - 4));
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

// The cells after "<AO_REFNAME>": range, relation name, inverse name.
void Reader::read_reference_cells()
{
    size_t from = at_ + 1;
    const std::optional<std::string> rangeCell = cell(from);
    if (!rangeCell)
        return;
    constexpr std::string_view kOptional = "Optional";
    std::string_view code = *rangeCell;
    const bool obligatory = code.substr(0, kOptional.size()) != kOptional;
    if (!obligatory) {
        const size_t blank = code.find_first_of(" \t", kOptional.size());
        code = blank == std::string_view::npos ? std::string_view{} : trim(code.substr(blank + 1));
    }
    accepted(BR_SetObligatory(reference_, obligatory ? TRUE : FALSE));
    const RangeCode *known = find_range(code);
    if (!known) {
        report_line(AO_SYNTAX_BRIN);
        return;
    }
    const RelationRange range{obligatory ? known->minimum : static_cast<uint16_t>(0), known->maximum};
    accepted(BR_SetRelationRange(reference_, &range));
    const std::optional<std::string> name = cell(from);
    if (!name) {
        report_line(AO_SYNTAX_BRIN);
        return;
    }
    if (*name != "-")
        accepted(BR_SetName(reference_, name->c_str()));
    const std::optional<std::string> inverse = cell(from);
    if (inverse && *inverse != "-")
        accepted(BR_SetInvName(reference_, inverse->c_str()));
}

// ---- the enumeration readers ------------------------------------------------------------

bool Reader::read_enumeration_tag()
{
    if (!enumeration_) {
        if (tag_ != "<AO_ENUMDEF>")
            return false;
        EnumDef *enumeration = ED_Create(nullptr);
        if (!enumeration) {
            IVREL_EVENT();
            return false;
        }
        accepted(ED_SetVirtual(enumeration, TRUE));
        if (!COL_AppendObject(enumerations_, enumeration, TRUE)) {
            IVREL_EVENT();
            releaseRef(enumeration);
            return false;
        }
        enumeration_ = enumeration;
        return true;
    }
    if (tag_ == "</AO_ENUMDEF>") {
        close_enumeration();
        return true;
    }
    if (tag_ == "<AO_ENUMDEFNAME>") {
        const std::optional<std::string> name = value();
        if (!name) {
            report_line(AO_SYNTAX_NAME);
            return false;
        }
        return accepted(ED_SetName(enumeration_, name->c_str()));
    }
    return false;
}

// Item cells come in pairs: the name, then the value.  A value the
// enumeration refuses leaves the name waiting for another value cell.
bool Reader::read_item_tag()
{
    if (tag_ == "</AO_ENUMITEM>") {
        itemWaiting_ = false;
        return true;
    }
    if (tag_ != "<TD>")
        return false;
    const std::optional<std::string> text = value();
    if (!itemWaiting_) {
        if (!text) {
            report_line(AO_SYNTAX_BAN);
            return true;
        }
        itemName_ = *text;
        itemWaiting_ = true;
        return true;
    }
    if (!text) {
        report_line(AO_SYNTAX_BADT);
        return true;
    }
    if (accepted(ED_AddItemValue(enumeration_, itemName_.c_str(), read_number(*text, 0))))
        itemWaiting_ = false;
    return true;
}

// ---- closing blocks ---------------------------------------------------------------------

void Reader::close_attribute()
{
    releaseRef(attribute_);
    attribute_ = nullptr;
    cellsRead_ = 0;
}

void Reader::close_reference()
{
    releaseRef(reference_);
    reference_ = nullptr;
}

// Closes the element block together with its attribute and reference blocks.
void Reader::close_element()
{
    close_attribute();
    close_reference();
    releaseRef(element_);
    element_ = nullptr;
}

void Reader::close_enumeration()
{
    releaseRef(enumeration_);
    enumeration_ = nullptr;
    itemWaiting_ = false;
}

void Reader::close_all()
{
    close_element();
    close_enumeration();
}

// ---- after the reading ------------------------------------------------------------------

// The members of a working collection in order, each with a reference.
ObjectList *members(Collection *collection)
{
    ObjectList *list = COL_GetObjectList(collection, 0, 0);
    DetachObject(collection);
    return list;
}

const char *or_unknown(const char *text) { return text && *text ? text : "???"; }

// The first reference of `target` back to `element`, other than `skip`,
// that has no inverse yet; none when there is none (no report).
BaseRef *unpaired_back_reference(BaseElem *target, BaseElem *element, BaseRef *skip)
{
    BaseRef *found = nullptr;
    ObjectList *references = BE_ListReferences(target);
    for (int32_t i = 0; references && i < references->count && !found; ++i) {
        auto *candidate = static_cast<BaseRef *>(references->objects[i]);
        if (!candidate || candidate == skip)
            continue;
        BaseElem *back = BR_GetTargetBaseElem(candidate);
        BaseRef *paired = BR_GetInvReference(candidate);
        if (back == element && !paired) {
            found = candidate;
            BR_IncreaseRef(found);
        }
        releaseRef(paired);
        releaseRef(back);
    }
    ObjectListDelete(references);
    return found;
}

// A base reference of `target` back to `element` that has no inverse yet:
// the first one, unless that is paired already, then the next one.  A
// reference of an element to itself pairs with another such reference that
// is still free (parent and children of one element), and only when there is
// none with itself.  None: no report beyond the lookup's.
BaseRef *free_back_reference(BaseElem *target, BaseElem *element, BaseRef *reference)
{
    if (target == element) {
        if (BaseRef *other = unpaired_back_reference(target, element, reference))
            return other;
        BR_IncreaseRef(reference);
        return reference;
    }
    BaseRef *first = BE_GetBaseRefByElem(target, element);
    if (!first)
        return nullptr;
    BaseRef *inverse = BR_GetInvReference(first);
    releaseRef(inverse);
    if (!inverse)
        return first;
    releaseRef(first);
    return unpaired_back_reference(target, element, nullptr);
}

// Pairs one reference of `element` with its inverse; true when it has no
// target (an orphan).
bool pair_reference(BaseElem *element, BaseRef *reference)
{
    BaseElem *target = BR_GetTargetBaseElem(reference);
    if (!target) {
        if (GetDebugLevel() >= 10) {
            char *name = BR_GetName(reference, TRUE);
            IVREL_Debug("No reference found from base elem  %s to %s (references %s)\n", 0,
                        or_unknown(BE_GetName(element, TRUE)), or_unknown(BR_GetTargetBaseElemName(reference)),
                        or_unknown(name));
        }
        return true;
    }
    BaseRef *inverse = BR_GetInvReference(reference);
    if (!inverse) {
        if (BaseRef *back = free_back_reference(target, element, reference)) {
            accepted(BR_SetInvReference(reference, back));
            if (back != reference)
                accepted(BR_SetInvReference(back, reference));
            releaseRef(back);
        }
    }
    releaseRef(inverse);
    releaseRef(target);
    return false;
}

// Pairs the inverses of every element's references; the number of
// references without target.
int32_t pair_inverses(ObjectList *elements)
{
    int32_t orphans = 0;
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<BaseElem *>(elements->objects[i]);
        ObjectList *references = BE_ListReferences(element);
        for (int32_t k = 0; references && k < references->count; ++k) {
            if (auto *reference = static_cast<BaseRef *>(references->objects[k]))
                orphans += pair_reference(element, reference) ? 1 : 0;
        }
        ObjectListDelete(references);
    }
    return orphans;
}

// Steps after the reading: link, hand the elements to the root, pair the
// inverses, hand the enumerations to the root.  The environment element with
// a reference, or none.
BaseElem *finish(AsamC *root, const char *fileName, Collection *elementCollection, Collection *enumerationCollection)
{
    ObjectList *elements = members(elementCollection);
    if (!elements)
        IVREL_EVENT();
    BaseElem *environment = nullptr;
    for (int32_t i = 0; elements && i < elements->count && !environment; ++i) {
        auto *element = static_cast<BaseElem *>(elements->objects[i]);
        if (element && BE_CompareId(element, 1) == 0) {
            environment = element;
            BE_IncreaseRef(environment);
        }
    }
    if (environment) {
        for (int32_t i = 0; elements && i < elements->count; ++i)
            BE_LinkChildren(static_cast<BaseElem *>(elements->objects[i]), elementCollection);
        DetachObject(elementCollection);
    } else {
        ivrel::report(AO_NO_ENV_ELEM, __FILE__, __LINE__, fileName);
    }
    for (int32_t i = 0; elements && i < elements->count; ++i)
        accepted(AC_AddBaseElem(root, static_cast<BaseElem *>(elements->objects[i])));

    if (const int32_t orphans = pair_inverses(elements)) {
        char count[16];
        std::snprintf(count, sizeof count, "%" PRId32, orphans);
        ivrel::report(AO_ORPHAN_BASE_ELEMENTS, __FILE__, __LINE__, count);
    }
    ObjectListDelete(elements);

    ObjectList *enumerations = members(enumerationCollection);
    if (!enumerations)
        IVREL_EVENT();
    for (int32_t i = 0; enumerations && i < enumerations->count; ++i) {
        auto *enumeration = static_cast<EnumDef *>(enumerations->objects[i]);
        if (accepted(ED_SetReadOnly(enumeration, TRUE)))
            accepted(AC_AddEnumDef(root, enumeration));
    }
    ObjectListDelete(enumerations);
    return environment;
}

void drop_collection(Collection *collection)
{
    DetachObject(collection);
    COL_Delete(collection);
}

}  // namespace

extern "C" IVREL_API BaseElem *BE_LoadFromFile(const char *fileName, AsamC *root) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "AsamC", "AC", nullptr);
    Collection *elements = COL_Create("beObj");
    Collection *enumerations = elements ? COL_Create("edObj") : nullptr;
    if (!enumerations) {
        IVREL_EVENT();
        drop_collection(elements);
        return nullptr;
    }

    FILE *file = fileName ? FileOpen(fileName, "r") : nullptr;
    if (!file) {
        ivrel::report(AO_UNABLE_OPEN_FILE, __FILE__, __LINE__, fileName);
        if (GetDebugLevel() > 5)
            IVREL_Debug("Error:\tUnable to open ASAM ODS basemodel-file: \"%s\"\n", 0, fileName ? fileName : "");
    } else {
        ivrel::guarded("BE_LoadFromFile", [&] {
            Reader reader(root, fileName, elements, enumerations);
            reader.read(file);
        });
        FileClose(file);
    }

    BaseElem *environment = finish(root, fileName, elements, enumerations);
    drop_collection(elements);
    drop_collection(enumerations);
    return environment;
}
