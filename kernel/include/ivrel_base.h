/* Base definitions shared by every exported kernel header. */
#ifndef IVREL_BASE_H
#define IVREL_BASE_H

#include <stddef.h>
#include <stdint.h>

/* Marks a routine that the kernel library exports. */
#if defined(__GNUC__)
#define IVREL_API __attribute__((visibility("default")))
#else
#define IVREL_API
#endif

/* Every exported routine is declared with IVREL_NOEXCEPT: no C++ exception
 * leaves the library; a failure inside is reported and returned as the
 * routine's failure value. */
#ifdef __cplusplus
#define IVREL_NOEXCEPT noexcept
#else
#define IVREL_NOEXCEPT
#endif

#ifdef __cplusplus
#define IVREL_EXTERN_C_BEGIN extern "C" {
#define IVREL_EXTERN_C_END }
#else
#define IVREL_EXTERN_C_BEGIN
#define IVREL_EXTERN_C_END
#endif

/* Boolean argument or result: 0 false, 1 true; any nonzero counts as true. */
typedef int ivbool;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#endif
