// The element's selection in SQL (see store_selection.h).
#include "store_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_value_compare.h"
#include "ivrel_value_conversion.h"
#include "ivrel_variable.h"
#include "kernel_ref.h"
#include "store_connection.h"

namespace odsqlite::driver {

namespace {

// ---- SQL functions ----------------------------------------------------------------

// odsqlite_upper(text): the text upper-cased as the kernel's case-blind
// conditions map it; NULL stays NULL.
void sql_upper(sqlite3_context *context, int, sqlite3_value **arguments)
{
    const unsigned char *text = sqlite3_value_text(arguments[0]);
    if (!text) {
        if (sqlite3_value_type(arguments[0]) != SQLITE_NULL)
            sqlite3_result_error_nomem(context);
        return;  // NULL
    }
    char *upper = strupcase(reinterpret_cast<const char *>(text));
    if (!upper) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_text(context, upper, -1, free);
}

// odsqlite_match(text, pattern): 1 when the kernel's wildcard match
// (strmatch) holds, else 0; 0 when either is NULL.
void sql_match(sqlite3_context *context, int, sqlite3_value **arguments)
{
    const unsigned char *text = sqlite3_value_text(arguments[0]);
    const unsigned char *pattern = sqlite3_value_text(arguments[1]);
    if (!text || !pattern) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(
        context,
        strmatch(reinterpret_cast<const char *>(text), reinterpret_cast<const char *>(pattern), 0) == 0 ? 1 : 0);
}

// odsqlite_real(bits): the double whose 64 bits the integer holds; NULL
// for anything but an integer.  A value list carries its reals so (see
// list_parameter): a decimal text would be read back by SQLite's own number
// reader, which need not give the very same double.
void sql_real(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) != SQLITE_INTEGER)
        return;  // NULL
    const int64_t bits = sqlite3_value_int64(arguments[0]);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    sqlite3_result_double(context, value);
}

// The ids odsqlite_admitted answers 1 for (AdmittedIds).
thread_local const std::unordered_set<int64_t> *admitted = nullptr;

// odsqlite_admitted(id): 1 when the id is in this thread's admitted set.
void sql_admitted(sqlite3_context *context, int, sqlite3_value **arguments)
{
    sqlite3_result_int(context, admitted && sqlite3_value_type(arguments[0]) != SQLITE_NULL &&
                                        admitted->count(sqlite3_value_int64(arguments[0])) != 0
                                    ? 1
                                    : 0);
}

// odsqlite_stddev(number): the sample standard deviation of the non-NULL
// values (Welford's running mean), 0 for one value, NULL for none.
struct Deviation {
    int64_t count;
    double mean;
    double squares;
};

void sql_stddev_step(sqlite3_context *context, int, sqlite3_value **arguments)
{
    auto *state = static_cast<Deviation *>(sqlite3_aggregate_context(context, sizeof(Deviation)));
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
        return;
    const double x = sqlite3_value_double(arguments[0]);
    ++state->count;
    const double delta = x - state->mean;
    state->mean += delta / static_cast<double>(state->count);
    state->squares += delta * (x - state->mean);
}

void sql_stddev_final(sqlite3_context *context)
{
    auto *state = static_cast<Deviation *>(sqlite3_aggregate_context(context, 0));
    if (!state || state->count == 0) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_double(context,
                          state->count < 2 ? 0.0 : std::sqrt(state->squares / static_cast<double>(state->count - 1)));
}

// ---- the tree of the condition items ------------------------------------------------

// A text's value as a kernel C text: up to its first NUL.
std::string c_text(const void *value) { return std::string(static_cast<const char *>(value)); }

template <typename T>
T load(const void *pointer)
{
    T value;
    std::memcpy(&value, pointer, sizeof value);
    return value;
}

int64_t load_int64(const void *pointer)
{
    const auto words = load<T_LONGLONG>(pointer);
    return static_cast<int64_t>((static_cast<uint64_t>(words.high) << 32) | words.low);
}

bool is_text_type(int32_t type) { return type == DT_STRING || type == DT_DATE; }

// The data types whose conditions are stated in SQL; every other type is
// tested per row.  DT_DATE compares by time, DT_FLOAT in single precision.
bool sql_type(int32_t type)
{
    switch (type) {
    case DT_STRING:
    case DT_SHORT:
    case DT_BYTE:
    case DT_BOOLEAN:
    case DT_LONG:
    case DT_ENUM:
    case DT_LONGLONG:
    case DT_DOUBLE: return true;
    default: return false;
    }
}

// An operand brought to the attribute's type as the kernel's comparison
// brings it.
struct Operand {
    enum class Kind {
        Value,     // bound holds it
        HoldsAll,  // the comparison holds for every value
        PerRow     // SQL cannot state it: tested per row
    } kind = Kind::PerRow;
    Bound bound;
};

struct Number {
    bool real = false;
    int64_t integer = 0;
    double floating = 0.0;
};

