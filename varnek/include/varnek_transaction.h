/* The transaction of a session: start, the check every changing operation
 * makes first, the log of the changes, the commit that writes them and the
 * abort that undoes them. */
#ifndef VARNEK_TRANSACTION_H
#define VARNEK_TRANSACTION_H

#include "ivrel_inst_elem.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* Op codes of a log entry. */
#define TRANSACTION_REMOVED 1
#define TRANSACTION_CREATED 2
#define TRANSACTION_MODIFIED 8
#define TRANSACTION_ACL 16
#define TRANSACTION_INITIAL_RIGHTS 32
#define TRANSACTION_SECURITY_LEVEL 64
#define TRANSACTION_INITIAL_RIGHT_REF 128

/* One entry of the log: the object that now has the change (none for a
 * removal), the removed object or the saved copy (none for a creation), the
 * op code.  Both objects are held with one reference each.  A reference of
 * ids changed by the related-instance calls of ApplElemAccess may instead
 * have, as other, the ids saved before the change: no object (its first
 * word holds no kind of object), kept in the log's memory, holding a
 * reference of the attribute's instance as a copy would. */
typedef struct TransactionLogEntry {
    void *object;
    void *other;
    int32_t op;
} TransactionLogEntry;

/* Every routine first checks its session: a missing one reports AO_NO_OBJECT
 * ("AoSession"), another kind AO_WRONG_OBJECT ("expected: AoSession, input:
 * %d"); the routine then answers false.  A session's transaction is used by
 * one thread at a time (the log has no lock). */

/* Opens a transaction: the session gets an empty log.  Writes
 * "AoSession_StarttTransaction <id> end" to the second log first.  True;
 * false with AO_TRANSACTION_ALREADY_ACTIVE while one is open (it stays as
 * it was), with AO_NO_MEMORY when the log cannot be made.  The traced form
 * writes "AoSession_StartTransaction()" and its result line; the untraced
 * worker (_I) serves operations that open a transaction of their own. */
