/* ASAM paths: a path is a chain of segments "/[<element>]<instance>;<version>"
 * (the ";<version>" only where the element has a version), outermost first.
 * In each of the three texts a backslash stands before every '[', ']', '/',
 * ';' and backslash. */
#ifndef IVREL_ASAM_PATH_H
#define IVREL_ASAM_PATH_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Splits the first segment of the path, changing the text in place: *element,
 * *instance and *version (each may be NULL to leave it out) point into the
 * text at the parts of the segment with their escapes removed, NULL for a
 * part that is not there.  The result points into the text at the rest of the
 * path (the '[' of the next segment), NULL when this was the last segment or
 * the text is missing.  One leading '/' is skipped.  A segment that does not
 * begin with '[' or whose element name has no closing ']': the warning
 * AO_SYNTAX_ERROR_IN_ASAMPATH "No application name terminator ']' in
 * <text>"; a segment without instance part: the same warning "No instance at
 * <text>" (after the element name is read). */
IVREL_API char *AsamGetInstDesc(char *path, char **element, char **instance, char **version) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
