/* URLs and file names.
 *
 * Every file the kernel opens by a configured name is named by a URL-like
 * text.  In a URL that begins with three slashes, the first segment names an
 * environment variable whose value replaces it: "///IVREL_ROOT/log/x.log" is
 * the file "x.log" in the folder "log" under the root directory.
 *
 * Every result and every output text is a new text that the caller frees.  A
 * missing input text counts as empty.  When memory runs out a routine reports
 * AO_NO_MEMORY and returns NULL or 0, its text outputs NULL. */
#ifndef IVREL_URL_H
#define IVREL_URL_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* The file name of a URL, written with backslashes (a text that is no URL
 * comes back as it is, without trailing slashes).  The outputs (each may be
 * NULL) receive the scheme, the host and the port, or NULL. */
IVREL_API char *SysUrlToFile(const char *url, char **scheme, char **host, char **port) IVREL_NOEXCEPT;

/* Splits a file name "host::drive:\dir\name.ext" (no host: this computer's
 * name; no drive: that of HOMEDRIVE).  Returns 1, or 0 when memory runs out
 * (every text output is then NULL, the flag unwritten). */
IVREL_API ivbool SysFileSep(const char *file, char **dir, char **host, char **drive, char **name, char **ext,
                            ivbool *absolute) IVREL_NOEXCEPT;

/* A "file://" URL made from the parts of SysFileSep; NULL when memory runs
 * out. */
IVREL_API char *SysFileToUrl(const char *file) IVREL_NOEXCEPT;

/* A file name joined from its parts (each may be NULL). */
IVREL_API char *SysFileCat(const char *dir, const char *host, const char *drive, const char *path, const char *name,
                           const char *ext) IVREL_NOEXCEPT;

/* Splits a URL "scheme://host/drive:/dir/name.ext" (no host: this computer's
 * name).  Returns 1, or 0 when memory runs out (every text output is then
 * NULL). */
IVREL_API ivbool SysUrlSep(const char *url, char **dir, char **host, char **drive, char **name, char **ext,
                           ivbool *absolute) IVREL_NOEXCEPT;

/* A URL path joined from its parts, or a "file://" URL when urlFlag is set. */
IVREL_API char *SysUrlCat(const char *dir, const char *host, const char *drive, const char *path, const char *name,
                          const char *ext, ivbool urlFlag) IVREL_NOEXCEPT;

/* The native path of a configured file name: a text that begins with a
 * single '/' is returned as it is; a "file:" URL with an absolute path on
 * this computer (no host, "localhost" or this computer's name, no drive:
 * "file:///data/x.sqlite") gives that absolute path; a "file:" URL without
 * "//" holds a path alone ("file:model/base.htm"), read as if given without
 * the scheme; any other is turned into a file name by SysUrlToFile, its
 * backslashes become '/', and a leading drive ("C:") is dropped.  A network name ("\\host\share\...") is refused.
 * Returns a new text, or NULL after reporting AO_UNABLE_OPEN_FILE with the reason. */
IVREL_API char *SysNativePath(const char *name) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
