/* Base definitions shared by every exported header of the API library
 * (libvarnek.so).  The kernel's base header gives the boolean type and the
 * C linkage brackets; this one the API library's own export mark. */
#ifndef VARNEK_BASE_H
#define VARNEK_BASE_H

#include "ivrel_base.h"

/* Marks a routine that the API library exports. */
#if defined(__GNUC__)
#define VARNEK_API __attribute__((visibility("default")))
#else
#define VARNEK_API
#endif

/* Every exported routine is declared with VARNEK_NOEXCEPT: no C++ exception
 * leaves the library; a failure inside is reported through the kernel's error
 * facility and returned as the routine's failure value. */
#ifdef __cplusplus
#define VARNEK_NOEXCEPT noexcept
#else
#define VARNEK_NOEXCEPT
#endif

#endif
