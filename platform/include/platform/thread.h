// Thread identity.
#pragma once

#include <cstdint>

// The model of the library's thread-local variables that are read on the
// common paths (the thread id, the calling thread's registry words):
// initial-exec, read at a fixed offset from the thread pointer instead of
// through the dynamic loader at each read.  A library that has one such
// variable has its whole thread-local block in the static TLS area: glibc
// keeps room there for libraries loaded at run time (dlopen), and the
// block's size is then taken from that room at the load.
#define PLAT_TLS_FAST [[gnu::tls_model("initial-exec")]]

namespace plat {

// The kernel's id of the calling thread (gettid) as a 32-bit number, never 0.
uint32_t thread_id() noexcept;

// The process id.
int32_t process_id() noexcept;

}  // namespace plat
