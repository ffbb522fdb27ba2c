/* The error library's version table (the layout of the kernel's). */
#include "ivrel_thread.h"

__attribute__((visibility("default"))) const IvrelVersion versionList[] = {{"err", "3.5"}, {0, 0}};
