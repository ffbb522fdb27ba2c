// The instance attributes of instances in the store (see
// store_instance_attributes.h).  Values reach SQL only as bound parameters.
#include "store_instance_attributes.h"

#include <sqlite3.h>
#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ivrel_appl_elem_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "kernel_ref.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"
#include "store_model.h"
#include "store_values.h"

namespace odsqlite::driver {

namespace {

// Moves the attributes an instance carries outside its application model between kernel objects
// and rows of one table, keyed by element id (AID) and instance id (IID). Loading turns each row
// into a detached attribute, checks it fully, and adds the whole set to the instance only at the
// end. Writing replaces the set: the rows are deleted and the instance's present attributes
// inserted again, so a caller first asks whether there is anything to write, which also brings
// stored attributes onto the instance. SQLite failures leave as SqlError, while refused data is
// reported and answered with false.
constexpr const char *kTable = "SVCINSTATTR";

// The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
// undefined. High 1 and low 5 give 4294967301.
int64_t whole_id(T_LONGLONG id) { return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low); }
// The inverse of whole_id, going through unsigned so that negative ids keep their bits: -1 becomes
// two halves of 0xFFFFFFFF.
T_LONGLONG split_id(int64_t id)
{
    return T_LONGLONG{static_cast<uint32_t>(static_cast<uint64_t>(id)),
                      static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
}

// A statement of this file, with the raw access its values need.
class Query {
public:
    Query(sqlite3 *db, const char *sql) : db_(db)
    {
        // A throw here skips the destructor, which is harmless because SQLite leaves the statement
        // pointer null when preparing fails.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(db)};
    }
    // A copy would finalize the same statement twice.
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    ~Query() { sqlite3_finalize(stmt_); }
    sqlite3_stmt *get() const { return stmt_; }
    // The message is the connection's latest, so this has to run directly on the result of the
    // failing call, before another SQLite call replaces it.
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(db_)};
    }
    Query &bind(int index, int64_t value)
    {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    bool step() const
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SqlError{sqlite3_errmsg(db_)};
    }
    // Needed before binding again, because SQLite refuses to bind to a statement that has been
    // stepped and not reset. The reset's result is ignored: it only repeats a step failure that
    // step() has already thrown.
    void again() const
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// The plain types an instance table keeps as plain SQLite values.
bool plain_type(int32_t type)
{
    switch (type) {
    case DT_STRING:
    case DT_DATE:
    case DT_SHORT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_ENUM:
    case DT_LONGLONG:
    case DT_FLOAT:
    case DT_DOUBLE: return true;
    default: return false;
    }
}

bool kept_type(int32_t type) { return plain_type(type) || encoded_type(type); }

// Building a std::string from a null pointer is undefined, so null becomes the empty text here.
std::string text_of(const char *text) { return text ? std::string(text) : std::string(); }

// "instance <id> of element <name>", for reports.
std::string instance_text(InstElem *instance, int64_t id)
{
    Held<ApplElem> element{IE_GetApplElem(instance)};
    return "instance " + std::to_string(id) + " of element " +
           text_of(element ? AE_GetName(element.get(), TRUE) : nullptr);
}

// Why a stored value is none of its type; empty when it is one.  A value
// of a plain type is given to the attribute.
std::string give_plain(InstAttr *attribute, int32_t type, sqlite3_value *value)
{
    // The storage class is read before any accessor, since asking for text or a blob may convert
    // the value and make its type meaningless.
    const int kind = sqlite3_value_type(value);
    // All members share one address, so pointer can be set once and serves whichever number the
    // type fills in; only texts redirect it.
    union {
        int16_t i16;
        uint8_t u8;
        int32_t i32;
        T_LONGLONG i64;
        float f32;
        double f64;
    } number{};
    const void *pointer = &number;
    switch (type) {
    case DT_STRING:
    case DT_DATE: {
        // No conversion between storage classes: an integer 5 stored for a DT_STRING is refused,
        // not read as "5".
        if (kind != SQLITE_TEXT)
            return "no text";
        const unsigned char *text = sqlite3_value_text(value);
        // The value is known to be text, so a null pointer can only mean that SQLite ran out of
        // memory.
        if (!text)
            throw std::bad_alloc();
        // The kernel gets a bare pointer without a length, so a text with an inner NUL would be
        // cut short silently. Four bytes "ab", NUL, "c" measure 2 against 4 and are refused.
        if (std::strlen(reinterpret_cast<const char *>(text)) != static_cast<size_t>(sqlite3_value_bytes(value)))
            return "a text holding a NUL";
        pointer = text;
        break;
    }
    case DT_SHORT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_ENUM:
    case DT_LONGLONG: {
        if (kind != SQLITE_INTEGER)
            return "no whole number";
        const int64_t v = sqlite3_value_int64(value);
        if (type == DT_SHORT) {
            // The range is checked before the cast, which would otherwise wrap: 40000 would arrive
            // as -25536.
            if (v < INT16_MIN || v > INT16_MAX)
                return std::to_string(v) + " beyond the range of DT_SHORT";
            number.i16 = static_cast<int16_t>(v);
        } else if (type == DT_BOOLEAN || type == DT_BYTE) {
            // Without the lower bound, -1 would turn into 255.
            if (v < 0 || v > UINT8_MAX)
                return std::to_string(v) + " beyond the range of a byte";
            number.u8 = static_cast<uint8_t>(v);
        } else if (type == DT_LONGLONG) {
            number.i64 = split_id(v);
        } else {
            if (v < INT32_MIN || v > INT32_MAX)
                return std::to_string(v) + " beyond the range of a 32-bit number";
            number.i32 = static_cast<int32_t>(v);
        }
        break;
    }
    case DT_FLOAT:
    case DT_DOUBLE: {
        // A BLOB stands for a NaN, the form bind_attribute_value writes because SQLite has no NaN
        // of its own. Its bytes go straight into the member of the attribute's width.
        if (kind == SQLITE_BLOB) {
            const void *blob = sqlite3_value_blob(value);
            const std::string_view bytes(static_cast<const char *>(blob),
                                         blob ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0);
            if (!(type == DT_DOUBLE ? stored_nan(bytes, number.f64) : stored_nan(bytes, number.f32)))
                return "bytes that are no real number";
            break;
        }
        // Whole numbers are accepted too, so a stored 3 is read as 3.0.
        if (kind != SQLITE_FLOAT && kind != SQLITE_INTEGER)
            return "no real number";
        const double v = sqlite3_value_double(value);
        if (type == DT_DOUBLE) {
            number.f64 = v;
        } else {
            // A finite double beyond FLT_MAX, such as 1e39, has no defined conversion to float.
            // Infinities are let through, as float can hold them.
            if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX))
                return std::to_string(v) + " beyond the range of DT_FLOAT";
            number.f32 = static_cast<float>(v);
        }
        break;
    }
    default: return "a value of a type the store does not keep";
    }
    if (!IA_SetValue(attribute, pointer))
        return "a value the kernel refused";
    return {};
}