bool read_number(int32_t type, const void *pointer, Number &out)
{
    switch (type) {
    case DT_SHORT: out = {false, load<int16_t>(pointer), 0.0}; return true;
    case DT_BYTE:
    case DT_BOOLEAN: out = {false, load<uint8_t>(pointer), 0.0}; return true;
    case DT_LONG:
    case DT_ENUM: out = {false, load<int32_t>(pointer), 0.0}; return true;
    case DT_LONGLONG:
    case DS_LONGLONG: out = {false, load_int64(pointer), 0.0}; return true;
    case DT_FLOAT: out = {true, 0, load<float>(pointer)}; return true;
    case DT_DOUBLE: out = {true, 0, load<double>(pointer)}; return true;
    default: return false;
    }
}

// A number as an integer of type T: the low bits of an integer; a real cut
// toward zero and held to the range; NaN has none.
template <typename T>
bool to_integer(const Number &number, int64_t &out)
{
    if (!number.real) {
        out = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint64_t>(number.integer)));
        return true;
    }
    const double d = number.floating;
    if (std::isnan(d))
        return false;
    if (d <= static_cast<double>(std::numeric_limits<T>::min()))
        out = std::numeric_limits<T>::min();
    else if (d >= static_cast<double>(std::numeric_limits<T>::max()))
        out = std::numeric_limits<T>::max();
    else
        out = static_cast<T>(d);
    return true;
}

// A number of the attribute's type as the comparison sees it.
Operand number_operand(int32_t type, const Number &number)
{
    Operand result;
    result.kind = Operand::Kind::Value;
    bool ok = true;
    switch (type) {
    case DT_SHORT: ok = to_integer<int16_t>(number, result.bound.integer); break;
    case DT_BYTE: ok = to_integer<uint8_t>(number, result.bound.integer); break;
    case DT_LONG:
    case DT_ENUM: ok = to_integer<int32_t>(number, result.bound.integer); break;
    case DT_LONGLONG: ok = to_integer<int64_t>(number, result.bound.integer); break;
    case DT_BOOLEAN:
        result.bound.integer = number.real ? (number.floating != 0.0 ? 1 : 0) : (number.integer != 0 ? 1 : 0);
        break;
    case DT_DOUBLE:
        result.bound.kind = Bound::Kind::Real;
        result.bound.real = number.real ? number.floating : static_cast<double>(number.integer);
        if (std::isnan(result.bound.real))
            result.kind = Operand::Kind::PerRow;  // SQLite keeps no NaN
        break;
    default: result.kind = Operand::Kind::PerRow; break;
    }
    if (!ok)
        result.kind = Operand::Kind::HoldsAll;  // no integer: the comparison holds
    return result;
}

// The operand of type operandType brought to the attribute's type (one of
// sql_type).
Operand convert_operand(int32_t type, int32_t operandType, const void *operand)
{
    Operand result;
    if (!operand) {
        result.kind = Operand::Kind::HoldsAll;
        return result;
    }
    if (type == DT_STRING) {
        if (!is_text_type(operandType)) {
            result.kind = Operand::Kind::HoldsAll;  // no text to compare with
            return result;
        }
        result.kind = Operand::Kind::Value;
        result.bound.kind = Bound::Kind::Text;
        result.bound.text = c_text(operand);
        return result;
    }
    Number number;
    if (operandType == DT_STRING) {
        // An enumeration's item is read as its number.
        const int32_t target = type == DT_ENUM ? DT_LONG : type;
        void *converted = ConvertStringToValue(static_cast<const char *>(operand), target);
        if (!converted) {
            result.kind = Operand::Kind::HoldsAll;
            return result;
        }
        const bool read = read_number(target, converted, number);
        std::free(converted);
        if (!read)
            return result;
        if (type == DT_BOOLEAN)  // the converted byte compares as 0 or 1
            number.integer = number.integer != 0 ? 1 : 0;
        return number_operand(type, number);
    }
    if (!read_number(operandType, operand, number)) {
        result.kind = Operand::Kind::HoldsAll;  // no number
        return result;
    }
    return number_operand(type, number);
}

// The data type a text operand of a condition on values of the type is read
// as, when it is read as a number (an id as its 32-bit number); 0 when none
// is.
int32_t number_text_type(int32_t type, int32_t condition)
{
    if (condition == SELCOND_IS_NULL || condition == SELCOND_IS_NOT_NULL)
        return 0;
    const int32_t plain = ConditionCaseblind(condition, nullptr);
    switch (type) {
    case DT_SHORT:
    case DT_BYTE:
    case DT_BOOLEAN:
    case DT_LONG:
    case DT_FLOAT:
    case DT_DOUBLE:
    case DT_LONGLONG: return type;
    // An enumeration is read as its item's number, a sequence of ids or
    // whole numbers by its elements.
    case DT_ID:
    case DT_ENUM:
    case DS_LONG: return DT_LONG;
    case DS_LONGLONG: return DT_LONGLONG;
    case DT_COMPLEX:
    case DT_DCOMPLEX: {
        // Complex values have no order: the other conditions read nothing.
        const bool compared =
            plain == SELCOND_EQ || plain == SELCOND_NEQ || plain == SELCOND_INSET || plain == SELCOND_NOTINSET;
        return compared ? type : 0;
    }
    default: return 0;
    }
}

