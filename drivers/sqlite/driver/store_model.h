// Reading the application model from a store and writing changes of it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_inst_elem.h"
#include "store_connection.h"

namespace odsqlite::driver {

// Builds the environment's application model from the store: enumerations
// (SVCENUM), elements (SVCENT), their attributes and references (SVCATTR),
// and the many-to-many relations (SVCREF), each table read in one pass.  A
// model left in the environment by an earlier open is taken out first.
// False after a report when the store does not hold a usable model (unknown
// base element or element id, a table or column name that is not a plain
// identifier); whatever was built is taken out again.  Throws SqlError.
bool build_model(Connection &connection, Environment *environment);

// The inverse name as the store keeps it (INVNAME): the relation name of
// the reverse side.  The model names an unnamed reference attribute
// "<target>@<relation>", and a pair it links names each side's inverse by
// the other side's attribute; the reverse side's target is the element
// itself, so a leading "<element>@" (in any case, as often as it stands
// there) is dropped.  Other names are kept as they are.
std::string stored_inverse_name(const std::string &inverse, const std::string &element);

// Writes the change of the element (mode bits: 2 inserts, 1 deletes, 8
// updates) in one transaction.  False after a report when the change is
// refused.  Throws SqlError (the transaction is rolled back).
bool put_element(Connection &connection, Environment *environment, ApplElem *element, int32_t mode);
// The same for an enumeration: its SVCENUM rows are written (insert, update)
// or deleted.
bool put_enumeration(Connection &connection, EnumDef *enumeration, int32_t mode);

// ---- access-control lists and keycodes (store_security.cpp) -----------------

// The name a stored list names an attribute by (SVCACL.AANAME): a
// reference's relation name, else the attribute's name; empty when it has
// none.
std::string attribute_key(ApplAttr *attribute);

// Whether the store has the table (of that exact name).
bool has_table(sqlite3 *db, const char *name);

// Registers the store's keycodes (SVCKEY) with the process's keycode table
// and gives the elements of the model just built (by AID) and their
// attributes the stored access-control lists (SVCACL); the list kept under
// a relation's name is also the relation's own (a copy of it).  A store without the
// tables has no keycodes and no lists.  False after a report when a stored
// list cannot be given (a row of an unknown element, a user group or rights
// out of range, a keycode that cannot be made).  Throws SqlError.
bool load_security(sqlite3 *db, const std::map<int64_t, ApplElem *> &elements);

// Writes the access-control list of an element, an attribute or a relation
// (the object whose list changed; a relation's is kept under its name, as
// the list of its attribute is) in one transaction: the object's SVCACL rows are
// replaced by the grants its keycodes stand for, and those keycodes are kept
// in SVCKEY.  A store without the tables gets them first.  False after a
// report when the list cannot be written.  Throws SqlError.
bool put_access_control(Connection &connection, void *object);

// The access-control list of an instance of an element with instance
// security (SVCACLI: element id, instance id, user group, rights): loaded
// into the instance when the kernel asks for it (load mode IE_LOAD_ACL; no
// rows, or a store without the table: no list, true), and written by the
// put of an instance whose list changed (its rows replaced by the grants
// of its keycodes, which are kept in SVCKEY; the table made first when the
// store lacks it).  False after a report: a stored grant out of range, a
// keycode that stands for no grant, an instance without id; a put whose
// instance has no list because its load failed (reported) is refused with
// AO_ACCESS_DENIED, its stored rows kept.  Throws SqlError.
bool load_instance_access_control(Connection &connection, InstElem *instance);
bool put_instance_access_control(Connection &connection, InstElem *instance);
// The list an instance loads for its stored grants (user group, rights):
// their keycodes, sorted, with a reference for the caller; none after a
// report.  Grants are taken as given (the caller checks their range).
AccessControlList *instance_list_of_grants(const std::vector<std::pair<int64_t, int32_t>> &grants);
// Takes the stored list and initial rights of one instance out of the
// store (part of the caller's transaction; nothing for a store without
// SVCACLI and SVCINI).
void forget_instance_list(sqlite3 *db, int64_t element_id, int64_t instance_id);

// ---- initial rights (store_security.cpp) -------------------------------------
//
// The initial rights of elements (SVCINI rows of instance id 0) and of
// instances (SVCINI rows of their id), and the relations of an element used
// for initial rights (SVCINIREF, by relation name).  A store without the
// tables keeps none; the first write adds them.

// Gives the elements of the model just built (by AID) their stored initial
// rights and marks their stored relations used for initial rights (a
// relation the element no longer has is passed over).  False after a
// report (AO_SVCTABLE_ERROR) for a row of an unknown element or a user
// group, rights or element id out of range.  Throws SqlError.
bool load_initial_rights(sqlite3 *db, const std::map<int64_t, ApplElem *> &elements);
// Writes the element's security level (SVCENT.SECURITY), its initial rights
// (AE_GetInitialRights; the stored rows replaced), or its relations used
// for initial rights (the stored names replaced) in one transaction.  False
// after AO_NOT_FOUND for an element the store does not hold.  Throws
// SqlError.
bool put_security_level(Connection &connection, ApplElem *element);
bool put_element_initial_rights(Connection &connection, ApplElem *element);
bool put_initial_right_references(Connection &connection, ApplElem *element);
// Loads an instance's stored initial rights (load mode
// IE_LOAD_INITIAL_RIGHTS; no rows: none set, true), and writes them (the
// stored rows replaced; an instance without id: AO_NOT_FOUND; rights whose
// load failed are refused with AO_ACCESS_DENIED, the stored rows kept).
// Out-of-range rows: AO_SVCTABLE_ERROR.  Throws SqlError.
bool load_instance_initial_rights(Connection &connection, InstElem *instance);
bool put_instance_initial_rights(Connection &connection, InstElem *instance);
// The stored initial rights of the element and its instances and its
// relation marks, except the marks of the relations named in `keep`
// (without `keep`: all of the element).  Part of the caller's transaction.
void forget_initial_rights(sqlite3 *db, int64_t element_id, const std::set<std::string> *keep);

// Takes the stored lists of the element's attributes out of the store,
// except those of the attributes named in `keep` (attribute_key names);
// without `keep`, every list of the element, its own too; the initial
// rights go likewise (forget_initial_rights).  Part of the caller's
// transaction; nothing for a store without the tables.
void forget_lists(sqlite3 *db, int64_t element_id, const std::set<std::string> *keep);

}  // namespace odsqlite::driver
