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

VARNEK_API ivbool AoSession_StartTransaction(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_StartTransaction_I(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_CheckTransaction(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_LogTransaction(AoSession *session, void *object, void *other, int32_t op) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_AbortTransaction(AoSession *session) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