// Refuses a condition on the attribute whose operand holds a text that the
// comparison would read as a number of the attribute's type and that is
// none, as the kernel's evaluation refuses it: reported, then Refusal.
void check_operand_texts(const char *name, int32_t type, int32_t condition, void *operand)
{
    const int32_t target = number_text_type(type, condition);
    if (!target || !operand)
        return;
    auto check = [&](const void *text) {
        if (!text)
            return;
        void *converted = ConvertStringToValue(static_cast<const char *>(text), target);
        if (converted) {
            std::free(converted);
            return;
        }
        if (ERR_GetLast() == AO_NO_MEMORY)
            throw std::bad_alloc();
        ODSQLITE_REPORT(AO_IMPLEMENTATION_PROBLEM, "Unable to convert the value <" + c_text(text) +
                                                       "> for the attribute <" + std::string(name) + ">");
        throw Refusal{};
    };
    const uint32_t kind = getObjType(operand);
    if (kind == OBJ_GENERIC) {
        auto *generic = static_cast<Generic *>(operand);
        if (GEN_GetDataType(generic) == DT_STRING)
            check(GEN_GetValue(generic));
    } else if (kind == OBJ_SEQUENCE) {
        auto *sequence = static_cast<Sequence *>(operand);
        if (SEQ_GetDataType(sequence) == DT_STRING) {
            const int32_t count = SEQ_GetCount(sequence);
            for (int32_t i = 0; i < count; ++i)
                check(SEQ_GetElement(sequence, i));
        }
    }
}

// One condition of the tree.
struct Atom {
    bool sql = true;
    std::string text;  // a condition that is 0 or 1 for every row
    std::vector<Bound> parameters;
    // Tested per row: the attribute's position, its type, the condition
    // and its operand.
    int32_t position = 0;
    int32_t type = 0;
    int32_t condition = 0;
    Held<void> operand;
    int extra = -1;  // its extra column, for a SQL condition of a per-row plan
};

struct Node {
    enum class Kind { False, True, Atom, And, Or, Not } kind = Kind::False;
    int left = -1, right = -1;
    int atom = -1;
};

// The SQL operator of a plain order condition; nullptr for others.
const char *sql_operator(int32_t plain)
{
    switch (plain) {
    case SELCOND_EQ:
    case SELCOND_INSET: return "=";
    case SELCOND_NEQ:
    case SELCOND_NOTINSET: return "<>";
    case SELCOND_LT: return "<";
    case SELCOND_GT: return ">";
    case SELCOND_LTE: return "<=";
    case SELCOND_GTE: return ">=";
    default: return nullptr;
    }
}

// The select item the element holds while the kernel's evaluation runs:
// the condition evaluated last (a sub-query without a selection of its own
// copies it).
struct CurrentItem {
    const char *name = nullptr;
    int32_t condition = 0;
    void *value = nullptr;
};

}  // namespace

struct SelectionPlan::Tree {
    std::vector<Atom> atoms;
    std::vector<Node> nodes;
    int root = -1;
    bool per_row = false;
    bool joined = false;    // a condition on a joined element's column
    size_t parameters = 0;  // bound by the atoms so far

    int node(Node::Kind kind, int left = -1, int right = -1)
    {
        nodes.push_back(Node{kind, left, right, -1});
        return static_cast<int>(nodes.size()) - 1;
    }
    int constant(bool value) { return node(value ? Node::Kind::True : Node::Kind::False); }
    int sql_atom(std::string text, std::vector<Bound> parameters = {})
    {
        Atom atom;
        atom.text = std::move(text);
        atom.parameters = std::move(parameters);
        this->parameters += atom.parameters.size();
        atoms.push_back(std::move(atom));
        const int n = node(Node::Kind::Atom);
        nodes[n].atom = static_cast<int>(atoms.size()) - 1;
        return n;
    }
    int row_atom(int32_t position, int32_t type, int32_t condition, void *operand)
    {
        Atom atom;
        atom.sql = false;
        atom.position = position;
        atom.type = type;
        atom.condition = condition;
        increaseRef(operand);
        atom.operand.reset(operand);
        atoms.push_back(std::move(atom));
        per_row = true;
        const int n = node(Node::Kind::Atom);
        nodes[n].atom = static_cast<int>(atoms.size()) - 1;
        return n;
    }

    // The SQL text of a node without per-row conditions, its parameters
    // appended in text order.
    std::string sql(int n, std::vector<Bound> &parameters) const
    {
        const Node &x = nodes[n];
        switch (x.kind) {
        case Node::Kind::False: return "0";
        case Node::Kind::True: return "1";
        case Node::Kind::Atom: {
            const Atom &atom = atoms[x.atom];
            parameters.insert(parameters.end(), atom.parameters.begin(), atom.parameters.end());
            return "(" + atom.text + ")";
        }
        case Node::Kind::Not: return "(NOT " + sql(x.left, parameters) + ")";
        case Node::Kind::And:
        case Node::Kind::Or: {
            std::string left = sql(x.left, parameters);
            return "(" + left + (x.kind == Node::Kind::And ? " AND " : " OR ") + sql(x.right, parameters) + ")";
        }
        }
        return "0";
    }