VARNEK_API ivbool AoSession_StartTransaction(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_StartTransaction_I(AoSession *session) VARNEK_NOEXCEPT;
/* True while a transaction is open; otherwise AO_TRANSACTION_NOT_ACTIVE and
 * false.  Every changing operation asks before it changes anything.  Not
 * traced. */
VARNEK_API ivbool AoSession_CheckTransaction(AoSession *session) VARNEK_NOEXCEPT;
/* Appends one entry {object, other, op} at the end of the log; the log takes
 * one reference of each object given (the caller keeps its own).  The op is
 * one of the TRANSACTION_* codes; op 1 needs the removed object as other, op
 * 2 the new object, ops 8 to 128 the changed object and its saved copy of
 * the same kind.  The objects are kernel application attributes, elements,
 * references and enumerations and kernel instances and instance attributes;
 * an InstanceElement is logged as its kernel instance (the log holds a
 * reference of that; AO_EVENT and false for an object without one); the
 * interface objects of elements and relations are refused
 * (AO_NOT_IMPLEMENTED) until the abort can reach their kernel objects.
 * True; false with AO_TRANSACTION_NOT_ACTIVE without a transaction, with
 * AO_ACCESS_DENIED ("Store <file> is open read-only") when the session's
 * store was not opened for writing (OPENMODE not beginning with "w"), so
 * that a change the commit could never write is refused when it is made
 * (every changing operation logs it before it returns, and takes it back
 * when the log refuses), AO_BAD_PARAMETER for an unknown op or a missing object or copy,
 * AO_WRONG_OBJECT for another kind or a copy of another kind, AO_NO_MEMORY
 * when the log cannot grow; nothing is appended then. */
VARNEK_API ivbool AoSession_LogTransaction(AoSession *session, void *object, void *other, int32_t op) VARNEK_NOEXCEPT;
/* Undoes the log from its last entry to its first and closes the
 * transaction, all application elements of the session's environment held
 * by the calling thread meanwhile.  Per entry: a removed object is put back
 * (an instance into its element's pool, marked stored; an attribute into its
 * element or instance; an element or enumeration into the environment), a
 * new one taken out, a changed one replaced by or given back the properties
 * of its saved copy (an instance, application attribute or element replaced;
 * an instance attribute put back in its place, or under its old name; a
 * reference's names, target, base reference, type, relationship, ranges and
 * flags; an enumeration's name and items; the access-control list, initial
 * rights, security level and initial-right marks of ops 16 to 128).  A step
 * that fails is reported and passed over: the walk goes on, and the
 * transaction is closed all the same.  Writes "AoSession_AbortTransaction
 * <id> start" and "... end" to the second log.  True when every step
 * worked; false after AO_TRANSACTION_NOT_ACTIVE without a transaction, or
 * after the report of a failed step (and AO_EVENT).  The log's references
 * are given back. */
VARNEK_API ivbool AoSession_AbortTransaction(AoSession *session) VARNEK_NOEXCEPT;

/* Makes the changes of the open transaction permanent and closes it, all
 * application elements of the session's environment held by the calling
 * thread meanwhile.  The log becomes a list of puts: one per object and
 * kind of put, where the kinds are the object's data (removed 1, created 2,
 * changed 8: a creation covers later changes, a removal every other put of
 * the object, and an object created and removed in the transaction is not
 * written) and each of its rights (access-control list 16, initial rights
 * 32, security level 64, initial-right reference 128).  A change of an
 * attribute or relation is a change of its element, except the
 * access-control list of an application attribute, which is put as the
 * attribute's; a change of an instance attribute is one of its instance (a
 * new one: its creation).  A local-column instance whose submatrix
 * instance is in the log is written with the submatrix (its column's values
 * are brought up to date from the instance first).  The puts go through
 * the environment in passes: removed submatrices and local columns (their
 * instances leave their elements); the elements (ENV_PutApplElem, or the
 * rights puts ENV_PutAccessControlList, ENV_PutInitialRights,
 * ENV_PutSecurityLevel, ENV_PutInitialRightRef by the kind), attributes
 * (ENV_PutAccessControlList), enumerations (ENV_PutEnumDef) and instances
 * (ENV_PutInstElem; a new one first gets the access-control list the
 * session's current initial rights or its element's security give it, and
 * the rights kinds as for elements) in list order, the instances of base
 * elements 38, 39 and 40 passed over; submatrices (ENV_PutSubMat, then
 * unloaded); local columns (ENV_PutLocalColumn, then unloaded); the
 * instances of base element 40 that are removed or not stored.  Each pass
 * stops at the first failed put.  Through a driver that gathers a commit's
 * puts (driver selection 0x2000) every put carries 0x200 and the commit
 * ends with ENV_EndCommit: it is kept whole, or nothing of it is.  After
 * success the removed instances and the saved copies of the log leave their
 * elements' pools, instances changed through their attributes are marked
 * stored, and the log is dropped.  After a failed put (or a driver that does
 * not keep the commit) the whole log is undone in memory as by
 * AoSession_AbortTransaction and dropped.  Writes
 * "AoSession_CommitTransaction <id> start" (and at trace level 4 or more
 * "... end") to the second log and makes the session id the calling
 * thread's.  True when every put worked; false after AO_TRANSACTION_NOT_ACTIVE
 * without a transaction (nothing undone), after the failed put's report
 * (the kernel's, the driver's) or AO_NO_MEMORY when the put list cannot be
 * made, each followed by AO_EVENT.  Traced "AoSession_CommitTransaction()"
 * and its result line. */
VARNEK_API ivbool AoSession_CommitTransaction(AoSession *session) VARNEK_NOEXCEPT;
/* Whether the local-column instance (of base element 39) is left to the
 * write of its submatrix: its reference to its submatrix instance (base
 * element 38) names an instance that the session's log names (as object,
 * or as other when it has no object, or by id among base-38 instances), and
 * that instance's submatrix holds, under the column's name, the instance's
 * column itself or a column of the instance's id.  Every instance of base
 * element 39 past that first test has its column's values brought up to
 * date from it (LC_UpdateValuesFromInstElem; AO_EVENT when that fails).
 * Traces at level 10 or more the step that decided.  False for any other
 * instance; false after AO_NO_OBJECT for a missing instance, AO_NO_MEMORY.
 * Not traced as an operation. */
VARNEK_API ivbool AoSession_CheckIgnoreLocalColumn(AoSession *session, InstElem *instance) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
