/* ASAM paths: a path is a chain of segments "/[<element>]<instance>;<version>"
 * (the ";<version>" only where the element has a version), outermost first.
 * In each of the three texts a backslash stands before every '[', ']', '/',
 * ';' and backslash. */
#ifndef IVREL_ASAM_PATH_H
#define IVREL_ASAM_PATH_H

#include "ivrel_base.h"
#include "ivrel_inst_elem.h"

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

/* The instance's full path, a new text the caller frees: the path of its
 * father (IE_GetFather; without father, of the environment instance,
 * ENV_GetInstElem), then its own segment "/[<element>]<name>;<version>", or
 * "/[<element>]<name>" when its element has no attribute of base "version"
 * (an attribute without value gives the empty version).  The environment
 * instance (base element 1) has its own segment alone.  All application
 * elements of the instance's environment are attached to the calling thread
 * first; only the instance's element is detached at the end.  An ancestor
 * that cannot be reached or named (and a chain of fathers that leads back
 * to an instance met before) leaves AO_EVENT and a path that begins with
 * the segment below it.  NULL after a report: AO_NO_NAME ("Application
 * element of type <base id>") for an element without name or an instance
 * without element, AO_NO_NAME ("Instance of application element with name
 * <element>") for an instance without name, each followed by AO_EVENT;
 * AO_NO_MEMORY; a missing instance AO_NO_OBJECT ("Instance element"),
 * another kind AO_WRONG_OBJECT ("expected: IE, input: %d"). */
IVREL_API char *IE_GetAsamPath(InstElem *instance) IVREL_NOEXCEPT;

/* The instance that the relative path names from the start instance, with
 * a reference for the caller.  The first segment's element name is matched
 * literally against the names of the environment's application elements
 * (a segment without element name lets every element take part); in each
 * such element the instances related to the start instance
 * (AE_SelectInstElemByRef) whose name is the segment's instance name (none:
 * any name) are candidates:
 *   - when the driver does not evaluate selections (driver selection word
 *     without bit 0x4), the element is listed by name (the name made a
 *     literal pattern, strmkwildcard) and reference; without a version in
 *     the segment every listed instance is a candidate (several:
 *     AO_NO_UNIQUE_ASAMPATH "<n> instance found."), with one the single
 *     listed instance whose version text equals it byte for byte (an
 *     element without version attribute: AO_BASE_ATTRIBUTE_REQUIRED
 *     "version at element <element>"; several: AO_NO_UNIQUE_ASAMPATH "more
 *     then one instance found.");
 *   - otherwise a Selection "IE_GetInstElemByAsamPath" is set on the
 *     element: the name attribute equal to the instance name and, for an
 *     element with version attribute, the version attribute equal to the
 *     segment's version, or, for an empty or missing one, without value or
 *     equal to the empty text; a version for an element without version
 *     attribute: AO_INVALID_ASAM_PATH ("No version in storage available but
 *     in the asam path at application element <element> and instance
 *     <name>").  The element is listed with the start instance as its
 *     select-by-reference instance; every listed instance is a candidate.
 * Every element's selection state and user group are saved before and
 * restored after (an element whose state cannot be saved is left alone and
 * the lookup fails with AO_EVENT, as when memory runs out while the
 * candidates are gathered).  One candidate is the result, or, with further
 * segments, the start of their resolution.  Several: the one from which the
 * further segments resolve; without further segments, or when they resolve
 * from two, AO_NO_UNIQUE_ASAMPATH with the path.  NULL after a report:
 * AO_NOT_FOUND ("Application element: <element>") when no element has the
 * name, AO_NOT_FOUND ("Application element: <element> Instance <name>")
 * without candidate, AO_EVENT for an instance without element or
 * environment; a missing instance AO_NO_OBJECT ("Instance element"),
 * another kind AO_WRONG_OBJECT ("expected: IE, input: %d").  The reader's
 * syntax warnings (AsamGetInstDesc) do not stop the lookup: the parts read
 * are used.  Above trace level 9 the lookup writes trace lines. */
IVREL_API InstElem *IE_GetInstElemByAsamPath(InstElem *instance, const char *path) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