    bool admits(int n, const ExtraValue &extra, const RowTest &test) const
    {
        const Node &x = nodes[n];
        switch (x.kind) {
        case Node::Kind::False: return false;
        case Node::Kind::True: return true;
        case Node::Kind::Atom: {
            const Atom &atom = atoms[x.atom];
            if (atom.sql)
                return extra(atom.extra);
            return test(atom.position, atom.type, atom.condition, atom.operand.get());
        }
        case Node::Kind::Not: return !admits(x.left, extra, test);
        case Node::Kind::And: return admits(x.left, extra, test) && admits(x.right, extra, test);
        case Node::Kind::Or: return admits(x.left, extra, test) || admits(x.right, extra, test);
        }
        return false;
    }
};

SelectionPlan::SelectionPlan() = default;
SelectionPlan::~SelectionPlan() = default;
SelectionPlan::SelectionPlan(SelectionPlan &&) noexcept = default;
SelectionPlan &SelectionPlan::operator=(SelectionPlan &&) noexcept = default;

bool SelectionPlan::per_row() const { return tree_ && tree_->per_row; }

bool SelectionPlan::admits(const ExtraValue &extra, const RowTest &test) const
{
    return !tree_ || tree_->root < 0 || tree_->admits(tree_->root, extra, test);
}

int SelectionPlan::extra_count() const
{
    int count = 0;
    if (tree_ && tree_->per_row) {
        for (const Atom &atom : tree_->atoms)
            count += atom.sql ? 1 : 0;
    }
    return count;
}

namespace {

// The parameters a value list stated as lists takes at most (list_sql).
constexpr size_t kListParameters = 2;

// A JSON string of the text: quotes, backslashes and control characters
// escaped, every other byte as it is.
void append_json_text(std::string &json, const std::string &text)
{
    json += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 0xF];
        } else {
            json += c;
        }
    }
    json += '"';
}

// The values of a list as a subquery over at most kListParameters
// parameters, each a JSON array that json_each reads: integers and texts as
// themselves, reals as the integers of their 64 bits (odsqlite_real gives
// them back).  Each value comes back as the bound value would be: an
// INTEGER, REAL or TEXT without affinity.
std::string list_sql(const std::vector<Bound> &values, std::vector<Bound> &parameters)
{
    std::string plain = "[", reals = "[";
    for (const Bound &value : values) {
        switch (value.kind) {
        case Bound::Kind::Integer:
            plain += plain.size() > 1 ? "," : "";
            plain += std::to_string(value.integer);
            break;
        case Bound::Kind::Text:
            plain += plain.size() > 1 ? "," : "";
            append_json_text(plain, value.text);
            break;
        case Bound::Kind::Real: {
            int64_t bits;
            std::memcpy(&bits, &value.real, sizeof bits);
            reals += reals.size() > 1 ? "," : "";
            reals += std::to_string(bits);
            break;
        }
        }
    }
    std::string sql;
    auto part = [&](std::string json, const char *column) {
        Bound list;
        list.kind = Bound::Kind::Text;
        list.text = std::move(json) + "]";
        parameters.push_back(std::move(list));
        sql += sql.empty() ? "SELECT " : " UNION ALL SELECT ";
        sql += column;
        sql += " FROM json_each(?)";
    };
    if (plain.size() > 1)
        part(std::move(plain), "value");
    if (reals.size() > 1)
        part(std::move(reals), "odsqlite_real(value)");
    return sql;
}

// Builds the tree of one selection's items.
class Builder {
public:
    Builder(SelectionPlan::Tree &tree, ApplElem *element, const ColumnOf &column_of, int max_parameters,
            const JoinedColumnOf &joined_column_of)
        : tree_(tree),
          element_(element),
          column_of_(column_of),
          joined_column_of_(joined_column_of),
          max_parameters_(max_parameters)
    {
    }

    // The element's select item before the evaluation: what an empty group,
    // and a sub-query of the first condition, see.
    void start(const char *name, int32_t condition, void *value) { current_ = {name, condition, value}; }

