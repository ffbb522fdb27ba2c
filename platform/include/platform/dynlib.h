// Run-time loading of shared libraries.  A loaded library is never unloaded.
#pragma once

#include <string>

namespace plat {

// Loads the library now, its symbols kept local.  A file name whose last
// component has no extension gets ".so"; a name without '/' is searched along
// the system's library path.  nullptr on failure, with *error (when given)
// set to the loader's text.
void *library_load(const char *file, std::string *error = nullptr);

// The address of the named routine, or nullptr.
void *library_symbol(void *library, const char *name) noexcept;

// The address of the named routine or table when the library defines it
// itself; nullptr when it does not, also when only a library it depends on
// defines the name.
void *library_own_symbol(void *library, const char *name) noexcept;

// The path the library was loaded from; empty when unknown.
std::string library_path(void *library);

// The path of the running program's file (/proc/self/exe); empty when
// unknown.
std::string program_file();

}  // namespace plat
