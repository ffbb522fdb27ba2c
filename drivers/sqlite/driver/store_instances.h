// Instances in the store: the element loads the kernel asks for (the pool
// for the element's selection state), single-instance loads by load mode,
// next ids, and the puts of instances, with the commit marks that gather the
// puts of one commit into one SQLite transaction.
//
// An element's instances are the rows of its table (SVCENT.DBTNAME): the
// column "ID" is the instance id, the other columns are the attributes
// (SVCATTR.DBCNAME; a reference with at most one target holds the target's
// id).  The kernel's attributes are matched to the stored ones by name
// (a reference by its relation name), ignoring case.  Texts, dates, whole
// numbers, truth values, enumeration items and reals are plain SQLite
// values; byte strings, blobs, complex values, external references and
// sequences are BLOBs in the encoding of odsqlite_values.h (NULL: no value).
//
// A relation with many targets (SVCREF) keeps its pairs in its link table
// (IID1 the instance of the element that names the relation, IID2 the
// target); its kernel attribute (DS_LONGLONG or DS_LONG) holds the targets'
// ids.  Every load gives each instance the ids of its pairs, in the order
// the pairs were stored, on both sides of the relation.  A put of the side
// that names the relation replaces the instance's pairs by the ids its
// value holds (each pair once; 0 is no target); a value that is undefined
// (never loaded nor set) leaves the pairs alone, and the inverse side's
// value is not written.  A delete takes the instance's pairs out on every
// side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_env.h"
#include "ivrel_inst_elem.h"
#include "store_connection.h"
#include "store_selection.h"