    // The items [begin, end) from left to right, as the kernel walks them.
    int walk(const std::vector<SelectionItem *> &items, size_t begin, size_t end)
    {
        if (begin == end)
            return current_node();  // listed under the element's select item
        int result = tree_.constant(false);
        int32_t pending = 0;
        bool negate = false;
        auto take = [&](int partial) {
            if (negate) {
                partial = tree_.node(Node::Kind::Not, partial);
                // The complement is listed with the select item reset.
                current_ = {};
                current_node_ = tree_.constant(true);
            }
            negate = false;
            if (pending == SELCOND_AND)
                result = tree_.node(Node::Kind::And, result, partial);
            else if (pending == SELCOND_OR)
                result = tree_.node(Node::Kind::Or, result, partial);
            else
                result = partial;
            pending = 0;
        };
        for (size_t i = begin; i < end; ++i) {
            const SelectionItem *item = items[i];
            const int32_t code = item->condition;
            if (code == SELCOND_AND || code == SELCOND_OR) {
                pending = code;
            } else if (code == SELCOND_NOT) {
                negate = !negate;
            } else if (code == SELCOND_CLOSE) {
                continue;
            } else if (code == SELCOND_OPEN) {
                size_t close = i + 1;
                for (int depth = 1; close < end; ++close) {
                    const int32_t inner = items[close]->condition;
                    depth += inner == SELCOND_OPEN ? 1 : inner == SELCOND_CLOSE ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                take(walk(items, i + 1, close));
                i = close;  // behind the CLOSE (or the end)
            } else {
                ApplAttr *joined = joined_attribute(item);
                void *operand = item->operand;
                Held<void> computed;
                if (operand && getObjType(operand) == OBJ_APPLELEM) {
                    if (joined)
                        refuse_joined(joined);  // a sub-query
                    computed.reset(sub_query_operand(static_cast<ApplElem *>(operand), item->attrName));
                    operand = computed.get();
                }
                const int partial = joined           ? joined_node(joined, code, operand)
                                    : item->attrName ? condition_node(item->attrName, code, operand)
                                                     : tree_.constant(true);
                // The kernel's select item is now this condition; the
                // operand stays alive in the plan for a later sub-query.
                if (computed)
                    held_.push_back(std::move(computed));
                current_ = {item->attrName, code, operand};
                current_node_ = partial;
                take(partial);
            }
        }
        return result;
    }

private:
    // The condition of the element's select item (made when first needed:
    // an unused one must not make the plan test rows).
    int current_node()
    {
        if (current_node_ < 0)
            current_node_ = current_.name ? condition_node(current_.name, current_.condition, current_.value)
                                          : tree_.constant(true);
        return current_node_;
    }

    // The operand of a sub-query on the value element, as the kernel makes
    // it: the first result column of the value element's selection (one
    // made of the element's current select item and the value element's id
    // or reference when it has none), evaluated by the kernel.  A new
    // reference, or nullptr.
    void *sub_query_operand(ApplElem *value_element, const char *attr_name)
    {
        Held<Selection> sub{static_cast<Selection *>(AE_GetSelection(value_element))};
        if (!sub) {
            sub.reset(SEL_Create("recursive"));
            if (!sub)
                return nullptr;
            if (SEL_AppendItem(sub.get(), current_.name, current_.condition, current_.value))
                AE_SetSelection(value_element, nullptr);
            Held<ApplAttr> chosen{sub_query_attribute(value_element, attr_name)};
            if (chosen) {
                SEL_AppendSelectedAttr(sub.get(), chosen.get());
            } else {
                const char *name = AE_GetName(element_, 1);
                const char *value_name = AE_GetName(value_element, 1);
                ODSQLITE_REPORT(AO_INVALID_REQUEST, "No reference between " + std::string(name ? name : "") + " and " +
                                                        std::string(value_name ? value_name : "") + ".");
            }
        }
        void *operand = nullptr;
        if (ObjectList *listed = SEL_Execute(sub.get(), value_element, 1)) {
            ObjectListDelete(listed);
            if (ObjectList *columns = SEL_ListAttrValues(sub.get())) {
                if (ObjectListGetCount(columns) > 0 && columns->objects[0])
                    operand = VAR_GetValue(static_cast<Variable *>(columns->objects[0]), 1);
                ObjectListDelete(columns);
            }
        }
        return operand;
    }

    // The value element's attribute a sub-query selects for a condition on
    // this element's attribute of that name: the value element's reference
    // to this element when the attribute is this element's id, else the
    // value element's id.
    ApplAttr *sub_query_attribute(ApplElem *value_element, const char *attr_name)
    {
        Held<ApplAttr> condition{attr_name ? AE_GetApplAttrByName(element_, attr_name, 1) : nullptr};
        if (!condition)
            return nullptr;
        const char *base = AA_GetBaseAttrName(condition.get(), 1);
        if (base && strcasecompare(base, "id") == 0) {
            Held<ApplRef> reference{AE_GetApplRefByRefToElem(value_element, element_)};
            return reference ? AR_GetApplAttr(reference.get()) : nullptr;
        }
        return AE_GetApplAttrByBaseAttrName(value_element, "id", 1);
    }

    // One condition on the attribute of that name.
    int condition_node(const char *name, int32_t condition, void *operand)
    {
        // As the kernel's listing finds the attribute: one it does not know
        // leaves the listing unfiltered.
        const int32_t position = AE_GetApplAttrPosByName(element_, name, 0);
        if (position < 0)
            return tree_.constant(true);
        Held<ApplAttr> attribute{AE_GetApplAttrByPos(element_, position)};
        const int32_t type = attribute ? AA_GetDataType(attribute.get()) : DT_UNKNOWN;
        const char *attribute_name = attribute ? AA_GetName(attribute.get(), 1) : nullptr;
        check_operand_texts(attribute_name ? attribute_name : name, type, condition, operand);
        const std::optional<StoredColumn> column = column_of_(position);
        if (!column) {
            // Not stored: no stored instance has a value.
            return tree_.constant(condition == SELCOND_IS_NULL);
        }
        return column_node(*column, position, type, condition, operand);
    }

    // The attribute of the item when it belongs to another element than
    // this one and the statement joins that element's columns; else none.
    ApplAttr *joined_attribute(const SelectionItem *item) const
    {
        if (!joined_column_of_ || !item->attribute || getObjType(item->attribute) != OBJ_APPLATTR)
            return nullptr;
        auto *attribute = static_cast<ApplAttr *>(item->attribute);
        Held<ApplElem> owner{AA_GetApplElem(attribute)};
        return owner && owner.get() != element_ ? attribute : nullptr;
    }

    // A condition that SQL cannot state on a joined element's column: the
    // rows it would test are the joined rows, which no element load reads.
    [[noreturn]] static void refuse_joined(ApplAttr *attribute)
    {
        Held<ApplElem> owner{AA_GetApplElem(attribute)};
        const char *name = AA_GetName(attribute, 1);
        const char *owner_name = owner ? AE_GetName(owner.get(), 1) : nullptr;
        ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "A condition on attribute " + std::string(name ? name : "") +
                                                " of the joined element " + std::string(owner_name ? owner_name : "") +
                                                " that SQL cannot state");
        throw Refusal{};
    }