// Binds the attribute's value (NULL while it has none).  False after a
// report for a value of a type the store does not keep or one that cannot
// be encoded.
bool bind_attribute_value(const Query &insert, int index, InstAttr *attribute, const std::string &what)
{
    sqlite3_stmt *s = insert.get();
    const int32_t type = IA_GetDataType(attribute);
    // Checked before looking for a value, so an attribute of an unkept type fails the write even
    // while it has no value; loading would refuse its row.
    if (!kept_type(type)) {
        ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "odsqlite: a value of data type " + std::to_string(type) + " in " + what);
        return false;
    }
    const void *value = IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
    // A plain type with a null pointer is stored as NULL, since it would be dereferenced below. An
    // encoded type whose flag is set goes on to its encoder, which works from the attribute and
    // not from this pointer.
    if (!IA_GetFlag(attribute) || (!value && !encoded_type(type))) {
        insert.check(sqlite3_bind_null(s, index));
        return true;
    }
    if (encoded_type(type)) {
        std::string bytes, why;
        if (!encode_attribute_value(attribute, bytes, why)) {
            ODSQLITE_REPORT(AO_WRONG_ARGUMENTS, "Value of " + what + ": " + why);
            return false;
        }
        // An empty encoding is stored as a BLOB of length zero, because NULL means "no value" and
        // would load as an unset attribute. SQLITE_TRANSIENT makes SQLite copy the bytes, which
        // are gone before the caller steps the statement.
        insert.check(bytes.empty() ? sqlite3_bind_zeroblob(s, index, 0)
                                   : sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
        return true;
    }
    switch (type) {
    case DT_STRING:
    case DT_DATE:
        insert.check(sqlite3_bind_text(s, index, static_cast<const char *>(value), -1, SQLITE_TRANSIENT));
        return true;
    case DT_SHORT: insert.check(sqlite3_bind_int64(s, index, *static_cast<const int16_t *>(value))); return true;
    case DT_BOOLEAN:
    case DT_BYTE: insert.check(sqlite3_bind_int64(s, index, *static_cast<const uint8_t *>(value))); return true;
    case DT_LONG:
    case DT_ENUM: insert.check(sqlite3_bind_int64(s, index, *static_cast<const int32_t *>(value))); return true;
    case DT_LONGLONG:
        insert.check(sqlite3_bind_int64(s, index, whole_id(*static_cast<const T_LONGLONG *>(value))));
        return true;
    // Only DT_FLOAT and DT_DOUBLE get here, as kept_type has turned away unknown types and the
    // other plain ones have their own case. A type added to plain_type needs a case above, or it
    // would be read as a double.
    default: {
        const size_t size = type == DT_FLOAT ? sizeof(float) : sizeof(double);
        const double real = type == DT_FLOAT ? *static_cast<const float *>(value) : *static_cast<const double *>(value);
        if (std::isnan(real)) {
            // SQLite would keep NULL: the bits are kept instead.
            const std::string bytes = nan_bytes(value, size);
            insert.check(sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        } else {
            insert.check(sqlite3_bind_double(s, index, real));
        }
        return true;
    }
    }
}

// Whether the name equals one of the names, in any case.
bool named_like(const std::vector<std::string> &names, const std::string &name)
{
    for (const std::string &n : names) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Answers true when there is nothing to load. Until the last loop the instance is untouched, so
// any refusal or SqlError before it merely drops the detached attributes in `made`.
bool load_instance_attributes(Connection &connection, InstElem *instance)
{
    sqlite3 *db = connection.db;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance whose instance attributes are to be loaded");
        return false;
    }
    const int64_t id = whole_id(IE_GetId(instance));
    // Id 0 is taken as an instance without stored rows, and a missing table as a store in which no
    // such attribute was written yet.
    if (id == 0 || !has_table(db, kTable))
        return true;
    // ATTRNR is the position given at writing, so the attributes come back in the order they were
    // listed.
    Query rows(db, "SELECT AANAME, ADTYPE, FUNIT, AVALUE FROM SVCINSTATTR WHERE AID = ? AND IID = ? ORDER BY ATTRNR");
    rows.bind(1, int64_t{AE_GetId(element.get())}).bind(2, id);
    // The names the instance has: its own attributes win over stored ones.
    std::vector<std::string> names;
    // The names are copied out, so the list can be deleted before the rows are read.
    if (ObjectList *list = IE_ListAttributes(instance)) {
        for (int32_t i = 0; i < list->count; ++i)
            names.push_back(text_of(IA_GetName(static_cast<InstAttr *>(list->objects[i]), TRUE)));
        ObjectListDelete(list);
    }
    std::vector<Held<InstAttr>> made;
    while (rows.step()) {
        sqlite3_stmt *row = rows.get();
        const unsigned char *stored_name = sqlite3_column_text(row, 0);
        const std::string name = stored_name ? reinterpret_cast<const char *>(stored_name) : "";
        auto refuse = [&](const std::string &why) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Instance attribute <" + name + "> of " + instance_text(instance, id) +
                                                   " in the store: " + why);
            return false;
        };
        if (name.empty() || sqlite3_column_type(row, 0) != SQLITE_TEXT)
            return refuse("no name");
        // Accepted rows add their names too, so of two rows "Temp" and "TEMP" the one with the
        // lower ATTRNR is kept. The skip comes before the type and value checks, so a row that is
        // passed over cannot make the load fail.
        if (named_like(names, name))
            continue;
        const int64_t type = sqlite3_column_int64(row, 1);
        // The range is tested on the 64-bit number, so a large one cannot be cut down to a valid
        // type code.
        if (sqlite3_column_type(row, 1) != SQLITE_INTEGER || type < INT32_MIN || type > INT32_MAX ||
            !kept_type(static_cast<int32_t>(type)))
            return refuse("data type " + text_of(reinterpret_cast<const char *>(sqlite3_column_text(row, 1))) +
                          " is none the store keeps");
        Held<InstAttr> attribute{IA_Create(name.c_str(), nullptr)};
        // The type is set ahead of the value, because the value is handed over as an untyped
        // pointer.
        if (!attribute || !IA_SetDataType(attribute.get(), static_cast<DataType>(type))) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        if (sqlite3_column_type(row, 2) != SQLITE_NULL) {
            if (sqlite3_column_type(row, 2) != SQLITE_INTEGER)
                return refuse("a unit id that is no whole number");
            const int64_t unit = sqlite3_column_int64(row, 2);
            // A unit of 0 is treated like NULL, matching the write, which stores NULL for 0.
            if (unit != 0 && !IA_SetUnitId(attribute.get(), split_id(unit))) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
        }
        sqlite3_value *value = sqlite3_column_value(row, 3);
        // A NULL leaves the attribute without a value; it is still added to the instance.
        if (sqlite3_value_type(value) != SQLITE_NULL) {
            if (encoded_type(static_cast<int32_t>(type))) {
                if (sqlite3_value_type(value) != SQLITE_BLOB)
                    return refuse("a value that is no BLOB of its encoding");
                const void *blob = sqlite3_value_blob(value);
                const std::string_view bytes(static_cast<const char *>(blob),
                                             blob ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0);
                std::string why;
                if (!decode_attribute_value(attribute.get(), bytes, why))
                    return refuse(why.empty() ? "a value the kernel refused" : why);
            } else if (const std::string why = give_plain(attribute.get(), static_cast<int32_t>(type), value);
                       !why.empty()) {
                return refuse(why);
            }
        }
        // Filling in the attribute is not an edit by the user of the instance, so the modified
        // mark is cleared once everything is set.
        IA_SetModified(attribute.get(), FALSE);
        names.push_back(name);
        made.push_back(std::move(attribute));
    }
    // All or nothing: an add that fails takes the earlier ones out again.
    for (size_t i = 0; i < made.size(); ++i) {
        if (!IE_AddAttribute(instance, made[i].get(), TRUE)) {
            // Starts below the one that failed: if index 2 fails, 1 and then 0 are removed; if
            // index 0 fails, nothing is.
            for (size_t j = i; j-- > 0;)
                IE_RemoveAttribute(instance, made[j].get());
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
    }
    return true;
}