namespace odsqlite::driver {

// The bits of DriverSelection this driver may declare: 0x1 (the kernel
// filters), 0x4 (the driver evaluates selections, store_selection.h), 0x10
// (the driver loads the access-control lists of instances in load mode 2,
// store_model.h), 0x40 (the driver keeps instance attributes and loads them
// in load mode 3, store_instance_attributes.h), 0x80
// (the driver loads large values in load mode 4 and fills the value lists
// of a selection, store_value_lists.h), 0x800 (the driver gives next ids),
// 0x2000 (commit marks).  It declares kSelectionWord unless the service's
// setting DRIVER_SELECTION (decimal or 0x-hexadecimal) names a word of
// these bits; without 0x1 the driver filters loads by the select item and
// the select-by-reference instance itself, with 0x1 it loads every stored
// instance and leaves those filters to the kernel; with 0x4 it loads what
// the element's selection admits, in the order of its sort orders, else the
// kernel evaluates selections over the loaded instances; without 0x80 the
// kernel builds value lists from its listing or evaluation.
constexpr uint32_t kSelectionKernelFilters = 0x1;
constexpr uint32_t kSelectionEvaluates = 0x4;
constexpr uint32_t kSelectionInstanceAcl = 0x10;
constexpr uint32_t kSelectionInstanceAttributes = 0x40;
constexpr uint32_t kSelectionLargeValues = 0x80;
constexpr uint32_t kSelectionNextIds = 0x800;
constexpr uint32_t kSelectionCommitMark = 0x2000;
constexpr uint32_t kSelectionWord = kSelectionEvaluates | kSelectionInstanceAcl | kSelectionInstanceAttributes |
                                    kSelectionLargeValues | kSelectionNextIds | kSelectionCommitMark;
constexpr uint32_t kSelectionBits = kSelectionKernelFilters | kSelectionEvaluates | kSelectionInstanceAcl |
                                    kSelectionInstanceAttributes | kSelectionLargeValues | kSelectionNextIds |
                                    kSelectionCommitMark;

// Reads the service's DRIVER_SELECTION setting, keeps the word in the
// connection and sets it on the environment (ENV_SetDriverSelection).  False
// after a report (AO_WRONG_ARGUMENTS) for a setting that is no number or
// names bits this driver does not answer.
bool declare_selection(Connection &connection, Service *service, Environment *environment);

// Loads the element's pool for its selection state (AE_AddInstElemReq for
// each admitted row, with its link-table pairs).  False after a report.
// Throws SqlError.
bool load_element(Connection &connection, ApplElem *element);

// Loads into one instance what its load mode asks for: 0 the whole
// instance (its stored row and its link-table pairs; AO_NOT_FOUND when
// there is no row, AO_SVCTABLE_ERROR for a stored value that is no value of
// its attribute's type), 1 the instance's stored initial rights
// (load_instance_initial_rights), 3 its stored instance attributes
// (load_instance_attributes), 2 the instance's stored access-control list
// (load_instance_access_control),
// 4 its large values, 8 the next free id (one above every id the element's
// table holds and every id this connection gave out or inserted in it; the
// table's greatest id is read once per transaction of the connection, and
// outside one again after a write of the connection ended or a short
// while).  Mode 5 belongs to a driver bit
// this driver does not declare and is refused (AO_NOT_IMPLEMENTED).  Throws
// SqlError.
bool load_instance(Connection &connection, InstElem *instance);

// The greatest ids read from element tables for next ids since the process
// started (load mode 8 reads one only when the last read of the table no
// longer holds): for tests that count them.
uint64_t greatest_id_reads() noexcept;

// Writes an instance: mode 2 inserts its row, 8 updates it (AO_NOT_FOUND
// when it is not stored), each with its link-table pairs and its instance
// attributes (write_instance_attributes, when instance_attributes_to_write
// says so) in one transaction; 1 deletes it with its pairs in the link
// tables and its instance attributes.  A value of
// DS_ID is refused (AO_NOT_IMPLEMENTED).  Throws SqlError.
bool put_instance(Connection &connection, InstElem *instance, int32_t mode);

// A put that put_under_mark runs: a callable answering bool, lent for the
// length of the call (no copy, no allocation).
class PutCall {
public:
    // Explicit: a copy of a PutCall stays a copy (it does not lend itself).
    template <typename Call>
    explicit PutCall(Call &call) noexcept
        : call_(&call), run_([](void *c) { return static_cast<bool>((*static_cast<Call *>(c))()); })
    {
    }
    bool operator()() const { return run_(call_); }

private:
    void *call_;
    bool (*run_)(void *);
};

// Runs one put under the commit marks: a put whose mode has 0x200 joins the
// transaction of the running commit (begun by the first such put); the put
// of mode 0x100 commits it.  A put of a commit that fails or throws (also
// when its transaction cannot begin) rolls the whole commit back, so that
// the store is left as it was before the commit: the kernel's marks of the
// commit's earlier writes are taken back (an inserted instance is new
// again, an updated one modified, a deleted one back in its pool; an
// inserted local column or submatrix not stored, an updated one's columns
// modified, a deleted one left stored), the rollback is reported
// (AO_TRANSACTION_NOT_ACTIVE, naming the writes undone), the commit's later
// puts are refused with that code, and its closing mark answers false
// (reported) and ends it.  A closing mark whose COMMIT fails rolls back the
// same way and ends the commit.  `marked` is the object whose stored mark
// the kernel sets after the put (an instance, local column or submatrix;
// nullptr for other puts), held by the commit until it ends.  A put
// without 0x200 while a commit is open runs inside the commit's transaction
// (in a savepoint of its own): it is kept or rolled back with the commit,
// its mark taken back with the commit's, and its own failure undoes only
// itself (unless SQLite rolled the whole transaction back on it, which
// fails the commit).  Other puts, also those after a commit failed, run in
// a transaction of their own (the put's).
//
// The mark of a commit given up (mode 0x101, ENV_EndCommit with keep 0)
// rolls the running commit back without a report, takes back the marks of
// its writes and ends it, also one that failed: true.
bool put_under_mark(Connection &connection, int32_t mode, void *marked, PutCall put);

// Whether the mode is a mark that ends a commit (0x100 keeps it, 0x101
// gives it up).
inline bool is_commit_end(int32_t mode) noexcept
{
    const int32_t low = mode & 0x1ff;
    return low == 0x100 || low == 0x101;
}

// Rolls back a commit still open (the environment closes without its
// closing mark), taking back the kernel's marks of its writes, and forgets
// a commit that failed.
void abandon_commit(Connection &connection) noexcept;

// ---- for value-list loads (store_value_lists.h) ----

// The quoted name of the element's table.  Throws SqlError.
std::string stored_table(Connection &connection, ApplElem *element);
// The column (quoted, unqualified) of the element's attribute at the kernel
// position; in_sql false for a relation kept in a link table; none when the
// store does not keep the attribute.  Throws SqlError.
std::optional<StoredColumn> stored_column(Connection &connection, ApplElem *element, int32_t position);
// The link table of the element's relation at the kernel position: the
// quoted table, the column of this element's ids and that of the other's.
struct StoredLink {
    std::string table, own, other;
};
std::optional<StoredLink> stored_link(Connection &connection, ApplElem *element, int32_t position);
// The select-by-reference filter of the element's rows (the table under
// the alias): a SQL condition (empty: none) and its parameters; false when
// it admits no row.  A relation of the element with itself admits the rows
// on either side of it (those that hold the reference instance's id and
// those it holds), the reference instance itself not.  Throws SqlError, and
// Error when the kernel cannot give the ids the reference instance holds.
bool reference_filter(Connection &connection, ApplElem *element, const std::string &alias, std::string &where,
                      std::vector<int64_t> &parameters);
// The ids of the stored instances the element's selection, select item and
// select-by-reference instance admit, as an element load finds them; none
// after a report.  Throws SqlError.
std::optional<std::vector<int64_t>> admitted_ids(Connection &connection, ApplElem *element);

// Forgets what the driver keeps of the model's layout (after a change of
// the model).
void forget_layouts(Connection &connection) noexcept;

}  // namespace odsqlite::driver
