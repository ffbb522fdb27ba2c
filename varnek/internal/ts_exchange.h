// Values between the API's containers and the kernel's value structs
// {data type, count, values}: the library's own workers, which its session
// and instance-access interfaces call (not exported).
//
// The values of a struct lie as the kernel's value structs hold them: for
// DT_STRING and DT_DATE the text; for the other single types a pointer to the
// value (int16_t, float, uint8_t for DT_BOOLEAN and DT_BYTE, int32_t for
// DT_LONG, DT_ID and DT_ENUM, double, T_LONGLONG, T_COMPLEX, T_DCOMPLEX, the
// ByteStream record of DT_BYTESTR, the blob record of DT_BLOB); for
// DT_EXTERNALREFERENCE and every DS_ type the packed or flat block of count
// values as a TS_Union holds it (external references: three texts each).
#pragma once

#include "ivrel_generic.h"
#include "varnek_ts_union.h"

extern "C" {

// A new union (one reference for the caller) that borrows the struct's
// values (owns-data byte 0): numbers and the ByteStream and blob records are
// copied into the value area, texts, bytes and blocks stay the kernel's and
// must outlive the union.  No struct: an empty union; no values: length 0.
// NULL with AO_EVENT when the union cannot be made.
TS_Union *TS_Union_CreateFromValueStruct(const ValueStruct *valueStruct) noexcept;

// The union takes the data type, the count as its length and a copy of the
// value it owns (texts, bytes, blob parts, blocks).  The copy is made before
// the union's old value is released, so the value may lie in the union
// itself.  No value gives an empty value of the type: an empty text (the
// warning AO_IS_SAME_POINTER when the union holds no text), zero for a
// number, length 0 for byte strings, external references and sequences.
// True; false, the union unchanged, for a missing or wrong union
// (AO_NO_STRUCTURE, AO_WRONG_STRUCTURE), when memory runs out (AO_NO_MEMORY)
// and for a value of a type the kernel holds none of (DS_ID, codes outside
// the data types: AO_UNKNOWN_DATATYPE "Datatype <type>"; DT_UNKNOWN, which
// holds no value: AO_NOT_IMPLEMENTED "Datatype DT_UNKNOWN").  Those types
// without a value give an empty union of the type and true (the warning
// AO_NOT_IMPLEMENTED for a code outside the data types).
ivbool TS_Union_SetValue(TS_Union *u, int32_t dataType, int32_t count, const void *value) noexcept;

// A new struct {data type, length, TS_Union_GetValue} that points into the
// union (the caller frees the struct only; the values stay the union's).
// NULL with AO_NO_STRUCTURE, AO_WRONG_STRUCTURE or AO_NO_MEMORY.
ValueStruct *TS_Union_GetValueStruct(TS_Union *u) noexcept;

// The value pointer of the union's struct: the address of its value area for
// the types held there (DT_SHORT to DT_ID, DT_BYTESTR, DT_BLOB, DT_COMPLEX,
// DT_DCOMPLEX, DT_ENUM), else the text or block it holds.  NULL with
// AO_NO_STRUCTURE or AO_WRONG_STRUCTURE.
void *TS_Union_GetValue(TS_Union *u) noexcept;

}  // extern "C"
