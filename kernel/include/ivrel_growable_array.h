/* Growable array: the kernel's general container of element pointers, with a
 * cursor, an optional sort order kept by a compare callback, and callbacks for
 * deleting, copying and printing elements.
 *
 * Every routine accepts a missing array and then does nothing and answers 0 or
 * NULL.  The array has no lock: its owner excludes concurrent use.  Elements
 * are the owner's pointers: the array frees only the elements it made itself
 * or that its item delete leaves to it.  Exhausted memory is reported as
 * AO_NO_MEMORY, and a callback that ArrLoop, ArrFind, ArrFindRecursive,
 * ArrSort or ArrPrint needs and lacks (and ArrPrint's missing array) as
 * AO_WRONG_ARGUMENTS, each with the routine's name; nothing is written to
 * standard error. */
#ifndef IVREL_GROWABLE_ARRAY_H
#define IVREL_GROWABLE_ARRAY_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* compare(a, b) on two stored element pointers: negative when a sorts before
 * b, 0 when equal, positive after. */
typedef int32_t (*ArrCompareFunc)(void *a, void *b);
/* copy(destination, source): fills a new element from a stored one (ArrRestore). */
typedef void (*ArrCopyFunc)(void *destination, void *source);
/* itemDelete(element): nonzero when it disposed of the element, 0 when the
 * array must free the element's memory itself. */
typedef ivbool (*ArrItemDeleteFunc)(void *element);
/* print(element): used by ArrPrint; the result is not used. */
typedef ivbool (*ArrPrintFunc)(void *element);
/* ArrLoop callback: 0 stops the loop after this element. */
typedef ivbool (*ArrLoopFunc)(void *element, void *argument);
/* ArrFind key compare: negative when the element sorts before the key. */
typedef int32_t (*ArrKeyCompareFunc)(void *element, void *key, void *extra);
/* ArrFindRecursive callback: stores its result through *result and returns 0
 * to stop, negative or positive to steer the search. */
typedef int32_t (*ArrRecursiveCompareFunc)(void *element, void *key, void **result);
/* ArrSearch and BinSearch compare: negative when the key sorts before the item. */
typedef int32_t (*ArrSearchCompareFunc)(void *key, void *item);
/* ArrGetPatternList match: 0 selects the element. */
typedef int32_t (*ArrMatchFunc)(void *element, void *argument);
/* ArrGetPatternList map: the pointer stored in the result for a selected element. */
typedef void *(*ArrMapFunc)(void *element);

typedef struct Arr {
    void **items;         /* slots, allocated on first insertion */
    int32_t count;        /* number of elements */
    int32_t cursor;       /* index of the current element */
    uint32_t elementSize; /* bytes of an element the array allocates or copies */
    uint32_t blockSize;   /* least slots added when the slots are full (they
                             grow by as many as they hold, at least this) */
    uint32_t capacity;    /* slots allocated (front ones included) */
    int8_t userByte;      /* free value for the owner (option 18) */
    uint32_t flags;       /* ARR_FLAG_* */
    ArrCompareFunc compare;
    ArrCopyFunc copy;
    ArrItemDeleteFunc itemDelete;
    ArrPrintFunc print;
    uint32_t front; /* slots of the allocation before items: taking
                       out an element near the front moves the
                       start instead of every later slot */
} Arr;

#define ARR_FLAG_WRAP 0x1u       /* cursor moves wrap around */
#define ARR_FLAG_SORTED 0x2u     /* slots are in compare order */
#define ARR_FLAG_DESTROYING 0x8u /* ArrDestroy is running */

#define ARR_DEFAULT_BLOCKSIZE 32

/* Modes of ArrAppend, ArrInsert and ArrRestore. */
#define ARR_MODE_COPY 6   /* copy the value into a new element */
#define ARR_MODE_BYREF 14 /* store or return the pointer itself */

/* Options of ArrSet and ArrGet. */
#define ARR_OPT_BLOCKSIZE 3    /* set */
#define ARR_OPT_POSITION 4     /* get: ARR_POS_* */
#define ARR_OPT_COMPARE 5      /* set */
#define ARR_OPT_COPY 6         /* set */
#define ARR_OPT_CURRENT 7      /* set: move the cursor to value; get: element at the cursor */
#define ARR_OPT_CURSOR 8       /* get */
#define ARR_OPT_ITEMDELETE 9   /* set */
#define ARR_OPT_COUNT 12       /* get */
#define ARR_OPT_PRINT 16       /* set */
#define ARR_OPT_SORTED 17      /* set and get */
#define ARR_OPT_USERBYTE 18    /* set and get */
#define ARR_OPT_CURSORMODE 19  /* set and get: ARR_BOUNDED or ARR_WRAP */
#define ARR_OPT_CURRENTSLOT 21 /* get: address of the cursor's slot */

/* Answers of option ARR_OPT_POSITION. */
#define ARR_POS_FIRST 1
#define ARR_POS_LAST 2
#define ARR_POS_MIDDLE 13

/* Values of option ARR_OPT_CURSORMODE. */
#define ARR_BOUNDED 15
#define ARR_WRAP 20

/* An empty array marked sorted, block size 32, no callbacks; the caller ends
 * it with ArrDestroy.  NULL with AO_NO_MEMORY. */
IVREL_API Arr *ArrCreate(uint32_t elementSize) IVREL_NOEXCEPT;
/* Disposes of every element (item delete; freed when it answers 0 or is
 * missing), then of the slots and the record. */
