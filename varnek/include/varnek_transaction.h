/* The transaction of a session: start, the check every changing operation
 * makes first, the log of the changes, and the abort that undoes them. */
#ifndef VARNEK_TRANSACTION_H
#define VARNEK_TRANSACTION_H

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
 * op code.  Both objects are held with one reference each. */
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
 * the interface objects of elements, relations and instances are refused
 * (AO_NOT_IMPLEMENTED) until the abort can reach their kernel objects.
 * True; false with AO_TRANSACTION_NOT_ACTIVE without a transaction,
 * AO_BAD_PARAMETER for an unknown op or a missing object or copy,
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

IVREL_EXTERN_C_END

#endif