    // One condition on the attribute of a joined element, on its column in
    // the joined statement.
    int joined_node(ApplAttr *attribute, int32_t condition, void *operand)
    {
        const int32_t type = AA_GetDataType(attribute);
        const char *name = AA_GetName(attribute, 1);
        check_operand_texts(name ? name : "", type, condition, operand);
        const std::optional<StoredColumn> column = joined_column_of_(attribute);
        tree_.joined = true;
        if (!column)
            return tree_.constant(condition == SELCOND_IS_NULL);  // not stored: no value
        joined_ = attribute;
        const int node = column_node(*column, -1, type, condition, operand);
        joined_ = nullptr;
        return node;
    }

    // A condition tested per row on the loaded instance's attribute at the
    // position; refused on a joined element's column.
    int row(int32_t position, int32_t type, int32_t condition, void *operand)
    {
        if (joined_)
            refuse_joined(joined_);
        return tree_.row_atom(position, type, condition, operand);
    }

    // One condition on the column (of the attribute at the position, or of
    // a joined attribute: position -1).
    int column_node(const StoredColumn &column, int32_t position, int32_t type, int32_t condition, void *operand)
    {
        if (!column.in_sql || !sql_type(type))
            return row(position, type, condition, operand);
        const std::string &c = column.sql;
        if (condition == SELCOND_IS_NULL)
            return tree_.sql_atom(c + " IS NULL");
        if (condition == SELCOND_IS_NOT_NULL)
            return tree_.sql_atom(c + " IS NOT NULL");
        if (!operand)
            return tree_.constant(false);
        const uint32_t kind = getObjType(operand);
        if (kind == OBJ_GENERIC)
            return generic_node(column, position, type, condition, operand);
        if (kind == OBJ_SEQUENCE)
            return sequence_node(column, position, type, condition, operand);
        // The kernel's comparison holds for any other operand.
        return tree_.sql_atom(c + " IS NOT NULL");
    }

    // The value as the comparison sees it, for an attribute of the type:
    // the byte of a DT_BOOLEAN as 0 or 1, a text upper-cased for a
    // case-blind condition.
    static std::string value_sql(const std::string &c, int32_t type, bool case_blind)
    {
        if (type == DT_BOOLEAN)
            return "(" + c + " <> 0)";
        if (type == DT_STRING && case_blind)
            return "odsqlite_upper(" + c + ")";
        return c;
    }

    // An operand upper-cased for a case-blind text condition.
    static void upper_operand(Operand &operand)
    {
        if (operand.kind != Operand::Kind::Value || operand.bound.kind != Bound::Kind::Text)
            return;
        KernelText upper{strupcase(operand.bound.text.c_str())};
        if (!upper)
            throw std::bad_alloc();
        operand.bound.text = upper.get();
    }

    int generic_node(const StoredColumn &column, int32_t position, int32_t type, int32_t condition, void *object)
    {
        auto *generic = static_cast<Generic *>(object);
        Operand operand = convert_operand(type, GEN_GetDataType(generic), GEN_GetValue(generic));
        const std::string &c = column.sql;
        if (operand.kind == Operand::Kind::PerRow ||
            tree_.parameters >= static_cast<size_t>(std::max(max_parameters_, 0)))
            return row(position, type, condition, object);
        uint8_t case_blind = 0;
        const int32_t plain = ConditionCaseblind(condition, &case_blind);
        const bool blind = case_blind != 0 && type == DT_STRING;
        if (operand.kind == Operand::Kind::HoldsAll)
            return tree_.sql_atom(c + " IS NOT NULL");
        if (blind)
            upper_operand(operand);
        const std::string value = value_sql(c, type, blind);
        if (type == DT_STRING && (plain == SELCOND_LIKE || plain == SELCOND_NOTLIKE))
            return tree_.sql_atom(
                c + " IS NOT NULL AND odsqlite_match(" + value + ", ?) = " + (plain == SELCOND_LIKE ? "1" : "0"),
                {operand.bound});
        const char *op = sql_operator(plain);
        if (!op)
            return tree_.sql_atom(c + " IS NOT NULL");  // a condition without a rule holds
        return tree_.sql_atom(c + " IS NOT NULL" + nan_guard(c, type, plain) + " AND " + value + " " + op + " ?",
                              {operand.bound});
    }

