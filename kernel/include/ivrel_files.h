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

/* fopen; a failure is reported as AO_WIN32_ERROR with the system's text. */
IVREL_API FILE *FileOpen(const char *path, const char *mode) IVREL_NOEXCEPT;
/* fclose; 0 for a missing stream; a failure is reported as AO_WIN32_ERROR. */
IVREL_API int32_t FileClose(FILE *stream) IVREL_NOEXCEPT;
/* True when the whole source file was copied to the target. */
IVREL_API ivbool FileCopy(const char *source, const char *target) IVREL_NOEXCEPT;

/* One entry of a directory listing; d_ino is always 0xFFFF. */
typedef struct DirEntry {
    uint16_t d_ino;
    char d_name[258];
} DirEntry;

typedef struct DirHandle DirHandle;

/* A listing of the directory, or NULL with errno EINVAL (no path), ENOENT (no
 * such path) or ENOTDIR (not a directory). */
IVREL_API DirHandle *DirOpen(const char *path) IVREL_NOEXCEPT;
/* The handle's entry (overwritten by every read) holding the next name,
 * "." and ".." included; NULL at the end, and with errno EINVAL for a missing
 * or closed handle. */
IVREL_API DirEntry *DirRead(DirHandle *handle) IVREL_NOEXCEPT;
IVREL_API void DirClose(DirHandle *handle) IVREL_NOEXCEPT;

typedef struct MemMapHandle MemMapHandle;

/* Maps the whole file for reading and writing, shared with every other
 * mapping of it; a missing file is created (mode 0600) with 1024 zero bytes.
 * 0 on success with *handle set; -1 when the file cannot be examined, -3 when
 * it cannot be opened, filled or mapped (reported as AO_WIN32_ERROR) or memory
 * runs out; *handle is then NULL. */
IVREL_API int32_t memmap(const char *path, MemMapHandle **handle) IVREL_NOEXCEPT;
IVREL_API void *memGetAddr(const MemMapHandle *handle) IVREL_NOEXCEPT;
IVREL_API size_t memGetLength(const MemMapHandle *handle) IVREL_NOEXCEPT;
/* Releases the view and the handle, and sets *place to NULL. */
IVREL_API void MemUnmap(MemMapHandle **place) IVREL_NOEXCEPT;

/* The heap that every library of the system shares. */
IVREL_API void *MemMalloc(size_t size) IVREL_NOEXCEPT;
IVREL_API void *MemRealloc(void *block, size_t size) IVREL_NOEXCEPT;
IVREL_API void *MemCalloc(size_t count, size_t size) IVREL_NOEXCEPT;
IVREL_API void MemFree(void *block) IVREL_NOEXCEPT;

/* Loads the library and calls its entry routine without arguments; the
 * routine's result, or NULL.  When message is given it receives NULL or a new
 * text (caller frees) telling what failed.  The library stays loaded. */
IVREL_API void *LinkLoad(const char *file, const char *entry, char **message) IVREL_NOEXCEPT;

/* The kernel's version text (a constant, not to be freed). */
IVREL_API const char *GetIvrelVersion(void) IVREL_NOEXCEPT;

/* A new array (caller frees) of size x count bytes with the bytes of each
 * element reversed (element sizes 2, 4 and 8; other sizes are copied). */
IVREL_API void *swap_bytes(const void *data, int32_t size, int32_t count) IVREL_NOEXCEPT;
/* A new copy of packed records (32-bit length, then that many bytes) with the
 * bytes of every length word reversed.  nativeOrder set: the input's length
 * words are in this machine's order; clear: in the reversed order. */
IVREL_API void *swap_bytestream(const void *data, int32_t total, ivbool nativeOrder) IVREL_NOEXCEPT;

/* Non-zero when the value is finite / not a number. */
IVREL_API int isFin(double value) IVREL_NOEXCEPT;
IVREL_API int isNaN(double value) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
