/* Join definitions of an extended query: which reference joins the
 * instances of two application elements.  The query code fills and frees
 * these records; the environment's reference-chain search reads them. */
#ifndef IVREL_JOIN_DEF_H
#define IVREL_JOIN_DEF_H

#include "ivrel_base.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

/* One join: from the element of fromAID to the element of toAID, along the
 * reference named refName (none: any reference between the two).  The ids
 * and the name are owned by the record and may be absent; of an id only its
 * low word is compared with element ids.  joiningType is the query's join
 * type (0 default join, 1 outer join), carried, not read by the kernel. */
typedef struct JoinDef {
    T_LONGLONG *fromAID;
    T_LONGLONG *toAID;
    char *refName;
    int32_t joiningType;
} JoinDef;

/* length entries, stored one after the other at entries. */
typedef struct JoinDefSequence {
    int32_t length;
    JoinDef *entries;
} JoinDefSequence;

IVREL_EXTERN_C_END

#endif