    // A real that is not a number is kept as a BLOB, which SQL orders above
    // every number; compared with one operand it is greater than nothing.
    // The guard for a condition that holds for greater values.
    static std::string nan_guard(const std::string &c, int32_t type, int32_t plain)
    {
        if (type != DT_DOUBLE || (plain != SELCOND_GT && plain != SELCOND_GTE))
            return {};
        return " AND typeof(" + c + ") <> 'blob'";
    }

    // A condition against a value list: it holds when it holds against one
    // element; NOTINSET is the negation of INSET.
    int sequence_node(const StoredColumn &column, int32_t position, int32_t type, int32_t condition, void *object)
    {
        auto *sequence = static_cast<Sequence *>(object);
        const std::string &c = column.sql;
        const bool negated = condition == SELCOND_NOTINSET || condition == SELCOND_CI_NOTINSET;
        const int32_t inner = condition == SELCOND_NOTINSET      ? SELCOND_INSET
                              : condition == SELCOND_CI_NOTINSET ? SELCOND_CI_INSET
                                                                 : condition;
        uint8_t case_blind = 0;
        const int32_t plain = ConditionCaseblind(inner, &case_blind);
        const bool blind = case_blind != 0 && type == DT_STRING;
        const int32_t count = SEQ_GetCount(sequence);
        const int32_t element_type = SEQ_GetDataType(sequence);
        // A set beyond what one statement may bind as one parameter per
        // value is bound as lists (list_sql) when it is a set of equals;
        // else it is looked up per row.
        const size_t room = static_cast<size_t>(std::max(max_parameters_, 0));
        const bool large = tree_.parameters + static_cast<size_t>(std::max(count, 0)) > room;
        const bool equals = plain == SELCOND_EQ || plain == SELCOND_INSET;
        if (element_type == DT_BYTESTR || element_type == DT_BLOB ||
            (large && (!equals || tree_.parameters + kListParameters > room)))
            return row(position, type, condition, object);
        const bool like = type == DT_STRING && (plain == SELCOND_LIKE || plain == SELCOND_NOTLIKE);
        const char *op = sql_operator(plain);
        bool holds_all = !like && !op && count > 0;  // a condition without a rule
        std::vector<Bound> values;
        for (int32_t i = 0; i < count && !holds_all; ++i) {
            Operand operand = convert_operand(type, element_type, SEQ_GetElement(sequence, i));
            if (operand.kind == Operand::Kind::PerRow)
                return row(position, type, condition, object);
            if (operand.kind == Operand::Kind::HoldsAll) {
                holds_all = true;
                break;
            }
            if (blind)
                upper_operand(operand);
            values.push_back(std::move(operand.bound));
        }
        std::string any;  // the element test, without the value test
        const std::string value = value_sql(c, type, blind);
        if (holds_all) {
            any = "1";
            values.clear();
        } else if (values.empty()) {
            any = "0";
        } else if (large) {
            std::vector<Bound> lists;
            any = value + " IN (" + list_sql(values, lists) + ")";
            values = std::move(lists);
        } else if (plain == SELCOND_EQ || plain == SELCOND_INSET) {
            any = value + " IN (?";
            for (size_t i = 1; i < values.size(); ++i)
                any += ", ?";
            any += ")";
        } else {
            for (size_t i = 0; i < values.size(); ++i) {
                any += i ? " OR " : "(";
                any += like ? "odsqlite_match(" + value + ", ?) = " + (plain == SELCOND_LIKE ? "1" : "0")
                            : value + " " + op + " ?";
            }
            any += ")";
        }
        // A real that is not a number (a BLOB) orders above every number
        // here, as the kernel's match of a list orders it.
        return tree_.sql_atom(c + " IS NOT NULL AND " + (negated ? "NOT " : "") + "(" + any + ")", std::move(values));
    }

    SelectionPlan::Tree &tree_;
    ApplElem *element_;
    const ColumnOf &column_of_;
    const JoinedColumnOf &joined_column_of_;
    int max_parameters_;
    ApplAttr *joined_ = nullptr;  // the joined attribute of the condition being built
    CurrentItem current_;
    int current_node_ = -1;
    std::vector<Held<void>> held_;  // operands made by sub-queries

public:
    // The operands of sub-queries, kept with the plan.
    std::vector<Held<void>> take_held() { return std::move(held_); }
};