// False with `failed` unset means there is nothing to write; false with `failed` set means an
// error already reported. Callers must look at both.
bool instance_attributes_to_write(Connection &connection, ApplElem *element, InstElem *instance, int64_t id,
                                  bool inserted, bool held, bool &failed)
{
    failed = false;
    bool stored = false;
    // The table is searched only when the answer depends on it: attributes already held settle it,
    // and a newly inserted instance is taken to have no rows.
    if (!held && !inserted && has_table(connection.db, kTable)) {
        Query any(connection.db, "SELECT 1 FROM SVCINSTATTR WHERE AID = ? AND IID = ? LIMIT 1");
        any.bind(1, int64_t{AE_GetId(element)}).bind(2, id);
        stored = any.step();
    }
    if (!held && !stored)
        return false;
    // write_instance_attributes deletes every row of the instance and writes back only what the
    // instance lists, so stored attributes must be on it beforehand or they would be lost.
    if (!IE_LoadInstAttr(instance)) {
        ODSQLITE_REPORT(AO_EVENT, "");
        failed = true;
        return false;
    }
    return true;
}

// Deletes first and inserts one by one without opening a transaction, so a false or a throw midway
// leaves the set incomplete unless the caller rolls back.
bool write_instance_attributes(Connection &connection, InstElem *instance, int64_t element_id, int64_t id)
{
    sqlite3 *db = connection.db;
    std::vector<Held<InstAttr>> own;
    if (ObjectList *list = IE_ListAttributes(instance)) {
        for (int32_t i = 0; i < list->count; ++i) {
            auto *attribute = static_cast<InstAttr *>(list->objects[i]);
            Held<ApplAttr> model{attribute ? IA_GetApplAttr(attribute) : nullptr};
            // Attributes that have an application attribute behind them are left out; only the
            // instance's own additions belong in this table.
            if (!attribute || model)
                continue;
            // Held gives back a reference when it ends, so one is taken for it here; it keeps the
            // attribute alive after the list is deleted.
            increaseRef(attribute);
            own.emplace_back(attribute);
        }
        ObjectListDelete(list);
    }
    // Done before the test for an empty set, so that removing an instance's last attribute also
    // clears its rows.
    forget_instance_attributes(db, element_id, id);
    if (own.empty())
        return true;
    // The table is made only once there is a row to store, and before the INSERT is prepared,
    // which fails without it.
    execute(db, std::string(instance_attribute_schema_sql()));
    Query insert(db,
                 "INSERT INTO SVCINSTATTR (AID, IID, ATTRNR, AANAME, ADTYPE, FUNIT, AVALUE) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)");
    int64_t number = 0;
    for (const Held<InstAttr> &attribute : own) {
        const char *name = IA_GetName(attribute.get(), TRUE);
        if (!name || !*name) {
            // The counter still stands at the previous attribute here, so one is added: a nameless
            // third attribute is reported as 3.
            ODSQLITE_REPORT(AO_NO_NAME,
                            "Instance attribute " + std::to_string(number + 1) + " of " + instance_text(instance, id));
            return false;
        }
        const std::string what = "instance attribute " + std::string(name) + " of " + instance_text(instance, id);
        insert.again();
        insert.bind(1, element_id).bind(2, id).bind(3, ++number);
        insert.check(sqlite3_bind_text(insert.get(), 4, name, -1, SQLITE_TRANSIENT));
        insert.bind(5, int64_t{IA_GetDataType(attribute.get())});
        const int64_t unit = whole_id(IA_GetUnitId(attribute.get()));
        insert.check(unit ? sqlite3_bind_int64(insert.get(), 6, unit) : sqlite3_bind_null(insert.get(), 6));
        if (!bind_attribute_value(insert, 7, attribute.get(), what))
            return false;
        // An INSERT yields no row, so the answer carries nothing; a failure is thrown.
        insert.step();
    }
    return true;
}

void forget_instance_attributes(sqlite3 *db, int64_t element_id, int64_t id)
{
    // Preparing the DELETE would fail on a missing table, where there is nothing to forget anyway.
    if (!has_table(db, kTable))
        return;
    Query remove(db, "DELETE FROM SVCINSTATTR WHERE AID = ? AND IID = ?");
    remove.bind(1, element_id).bind(2, id);
    remove.step();
}

}  // namespace odsqlite::driver
