/* The common object header and reference counting.
 *
 * Every kernel object (and every object of the API library) is one heap record
 * that begins with the same header: a type code and four operations the object
 * brings with it, followed by its reference count.  Code that does not know an
 * object's kind works through this header only. */
#ifndef IVREL_OBJECT_H
#define IVREL_OBJECT_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Type codes of the kernel's objects. */
#define OBJ_APPLATTR 1000
#define OBJ_APPLELEM 1001
#define OBJ_APPLREF 1002
#define OBJ_ASAMC 1003
#define OBJ_BASEATTR 1004
#define OBJ_BASEELEM 1005
#define OBJ_BASEREF 1006
#define OBJ_BLOB 1007
#define OBJ_COLLECTION 1008
#define OBJ_DRIVER 1009
#define OBJ_ENVIRONMENT 1010
#define OBJ_ENUMDEF 1011
#define OBJ_GENERIC 1012
#define OBJ_INSTATTR 1013
#define OBJ_INSTELEM 1014
#define OBJ_INSTREF 1015
#define OBJ_LOCALCOLUMN 1016
#define OBJ_SEQUENCE 1017
#define OBJ_SERVICE 1018
#define OBJ_SUBMAT 1019
#define OBJ_VALMAT 1020
#define OBJ_VARIABLE 1021
#define OBJ_VIEW 1022
#define OBJ_VIEWITEM 1023
#define OBJ_ACCESSCONTROLLIST 1024
#define OBJ_SELECTION 1025
#define OBJ_USERGROUP 1026

/* Type codes of the API library's objects. */
#define OBJ_API_FIRST 2000
#define OBJ_API_BASESTRUCTURE 2000
#define OBJ_API_BASEELEMENT 2001
#define OBJ_API_BASEATTRIBUTE 2002
#define OBJ_API_BASERELATION 2003
#define OBJ_API_APPLICATIONSTRUCTURE 2004
#define OBJ_API_APPLICATIONELEMENT 2005
#define OBJ_API_APPLICATIONATTRIBUTE 2006
#define OBJ_API_APPLICATIONRELATION 2007
#define OBJ_API_INSTANCEELEMENT 2008
#define OBJ_API_COLUMN 2009
#define OBJ_API_SMATLINK 2010
#define OBJ_API_VALUEMATRIX 2011
#define OBJ_API_MEAVIEW 2012
#define OBJ_API_AOFACTORY 2013
#define OBJ_API_AOSESSION 2014
#define OBJ_API_AOSERVICE 2015
#define OBJ_API_NAMEITERATOR 2016
#define OBJ_API_NAMEVALUEITERATOR 2017
#define OBJ_API_NAMEVALUEUNITIDITERATOR 2018
#define OBJ_API_NAMEVALUEUNITITERATOR 2019
#define OBJ_API_INSTANCEELEMENTITERATOR 2020
#define OBJ_API_ELEMRESULTSETEXTSEQITERATOR 2021
#define OBJ_API_APPLELEMACCESS 2022
#define OBJ_API_ENUMERATIONDEFINITION 2023
#define OBJ_API_APPLRELINSTANCEELEMENTSEQ 2024

/* Type codes of the API library's value structures (same header). */
#define OBJ_TS_UNION 10000
#define OBJ_TS_UNIONSEQ 10001
#define OBJ_TS_VALUE 10002
#define OBJ_TS_VALUESEQ 10003
#define OBJ_NAMEVALUE 10004
#define OBJ_NAMEVALUEUNIT 10005
#define OBJ_NAMEVALUEUNITID 10006
#define OBJ_NAMEVALUESEQUNIT 10007
#define OBJ_NAMEVALUESEQUNITID 10008
#define OBJ_NAMEUNIT 10009

/* The operations an object brings with it. */
typedef void *(*ObjCopyFunc)(void *object);         /* new object of the same kind, count 1; may be empty */
typedef ivbool (*ObjDeleteFunc)(void *object);      /* gives up one reference, destroys at the threshold */
typedef ivbool (*ObjPrintFunc)(void *object);       /* writes a description to the trace */
typedef ivbool (*ObjIncreaseRefFunc)(void *object); /* adds one reference */
typedef char *(*ObjStrPrintFunc)(void *object);     /* Generic only: its value as text, kept by the Generic */

/* The leading fields of every object.  The type code and the four operations
 * are common to all kinds; the reference count sits here for every kind except
 * the Generic (one operation more, see GenericObjectHeader) and the API
 * library's EnumerationDefinition (two fields of its own before the count).
 * Only the kind's own operations touch the count (the kernel's kinds change
 * it atomically); a value far below zero marks an object being destroyed. */
typedef struct ObjectHeader {
    uint32_t ObjType;
    ObjCopyFunc copy;
    ObjDeleteFunc deleteObj;
    ObjPrintFunc print;
    ObjIncreaseRefFunc increaseRef;
    int32_t refCount;
} ObjectHeader;

/* Header of the Generic (1012): its string print precedes the count. */
typedef struct GenericObjectHeader {
    uint32_t ObjType;
    ObjCopyFunc copy;
    ObjDeleteFunc deleteObj;
    ObjPrintFunc print;
    ObjIncreaseRefFunc increaseRef;
    ObjStrPrintFunc strPrint;
    int32_t refCount;
} GenericObjectHeader;

/* Gives back one reference through the object's delete operation and returns
 * its result; a missing object or an empty slot: true, nothing done. */
IVREL_API ivbool releaseRef(void *object) IVREL_NOEXCEPT;

/* Adds one reference through the object's increaseRef operation; a missing
 * object or an empty slot: nothing done. */
IVREL_API void increaseRef(void *object) IVREL_NOEXCEPT;

/* The type code; 0 for a missing object.  No check, no report. */
IVREL_API uint32_t getObjType(const void *object) IVREL_NOEXCEPT;

/* The name of the object's kind (the library's own text, not to be freed);
 * NULL with AO_NO_OBJECT for a missing object, NULL with AO_NOT_IMPLEMENTED
 * for a code without a name. */
IVREL_API const char *getObjTypeName(const void *object) IVREL_NOEXCEPT;

/* For the libraries of the system that bring object kinds of their own (the
 * API library): registers the operations record of a kind in the kernel's
 * operations table, in place of an earlier one, so that the kernel's
 * routines that meet an object of the kind find it.  `operations` points to
 * the kernel's internal record of a kind (kernel/objects/kind_ops.h, not a
 * C interface), which must live as long as the process; the kernel keeps the
 * pointer, takes no copy and no ownership.  True when registered; false for
 * a missing record or a type code outside the kernel's objects (1000 to
 * 1063), the API library's objects (2000 to 2063) and its value structures
 * (10000 to 10063).  No report. */
IVREL_API ivbool IVREL_RegisterKind(const void *operations) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