// The ORDER BY of the sort orders: the first as the kernel sorts (values
// in their order, then those without a value; descending the other way
// round), the others after it, the id last.  A key the SQL cannot order
// (not stored, a type without an order) orders nothing.
std::string order_by(ApplElem *element, Selection *selection, const ColumnOf &column_of, std::string &unordered,
                     const std::string &id_sql)
{
    std::string keys;
    const int32_t count = SEL_GetSortOrderCount(selection);
    for (int32_t i = 0; i < count; ++i) {
        const SelectOrder *order = SEL_GetSortOrder(selection, i);
        if (!order || !order->attribute)
            continue;
        const int32_t position = AE_GetAttrPosOfApplAttr(element, order->attribute);
        const std::optional<StoredColumn> column = position >= 0 ? column_of(position) : std::nullopt;
        if (!column)
            continue;  // a relation kept in a link table is a sequence: the switch gives the warning
        const int32_t type = AA_GetDataType(order->attribute);
        std::string value;
        switch (type) {
        case DT_STRING:
        case DT_DATE:
        case DT_SHORT:
        case DT_BYTE:
        case DT_LONG:
        case DT_ENUM:
        case DT_LONGLONG:
        case DT_FLOAT:
        case DT_DOUBLE: value = column->sql; break;
        case DT_BOOLEAN: value = "(" + column->sql + " <> 0)"; break;
        default:
            if (i == 0) {
                const char *type_name = DataTypeToName(type);
                const char *attr_name = AA_GetName(order->attribute, 1);
                unordered = "Unsupported datatype " + std::string(type_name ? type_name : "") +
                            " at SEL_Order for attribute " + std::string(attr_name ? attr_name : "");
            }
            continue;
        }
        const bool ascending = order->ascending != 0;
        keys += keys.empty() ? " ORDER BY " : ", ";
        keys += column->sql + (ascending ? " IS NULL, " : " IS NULL DESC, ");
        if (type == DT_FLOAT || type == DT_DOUBLE) {
            // Reals that are not a number (BLOBs of their bits) after the
            // numbers, equal among themselves.
            const std::string nan = "typeof(" + column->sql + ") = 'blob'";
            keys += nan + (ascending ? ", " : " DESC, ");
            value = "(CASE WHEN " + nan + " THEN 0 ELSE " + column->sql + " END)";
        }
        keys += value + (ascending ? "" : " DESC");
    }
    if (!keys.empty() && !id_sql.empty())
        keys += ", " + id_sql;
    return keys;
}

}  // namespace

void register_selection_functions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (sqlite3_create_function_v2(db, "odsqlite_upper", 1, flags, nullptr, sql_upper, nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_create_function_v2(db, "odsqlite_match", 2, flags, nullptr, sql_match, nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_create_function_v2(db, "odsqlite_admitted", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, sql_admitted,
                                   nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "odsqlite_stddev", 1, flags, nullptr, nullptr, sql_stddev_step, sql_stddev_final,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "odsqlite_real", 1, flags, nullptr, sql_real, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
        throw SqlError{sqlite3_errmsg(db)};
}

SelectionPlan plan_load(ApplElem *element, void *selection_object, bool select_item, const ColumnOf &column_of,
                        int max_parameters, const std::string &id_sql, const JoinedColumnOf &joined_column_of)
{
    auto *selection = static_cast<Selection *>(selection_object);
    SelectionPlan plan;
    std::vector<SelectionItem *> items;
    if (selection) {
        plan.order_by = order_by(element, selection, column_of, plan.unordered, id_sql);
        const int32_t count = SEL_GetCount(selection);
        items.reserve(static_cast<size_t>(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i) {
            SelectionItem *item = SEL_MoveAbsolute(selection, i);
            if (!item)
                throw SqlError{"condition item " + std::to_string(i) + " of the selection cannot be read"};
            items.push_back(item);
        }
        SEL_MoveToTop(selection);
    }
    plan.has_items = !items.empty();
    const char *select_name = AE_GetSelectAttrName(element, 1);
    if (!plan.has_items && (!select_item || !select_name))
        return plan;

    plan.tree_ = std::make_unique<SelectionPlan::Tree>();
    SelectionPlan::Tree &tree = *plan.tree_;
    Builder builder(tree, element, column_of, max_parameters, joined_column_of);
    Held<void> select_value{AE_GetSelectValueObj(element)};
    builder.start(select_name, AE_GetSelectCondition(element), select_value.get());
    // Without condition items the load is the listing under the select item.
    tree.root = builder.walk(items, 0, items.size());
    // Operands made by sub-queries are held by the row tests that use them.
    builder.take_held().clear();
    plan.joined = tree.joined;

    if (!tree.per_row) {
        plan.where = tree.sql(tree.root, plan.where_parameters);
        return plan;
    }
    int extra = 0;
    for (Atom &atom : tree.atoms) {
        if (!atom.sql)
            continue;
        atom.extra = extra++;
        plan.extra_columns += ", (" + atom.text + ")";
        plan.extra_parameters.insert(plan.extra_parameters.end(), atom.parameters.begin(), atom.parameters.end());
    }
    return plan;
}

AdmittedIds::AdmittedIds(const std::vector<int64_t> &ids) : previous_(admitted)
{
    admitted = new std::unordered_set<int64_t>(ids.begin(), ids.end());
}

AdmittedIds::~AdmittedIds()
{
    delete admitted;
    admitted = static_cast<const std::unordered_set<int64_t> *>(previous_);
}

int bind_all(sqlite3_stmt *stmt, int first, const std::vector<Bound> &values)
{
    for (const Bound &value : values) {
        int rc = SQLITE_OK;
        switch (value.kind) {
        case Bound::Kind::Integer: rc = sqlite3_bind_int64(stmt, first, value.integer); break;
        case Bound::Kind::Real: rc = sqlite3_bind_double(stmt, first, value.real); break;
        case Bound::Kind::Text:
            rc = sqlite3_bind_text(stmt, first, value.text.c_str(), static_cast<int>(value.text.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(sqlite3_db_handle(stmt))};
        ++first;
    }
    return first;
}

}  // namespace odsqlite::driver
