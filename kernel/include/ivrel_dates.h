/* Dates and times.  ODS dates are digit texts "YYYYMMDDhhmmss" or their
 * prefixes of 4, 6, 8, 10 or 12 digits.  All times are local times.
 *
 * getDate, getDay, getTime and getFormatDate return a buffer of the calling
 * thread that the next call of the same routine overwrites: the caller
 * neither frees nor keeps it. */
#ifndef IVREL_DATES_H
#define IVREL_DATES_H

#include <time.h>

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Now as "YYYYMMDDhhmmss", a new text (caller frees), or NULL. */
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
 * "YYYYMMDD". */
IVREL_API const char *getFormatDate(const char *format) IVREL_NOEXCEPT;

/* Milliseconds since local midnight. */
IVREL_API int32_t getMillisecOfDay(void) IVREL_NOEXCEPT;

/* The local time of *timer with European daylight-saving dates (last Sunday
 * of March; last Sunday of September up to 1995) applied where the C library
 * did not apply them.  A buffer of the calling thread, or NULL. */
IVREL_API struct tm *tz_localtime(const time_t *timer) IVREL_NOEXCEPT;

/* The ODS date padded to 14 digits, a new text (caller frees). */
IVREL_API char *ExtendODSDate(const char *date) IVREL_NOEXCEPT;

/* Seconds since 1970 of an ODS date taken as local standard time, or -1. */
IVREL_API int32_t ConvertDateString2UnixTime(const char *date) IVREL_NOEXCEPT;

/* "YY/MM/DD hh:mm:ss" (any separators; the time optional) as an ODS date, a
 * new text (caller frees), or NULL. */
IVREL_API char *ConvertGermanDate2AsamDate(const char *date) IVREL_NOEXCEPT;

/* The Oracle date format of an ODS date, a new text (caller frees), or NULL.
 * A date longer than 14 characters is cut to 14 in place.  The first
 * argument is not read. */
IVREL_API char *StripOracleDateFormat(const char *unused, char *date) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
