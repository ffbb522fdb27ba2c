/* Dates and times.  ODS dates are digit texts "YYYYMMDDhhmmss" or their
 * prefixes of 4, 6, 8, 10 or 12 digits.  All times are local times.
 *
 * getDate, getDay, getTime and getFormatDate return a buffer of the calling
 * thread that the next call of the same routine overwrites: the caller
 * neither frees nor keeps it.  When the local time cannot be had, that buffer
 * holds the empty text.  Nothing of these four is reported. */
#ifndef IVREL_DATES_H
#define IVREL_DATES_H

#include <time.h>

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Now as "YYYYMMDDhhmmss", a new text (caller frees); NULL without a report
 * when the local time cannot be had or memory runs out. */
IVREL_API char *GetCurrentDate(void) IVREL_NOEXCEPT;

/* Today as "DD-MM-YY". */
IVREL_API const char *getDate(void) IVREL_NOEXCEPT;

/* The day of the month as "DD". */
IVREL_API const char *getDay(void) IVREL_NOEXCEPT;

/* The time of day as "hh:mm:ss" (the time zone is re-read first). */
IVREL_API const char *getTime(void) IVREL_NOEXCEPT;

/* Now in the given format: runs of D (day), H (hour), I (minute), M (month),
 * S (second), W (week of the year), Y (year; "YY" two digits, else four), in
 * either case; any other character stands for itself.  NULL gives
 * "YYYYMMDD".  The text stays below 128 characters: a piece that would reach
 * them is left out. */
IVREL_API const char *getFormatDate(const char *format) IVREL_NOEXCEPT;

/* Milliseconds since local midnight; 0 when the local time cannot be had. */
IVREL_API int32_t getMillisecOfDay(void) IVREL_NOEXCEPT;

/* The local time of *timer with European daylight-saving dates (last Sunday
 * of March; last Sunday of September up to 1995) applied where the C library
 * did not apply them.  A buffer of the calling thread, overwritten by its next
 * call; NULL without a report for a missing timer or a time the C library
 * cannot convert. */
IVREL_API struct tm *tz_localtime(const time_t *timer) IVREL_NOEXCEPT;

/* The ODS date (its first 14 characters) padded to 14 digits with month and
 * day 01 and zero times, a new text (caller frees).  A date of odd length or
 * shorter than 4 is reported as AO_WRONG_DATE and given back unpadded.  NULL
 * with AO_WRONG_ARGUMENTS for a missing date, with AO_NO_MEMORY. */
IVREL_API char *ExtendODSDate(const char *date) IVREL_NOEXCEPT;

/* Seconds since 1970 of an ODS date taken as local standard time (absent
 * fields: month and day 1, times 0).  -1 for a missing date
 * (AO_WRONG_ARGUMENTS), a date shorter than 4 or with a field out of range,
 * the year outside 1970 to 2038 (AO_WRONG_DATE), a year 0 (no report) or a
 * time beyond 32 bits. */
IVREL_API int32_t ConvertDateString2UnixTime(const char *date) IVREL_NOEXCEPT;

/* "YY/MM/DD hh:mm:ss" (any separators; the time optional; a year below 70
 * is 20YY) as an ODS date, a new text (caller frees).  NULL with
 * AO_WRONG_ARGUMENTS for a missing text, AO_WRONG_DATE for one shorter than
 * 8 characters, AO_NO_MEMORY. */
IVREL_API char *ConvertGermanDate2AsamDate(const char *date) IVREL_NOEXCEPT;

/* The Oracle date format of an ODS date of 4, 6, 8, 10, 12 or 14 characters
 * ("YYYY" to "YYYYMMDDHH24MISS"), a new text (caller frees).  A date longer
 * than 14 characters is cut to 14 in place.  NULL with AO_WRONG_ARGUMENTS for
 * a missing date, AO_WRONG_DATE for another length, AO_NO_MEMORY.  The first
 * argument is not read. */
IVREL_API char *StripOracleDateFormat(const char *unused, char *date) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
