/* BaseStructure: the client's view of the ASAM ODS base model that the
 * kernel's root object (AsamC) loaded.  A session makes one on first demand
 * (AoSession_GetBaseStructure); it holds the root object with a reference.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "BaseStructure", another object AO_WRONG_OBJECT with "expected:
 * BaseStructure, input: <type code>"; the routine then gives its failure
 * value (false or NULL).  Counts are atomic. */
#ifndef VARNEK_BASE_STRUCTURE_H
#define VARNEK_BASE_STRUCTURE_H

#include "ivrel_asamc.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new structure over the root object (a reference taken on it), with the
 * report-environment flag clear; one reference for the caller.  NULL with
 * AO_EVENT for a missing root object, with AO_WRONG_OBJECT ("expected: AC,
 * input: %d") for another object, and with AO_NO_MEMORY when memory runs
 * out. */
VARNEK_API BaseStructure *BaseStructure_Create(AsamC *root) VARNEK_NOEXCEPT;
/* Sets (flag nonzero) or clears the report-environment flag: while it is set
 * the element lists include the environment's base element (id 1).  False in
 * every case, also when the flag was set. */
VARNEK_API ivbool BaseStructure_ReportEnv(BaseStructure *structure, ivbool flag) VARNEK_NOEXCEPT;
/* Gives back one reference.  The structure keeps the base element objects
 * it handed out, each holding a reference back to it: when its count falls
 * to the number of them, it is torn down (each kept object is unbound and
 * given back; objects a client still holds live on without structure), then
 * the root object is given back and the structure freed.  True for a
 * structure (also while it is being torn down). */
VARNEK_API ivbool BaseStructure_Delete(BaseStructure *structure) VARNEK_NOEXCEPT;
/* Adds one reference; true for a structure. */
VARNEK_API ivbool BaseStructure_IncreaseRef(BaseStructure *structure) VARNEK_NOEXCEPT;
/* Traces "Base Structure (<address>)\n"; true for a structure.  A missing or
 * wrong object is traced ("No object expect BaseStructure.\n", "Wrong object
 * type <text>.\n") and reported only above debug level 20; false. */
VARNEK_API ivbool BaseStructure_Print(BaseStructure *structure) VARNEK_NOEXCEPT;
/* A new structure (one reference for the caller) over the same root object
 * (a reference of its own) with the same report-environment flag and no
 * kept base element objects.  NULL with
 * AO_NO_MEMORY when memory runs out. */
VARNEK_API BaseStructure *BaseStructure_Copy(BaseStructure *structure) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