IVREL_API void ArrDestroy(Arr *array) IVREL_NOEXCEPT;
/* Sets an option (an unknown one is ignored); answers the array, for
 * ARR_OPT_CURRENT the element moved to.  A new compare marks an array with
 * elements unsorted. */
IVREL_API void *ArrSet(Arr *array, int32_t option, intptr_t value) IVREL_NOEXCEPT;
/* Reads an option; 0 for an unknown one.  ARR_OPT_SORTED answers -1 when
 * sorted; ARR_OPT_CURRENT and ARR_OPT_CURRENTSLOT 0 when the cursor is on no
 * element. */
IVREL_API intptr_t ArrGet(Arr *array, int32_t option) IVREL_NOEXCEPT;
/* Appends value: a missing value or mode 6 adds a new zeroed element of the
 * element size (filled from value), any other mode the pointer itself.  The
 * cursor moves to the new element, which is the result; NULL with
 * AO_NO_MEMORY when the element or the slots cannot be had (nothing
 * changes). */
IVREL_API void *ArrAppend(Arr *array, void *value, int32_t mode) IVREL_NOEXCEPT;
/* Inserts at the cursor, which stays on the new element; a copy of value
 * unless value is given with mode 14.  The new element, or NULL when memory
 * runs out (nothing changes). */
IVREL_API void *ArrInsert(Arr *array, void *value, int32_t mode) IVREL_NOEXCEPT;
/* Disposes of the element at the cursor (item delete; freed when that
 * answers 0 or is missing) and closes the gap; nothing when the cursor is on
 * no element or the array is being destroyed. */
IVREL_API void ArrDelete(Arr *array) IVREL_NOEXCEPT;
/* Takes the element at the cursor out without disposing of it (the caller
 * keeps it). */
IVREL_API void ArrRemove(Arr *array) IVREL_NOEXCEPT;
/* Cursor moves: the element moved to, or NULL without moving for an empty
 * array or a place outside it (in wrap mode an absolute index is held to the
 * ends and a relative step wraps around). */
IVREL_API void *ArrMoveAbsolute(Arr *array, int32_t index) IVREL_NOEXCEPT;
IVREL_API void *ArrMoveRelative(Arr *array, int32_t step) IVREL_NOEXCEPT;
IVREL_API void *ArrMoveToTop(Arr *array) IVREL_NOEXCEPT;
IVREL_API void *ArrMoveToBottom(Arr *array) IVREL_NOEXCEPT;
/* Calls callback(element, argument) from first to last (0, 0: all) until it
 * answers 0, which leaves the cursor behind that element; the result is the
 * address of the slot after the last element visited.  A first index outside
 * becomes 0, a last one not above the first or beyond the end the last.  NULL
 * for an empty array or a missing callback. */
IVREL_API void **ArrLoop(Arr *array, ArrLoopFunc callback, void *argument, int32_t first, int32_t last) IVREL_NOEXCEPT;
/* The first element (binary search in a sorted array of more than 8) for
 * which keyCompare(element, key, extra), or without one compare(element, key),
 * answers 0; the cursor moves to it.  Sorts an unsorted array of more than 32
 * elements that has a compare first.  NULL when none matches or there is no
 * comparison at all. */
IVREL_API void *ArrFind(Arr *array, void *key, ArrKeyCompareFunc keyCompare, void *extra) IVREL_NOEXCEPT;
/* The last value the callback stored through its result pointer (NULL at
 * first): an unsorted array is walked until the callback answers 0; a sorted
 * one is searched binary, steered by its answers, until it answers 0 or one
 * element is left, which is tried last.  NULL without a callback.  The cursor
 * does not move. */
IVREL_API void *ArrFindRecursive(Arr *array, void *key, ArrRecursiveCompareFunc compare) IVREL_NOEXCEPT;
/* The element for which compare(key, element) answers 0 (binary search when
 * sorted); the cursor moves to it.  Sorts an unsorted array of more than 8
 * elements that has a compare, keeping the cursor's index.  NULL when none
 * matches or there is no compare. */
IVREL_API void *ArrSearch(Arr *array, void *key, ArrSearchCompareFunc compare) IVREL_NOEXCEPT;
/* A new malloc'ed array (caller frees) of the (mapped) elements that match
 * answers 0 for, in order, their number in *countOut; NULL and 0 when none,
 * without a match routine, or when memory runs out. */
IVREL_API void **ArrGetPatternList(Arr *array, ArrMatchFunc match, void *argument, ArrMapFunc map,
                                   int32_t *countOut) IVREL_NOEXCEPT;
/* Sorts an unsorted array with the compare callback and marks it sorted; the
 * cursor follows its element.  Nothing without a compare. */
IVREL_API void ArrSort(Arr *array) IVREL_NOEXCEPT;
/* Calls the print callback for every element; nothing without one. */
IVREL_API void ArrPrint(Arr *array) IVREL_NOEXCEPT;
/* The element at the cursor with mode 14, else a new malloc'ed copy of it
 * (caller frees; filled by the copy callback, or the element size copied).
 * NULL when the cursor is on no element or memory runs out. */
IVREL_API void *ArrRestore(Arr *array, int32_t mode) IVREL_NOEXCEPT;
/* Index of key in a sorted pointer array, -1 when absent or without items or
 * compare. */
IVREL_API int32_t BinSearch(void *key, void **items, int32_t count, ArrSearchCompareFunc compare) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
