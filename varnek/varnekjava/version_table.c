/* The binding's version table (the layout of the kernel's): this library,
 * then the two it is built on.  Only the shared library carries it: a
 * program that links the binding's objects keeps the kernel's own. */
#include "ivrel_thread.h"

__attribute__((visibility("default")))
const IvrelVersion versionList[] = {{"varnekjava", "3.5f"}, {"varnek", "3.5k"}, {"ivrel", "3.5k"}, {0, 0}};
