// The test support library: compiled once and linked into every test program
// (its headers are header-only; this unit carries the precompiled header).
#include "support/test_support.h"
