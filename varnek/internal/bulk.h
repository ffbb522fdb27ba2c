// What the bulk changes of instances through an ApplElemAccess share: the
// transaction a call opens when none is open, the tests of the columns of
// an insert or update, and the reading of one row of a column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/appl_elem_access.h"
#include "internal/instance_element.h"
#include "ivrel_appl_elem.h"
#include "ivrel_inst_attr.h"
#include "ivrel_user_group.h"
#include "varnek_ods_records.h"
#include "varnek_ts_union_seq.h"

namespace varnek::bulk {

inline constexpr uint32_t kUpdate = 2;
inline constexpr uint32_t kInsert = 4;
inline constexpr uint32_t kDelete = 8;
inline constexpr uint16_t kDefined = 8;
inline constexpr uint16_t kAllFlags = 15;

// The transaction of one call.  open(): the session's open transaction, or
// one the call opens itself ("implicit").  close(): an implicit transaction
// is committed when the call succeeded and aborted when it failed; in the
// caller's transaction a failed call takes back what it logged, so that a
// failure leaves the session's instances and log as they were.  The result
// of close() is the call's.
class Transaction {
public:
    explicit Transaction(AoSession *session) noexcept : session_(session) {}
    ~Transaction() { close(false); }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool open() noexcept;
    // `newInstancesOnly`: the call logged nothing but new instances, each
    // once (the commit of an implicit transaction may then list their puts
    // without looking for other puts of the same objects).
    bool close(bool succeeded, bool newInstancesOnly = false) noexcept;
    AoSession *session() const noexcept { return session_; }

private:
    AoSession *session_;
    int32_t mark_ = 0;
    bool opened_ = false;
    bool implicit_ = false;
};

// The user group of the session for the rights checks (none: no
// restriction); ok() false when it could not be had (the check refuses).
class Group {
public:
    explicit Group(AoSession *session) noexcept;
    ~Group();
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;
    bool ok() const noexcept { return ok_; }
    UserGroup *get() const noexcept { return group_; }

private:
    UserGroup *group_ = nullptr;
    bool ok_ = false;
};

// One column of val, as the tests found it.
struct ValueColumn {
    const AIDNameValueSeqUnitId *record = nullptr;
    int32_t index = 0;  // in val
    size_t slot = 0;    // its element in the table
    const char *name = nullptr;
    TS_UnionSeq *seq = nullptr;
    const LongStream *indexList = nullptr;
    const ShortStream *flags = nullptr;
    int32_t type = 0;       // the column's element type
    int32_t valueType = 0;  // the sequence type of it with an index list
    int32_t rows = 0;       // index entries with an index list, else values
    T_LONGLONG unit{};
    int32_t position = -1;    // of the element's attribute of that name; -1: none
    int32_t modelType = 0;    // that attribute's data type
    bool id = false;          // that attribute derives from "id"
    bool password = false;    // a user's password
    bool firstOfName = true;  // no earlier column of the element has the name
};

// An element named by the columns, with a reference, and its columns in
// column order.
struct Slot {
    ApplElem *element = nullptr;
    int32_t id = 0;
    std::vector<size_t> columns;
};

// The element table and the columns of one insert or update.
class Columns {
public:
    Columns() = default;
    ~Columns();
    Columns(const Columns &) = delete;
    Columns &operator=(const Columns &) = delete;
    // Tests every column in order; each failure is reported with the
    // column's index and the operation, and any makes the call fail.
    bool test(Environment *environment, const AIDNameValueSeqUnitIdSequence *val, const char *operation) noexcept;
    // Adds the elements with those connected with them, and the unit
    // element, to the set.
    bool attach(AttachSet &set, Environment *environment) const noexcept;
    // The right on every element of the table under the group.
    bool granted(const Group &group, uint32_t rights) const noexcept;
    // The row test: every column in `columns` holds at least `rows` rows
    // (AO_BAD_PARAMETER naming the column).
    bool rows_held(const std::vector<size_t> &columns, int32_t rows, const char *operation) const noexcept;

    std::vector<Slot> slots;
    std::vector<ValueColumn> columns;
};

// The values of a column that lie in one flat array, read without index
// lists: row r's value is at values + r * size for r < count, the value
// RowReader::read gives.  Size 0 for any other column.  Holds while the
// column's value structure is left alone.
struct FlatColumn {
    const unsigned char *values = nullptr;
    size_t size = 0;
    int32_t count = 0;
};
FlatColumn flat_column(const ValueColumn &column) noexcept;

// The value of row r of the column for IA_SetValue and the value count it
// has; an empty slice of an index list gives none and count 0.  False after
// the value structure's report.  `scratch` holds a record the caller's
// copy owns (a byte string's), freed by the next call or the reader's end.
// The texts of a column read row after row are taken from the text before,
// past its end, without a call: the reader remembers the last text it read
// of a few text sequences.  The texts of a sequence in its list form are
// read in the list, which stays as it is (no packed copy is made).
class RowReader {
public:
    RowReader() = default;
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;
    bool read(const ValueColumn &column, int32_t row, const void *&value, int32_t &count) noexcept;

private:
    // The last text read of a sequence of packed texts, the array and count
    // it was read in.
    struct TextMark {
        const TS_UnionSeq *seq = nullptr;
        const void *values = nullptr;
        int32_t count = 0;
        int32_t row = 0;
        const char *text = nullptr;
    };
    static constexpr size_t kTextMarks = 4;

    void *scratch_ = nullptr;
    TextMark marks_[kTextMarks];
};

// The flag of row r: the flag stream's, 15 beyond it or without one.
inline uint16_t flag_of(const ValueColumn &column, int32_t row) noexcept
{
    const ShortStream *flags = column.flags;
    if (flags && flags->stream && row < flags->count)
        return static_cast<uint16_t>(flags->stream[row]);
    return kAllFlags;
}

// The type test of a value for an instance attribute: an attribute without
// a data type takes the value's; another type than `type` reports
// AOP_DT_MISMATCH naming the attribute, its type and `shown`.
bool type_fits(InstAttr *attribute, const char *name, int32_t type, int32_t shown) noexcept;

// Sets one row's value with unit, flag and rights, a password as the
// session keeps passwords; marks the attribute modified.
bool set_row_value(InstAttr *attribute, const ValueColumn &column, RowReader &reader, int32_t row, uint16_t flag,
                   UserGroup *group, Service *service) noexcept;

// An instance attribute of that name alone (no application attribute),
// added to the instance, with the column's value type and unit.  None
// after a report.
InstAttr *add_instance_attribute(InstElem *instance, const ValueColumn &column) noexcept;

}  // namespace varnek::bulk
