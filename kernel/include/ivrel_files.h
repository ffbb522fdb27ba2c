/* Files, directory listings, shared file mappings, heap blocks, run-time
 * loading of libraries, byte order and floating-point tests.  Apart from the
 * few the kernel uses itself, these routines serve the storage drivers, so
 * that a driver works with the kernel's own heap and file handling.  Paths
 * are taken as given (native file names). */
#ifndef IVREL_FILES_H
#define IVREL_FILES_H

#include <stdio.h>

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* fopen: the stream (the caller closes it with FileClose) or NULL; a failure
 * is reported as AO_WIN32_ERROR with the system's text (errno stays the
 * open's), a missing path or mode as AO_WRONG_ARGUMENTS. */
IVREL_API FILE *FileOpen(const char *path, const char *mode) IVREL_NOEXCEPT;
/* fclose: 0, or EOF after AO_WIN32_ERROR; 0 for a missing stream. */
IVREL_API int32_t FileClose(FILE *stream) IVREL_NOEXCEPT;
/* True when the whole source file was copied to the target (created or
 * emptied first).  False after AO_WRONG_ARGUMENTS for a missing name,
 * AO_UNABLE_OPEN_FILE for a file that cannot be opened (a target that is the
 * source file itself included), AO_ERROR_MSG with the error number when a
 * read or write fails. */
IVREL_API ivbool FileCopy(const char *source, const char *target) IVREL_NOEXCEPT;

/* One entry of a directory listing; d_ino is always 0xFFFF. */
typedef struct DirEntry {
    uint16_t d_ino;
    char d_name[258];
} DirEntry;

typedef struct DirHandle DirHandle;

/* A listing of the directory (the caller ends it with DirClose), or NULL with
 * errno EINVAL (no path), ENOENT (no such path), ENOTDIR (not a directory) or
 * ENOMEM (after AO_NO_MEMORY). */
IVREL_API DirHandle *DirOpen(const char *path) IVREL_NOEXCEPT;
/* The handle's entry (overwritten by every read) holding the next name,
 * "." and ".." included; NULL at the end, and with errno EINVAL for a missing
 * or closed handle. */
IVREL_API DirEntry *DirRead(DirHandle *handle) IVREL_NOEXCEPT;
/* Ends the listing and frees the handle; a missing, closed or unknown handle
 * only sets errno EINVAL. */
IVREL_API void DirClose(DirHandle *handle) IVREL_NOEXCEPT;

typedef struct MemMapHandle MemMapHandle;

/* Maps the whole file for reading and writing, shared with every other
 * mapping of it; a missing file is created (mode 0600) with 1024 zero bytes.
 * 0 on success with *handle set (the caller releases it with MemUnmap); -1
 * when the file cannot be examined (no report), -3 when it cannot be opened,
 * filled or mapped (AO_WIN32_ERROR), for a missing path or handle place
 * (AO_WRONG_ARGUMENTS) or when memory runs out (AO_NO_MEMORY); *handle is
 * then NULL. */
IVREL_API int32_t memmap(const char *path, MemMapHandle **handle) IVREL_NOEXCEPT;
/* Address and byte length of the mapped view; NULL and 0 for a missing
 * handle. */
IVREL_API void *memGetAddr(const MemMapHandle *handle) IVREL_NOEXCEPT;
IVREL_API size_t memGetLength(const MemMapHandle *handle) IVREL_NOEXCEPT;
/* Releases the view and the handle, and sets *place to NULL; nothing for a
 * missing place or handle. */
IVREL_API void MemUnmap(MemMapHandle **place) IVREL_NOEXCEPT;

/* The heap that every library of the system shares: malloc, realloc, calloc
 * and free, with their results (NULL when memory runs out, no report). */
IVREL_API void *MemMalloc(size_t size) IVREL_NOEXCEPT;
IVREL_API void *MemRealloc(void *block, size_t size) IVREL_NOEXCEPT;
IVREL_API void *MemCalloc(size_t count, size_t size) IVREL_NOEXCEPT;
IVREL_API void MemFree(void *block) IVREL_NOEXCEPT;

/* Loads the library and calls its entry routine without arguments; the
 * routine's result, or NULL when the library cannot be loaded, has no such
 * routine or the routine answers NULL.  When message is given it receives
 * NULL or a new text (caller frees) telling what failed.  A missing file or
 * entry name is reported as AO_WRONG_ARGUMENTS, exhausted memory as
 * AO_NO_MEMORY; the other failures only through the message.  The library
 * stays loaded. */
IVREL_API void *LinkLoad(const char *file, const char *entry, char **message) IVREL_NOEXCEPT;

/* The kernel's version text (a constant, not to be freed). */
IVREL_API const char *GetIvrelVersion(void) IVREL_NOEXCEPT;

/* A new array (caller frees) of size x count bytes with the bytes of each
 * element reversed (element sizes 2, 4 and 8; other sizes are copied).  NULL
 * with AO_WRONG_ARGUMENTS for missing data or a negative size or count, with
 * AO_NO_MEMORY. */
IVREL_API void *swap_bytes(const void *data, int32_t size, int32_t count) IVREL_NOEXCEPT;
/* A new copy (caller frees) of total bytes of packed records (32-bit length,
 * then that many bytes) with the bytes of every length word reversed; a record
 * that runs past the total is cut there.  nativeOrder set: the input's length
 * words are in this machine's order; clear: in the reversed order.  NULL with
 * AO_WRONG_ARGUMENTS for missing data or a negative total, with
 * AO_NO_MEMORY. */
IVREL_API void *swap_bytestream(const void *data, int32_t total, ivbool nativeOrder) IVREL_NOEXCEPT;

/* Non-zero when the value is finite / not a number. */
IVREL_API int isFin(double value) IVREL_NOEXCEPT;
IVREL_API int isNaN(double value) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
