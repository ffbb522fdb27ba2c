/* Convert files: translation tables between the kernel's values and a
 * storage server's, for the storage drivers.
 *
 * A convert file is a text file of sections.  A line "[NAME]" opens the
 * section NAME; a line whose first character is ';' is a comment; leading
 * spaces and tabs are ignored.  The first data line of a section may be
 * "DATATYPE <from type> <to type>" (type names as NameToDataType knows them);
 * without it both sides are DT_STRING and that line is the first entry.
 * Every other line is an entry "<kernel value> <server value>", the two
 * tokens separated by any run of spaces, tabs, '=' and ':'.  Lines without
 * two tokens are ignored.  Several sections may share a name; they are
 * searched in file order.
 *
 * Each file is read once, on first use, and kept (at most 10 files) until
 * ConvertIvrelToServerFree. */
#ifndef IVREL_CONVERT_FILE_H
#define IVREL_CONVERT_FILE_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Translates a value through the sections of the convert file named by url
 * (a configured file name, made native by SysNativePath) whose name equals
 * section ignoring case.  direction 0 translates a kernel value into the
 * server's, any other direction a server value into the kernel's; the value
 * is compared for equality with that side of each entry, and the first entry
 * that matches gives the other side.  value is a value
 * pointer of the side's data type: the text itself for DT_STRING and DT_DATE,
 * otherwise a pointer to the value.  The result is the translated value in
 * the same form, or the given value itself when nothing translates it: also
 * for a missing url or section (no report), a name that cannot be made native
 * (reported by SysNativePath), a file that cannot be opened
 * (AO_UNABLE_OPEN_FILE), a cache that holds ten files already
 * (AO_NO_SPACE_LEFT) and when memory runs out (AO_NO_MEMORY).  Reading a file
 * reports AO_FILE_OPEN.  A translated value belongs to the cache: do not free
 * or change it; it stays valid until ConvertIvrelToServerFree.  NULL for a
 * missing value. */
IVREL_API void *ConvertIvrelToServer(const char *url, const char *section, void *value,
                                     int32_t direction) IVREL_NOEXCEPT;

/* Frees every cached convert file; the next use reads its file again. */
IVREL_API void ConvertIvrelToServerFree(void) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
