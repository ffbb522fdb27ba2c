// The Generic's record, shared by its value and print routines.
#pragma once

#include <cstdint>

#include "ivrel_value_conversion.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"

namespace ivrel {

// The value cell, laid out by the data type.  Byte strings and blobs hold
// their records here; an external reference holds its three packed texts in
// a buffer of its own (they rarely fit any fixed cell).
union GenericCell {
    char *text;                   // DT_STRING, DT_DATE: owned, may be absent
    int16_t shortValue;           // DT_SHORT
    float floatValue;             // DT_FLOAT
    uint8_t byteValue;            // DT_BOOLEAN, DT_BYTE
    int32_t longValue;            // DT_LONG, DT_ID, DT_ENUM
    double doubleValue;           // DT_DOUBLE
    T_LONGLONG longlongValue;     // DT_LONGLONG
    ByteStream bytes;             // DT_BYTESTR: owned bytes
    BlobRecord blob;              // DT_BLOB: owned header and bytes
    IvrelComplex complexValue;    // DT_COMPLEX
    IvrelDComplex dcomplexValue;  // DT_DCOMPLEX
    char *packedTexts;            // DT_EXTERNALREFERENCE: owned, may be absent
    unsigned char raw[sizeof(BlobRecord)];
};

// Finds the factor and offset that convert values from one unit to another
// in an environment; false when there is no conversion.  It is the
// environment's own conversion; tests put theirs in its place.
using UnitConvertFunction = ivbool (*)(struct Environment *environment, T_LONGLONG from, T_LONGLONG to, double *factor,
                                       double *offset);
extern UnitConvertFunction unit_convert;

// Converts count values of the data type, laid out one after another, from
// the unit `unit` to the target unit in place, and makes the target their
// unit.  Only DT_SHORT, DT_FLOAT, DT_LONG and DT_DOUBLE values that have a
// unit other than the target are converted, and only when an environment is
// given and its conversion is known and changes the values; otherwise
// nothing changes.  Shared by the Generic's and the Sequence's values.
void convert_to_unit(DataType type, T_LONGLONG &unit, T_LONGLONG target, struct Environment *environment, void *values,
                     int32_t count) noexcept;

}  // namespace ivrel

struct Generic {
    GenericObjectHeader header;
    DataType dataType;
    ivrel::GenericCell cell;
    char *format;     // owned, may be absent
    char *printText;  // owned text of the last GEN_StrPrint, may be absent
    T_LONGLONG unitId;
};
