/* SQL text routines for storage drivers that keep their data in a relational
 * database: table-name lists, aggregate names and templates, timestamps
 * between ODS date texts, SQL timestamp texts and a timestamp record, and
 * quoting of texts for SQL string literals.
 *
 * Drivers bind values as statement parameters.  These routines build only
 * the fixed parts of a statement: SQL_AppendDBTName accepts plain table names
 * (letters, digits and underscores) and refuses any other; CvtSQLValueString
 * serves the rare literal that cannot be bound and is safe only inside
 * single quotes.
 *
 * Every text or record returned is new malloc'ed memory that the caller frees
 * with free(), except where a routine says otherwise.  When memory runs out a
 * routine reports AO_NO_MEMORY and returns NULL. */
#ifndef IVREL_SQL_H
#define IVREL_SQL_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

struct UserGroup;

/* A date and time as drivers exchange it with their database interface
 * (16 bytes).  fraction holds milliseconds, written and read as up to three
 * digits. */
typedef struct SqlTimestamp {
    int16_t year;
    uint16_t month;    /* 1 to 12 */
    uint16_t day;      /* 1 to 31 */
    uint16_t hour;     /* 0 to 23 */
    uint16_t minute;   /* 0 to 59 */
    uint16_t second;   /* 0 to 59 */
    uint32_t fraction; /* milliseconds */
} SqlTimestamp;

/* Aggregate codes of SQL_GetAggregate. */
#define SQL_AGGR_NONE 0
#define SQL_AGGR_COUNT 1
#define SQL_AGGR_DISTINCT_COUNT 2
#define SQL_AGGR_MIN 3
#define SQL_AGGR_MAX 4
#define SQL_AGGR_AVG 5
#define SQL_AGGR_STDDEV 6

/* Adds a table name to a comma-separated list (a heap text grown with
 * strappend, *capacity being its allocated size as strappend counts it) and
 * returns the list, possibly moved.  A name that already stands in the list
 * as a whole item is not added again; items are separated by ", ".  A missing
 * list or name gives the list unchanged.  A name that is not a plain name
 * (letters, digits, underscores), or a missing capacity, is refused with
 * AO_WRONG_ARGUMENTS and the list returned unchanged.  When memory runs out
 * the list is freed and NULL returned (AO_NO_MEMORY). */
IVREL_API char *SQL_AppendDBTName(char *list, const char *name, int32_t *capacity) IVREL_NOEXCEPT;

/* The code (SQL_AGGR_*) of an aggregate name, ignoring case: "COUNT",
 * "DISTINCT COUNT", "MIN", "MAX", "AVG", "STDDEV"; 0 for any other name or
 * none. */
IVREL_API int32_t SQL_GetAggregate(const char *name) IVREL_NOEXCEPT;

/* The SQL template of an aggregate code, with one "%s" for the column:
 * "COUNT(%s)" and so on; "%s" for 0 and any unknown code.  A constant text,
 * not to be freed. */
IVREL_API const char *SQL_GetAggregateString(int32_t code) IVREL_NOEXCEPT;

/* The user's group ids as the value list of an SQL IN condition: the ids
 * (their low 32 bits, in the group's order) separated by ", ", at most 990
 * to a list, each further list begun with ") OR SVCACLI.USERGROUPID IN (";
 * the caller wraps the whole text in its own "SVCACLI.USERGROUPID IN (" and
 * ")".  Example: ids 7 and 9 give "7, 9".  The text is cached in the user
 * group and owned by it: valid until an id is added or the group ends; do
 * not free it.  The cache is this text's own: the plain id text of
 * UG_GetIdString (and what UG_SetIdString stores) neither answers for it
 * nor is changed by it.  NULL
 * after AO_NO_MEMORY ("sql_getusergroupidstring"), and for a missing or
 * wrong group (AO_NO_OBJECT "UserGroup", AO_WRONG_OBJECT "expected: UG,
 * input: %d"). */
IVREL_API char *SQL_GetUsergroupIdString(struct UserGroup *group) IVREL_NOEXCEPT;

/* A new record from an ODS date text "YYYYMMDDhhmmss" followed by the
 * milliseconds.  Each field present is read as a number; an absent month or
 * day is 1, any other absent field 0.  NULL (AO_WRONG_ARGUMENTS) for a
 * missing text. */
IVREL_API SqlTimestamp *SQL_ODS2Timestamp(const char *text) IVREL_NOEXCEPT;

/* A new record from an SQL timestamp text "YYYY-MM-DD hh:mm:ss.fff" (the
 * separators are not looked at).  An absent or zero year is 1970, an absent
 * or zero month or day is 1, any other absent field 0.  NULL
 * (AO_WRONG_ARGUMENTS) for a missing text. */
IVREL_API SqlTimestamp *SQL_SQL2Timestamp(const char *text) IVREL_NOEXCEPT;

/* A new text "YYYYMMDDhhmmssfff" of the record; NULL (AO_WRONG_ARGUMENTS)
 * for a missing record. */
IVREL_API char *SQL_Timestamp2ODS(const SqlTimestamp *timestamp) IVREL_NOEXCEPT;

/* A new text "YYYY-MM-DD hh:mm:ss.fff" of the record; NULL
 * (AO_WRONG_ARGUMENTS) for a missing record. */
IVREL_API char *SQL_Timestamp2SQL(const SqlTimestamp *timestamp) IVREL_NOEXCEPT;

/* A new ODS date text "YYYYMMDDhhmmssfff" of a text "D.M.Y h:m:s.f" (every
 * part after the year optional; a missing part is 0; a year below 70 is taken
 * as 20YY, one from 70 to 99 as 19YY).  A text without '.' gives a copy of
 * itself.  NULL (AO_WRONG_ARGUMENTS) for a missing text. */
IVREL_API char *SQL_TimeStr2ODS(const char *text) IVREL_NOEXCEPT;

/* A new text for use between single quotes in SQL: every apostrophe doubled.
 * A missing text gives a new empty text. */
IVREL_API char *CvtSQLValueString(const char *text) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
