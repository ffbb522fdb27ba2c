/* The interface objects of the API library, as C callers see them: opaque
 * records, each beginning with the kernel's common object header
 * (ivrel_object.h), so that releaseRef, increaseRef and the kernel's generic
 * print and copy work on them.  Their type codes are the OBJ_API_* codes of
 * ivrel_object.h. */
#ifndef VARNEK_TYPES_H
#define VARNEK_TYPES_H

#include "varnek_base.h"

typedef struct BaseStructure BaseStructure;                     /* 2000 */
typedef struct BaseElement BaseElement;                         /* 2001 */
typedef struct BaseAttribute BaseAttribute;                     /* 2002 */
typedef struct BaseRelation BaseRelation;                       /* 2003 */
typedef struct ApplicationStructure ApplicationStructure;       /* 2004 */
typedef struct ApplicationElement ApplicationElement;           /* 2005 */
typedef struct ApplicationAttribute ApplicationAttribute;       /* 2006 */
typedef struct ApplicationRelation ApplicationRelation;         /* 2007 */
typedef struct InstanceElement InstanceElement;                 /* 2008 */
typedef struct Column Column;                                   /* 2009 */
typedef struct SMatLink SMatLink;                               /* 2010 */
typedef struct ValueMatrix ValueMatrix;                         /* 2011 */
typedef struct AoFactory AoFactory;                             /* 2013 */
typedef struct AoSession AoSession;                             /* 2014 */
typedef struct AoService AoService;                             /* 2015 */
typedef struct InstanceElementIterator InstanceElementIterator; /* 2020 */
typedef struct ApplElemAccess ApplElemAccess;                   /* 2022 */
typedef struct EnumerationDefinition EnumerationDefinition;     /* 2023 */

#endif
