// Version information of a library or program (the stand-in for the
// original's version resource): the build writes "InternalName=<name>" into
// a section ".ivrel_version" of every library and program of the system
// (cmake/ivrel_internal_name.cmake); these routines read it back from the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

inline constexpr const char *kVersionSection = ".ivrel_version";
inline constexpr const char *kInternalNameKey = "InternalName=";

// Reads count bytes at an offset of a file into out; false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, size_t count, void *out)>;

// Finds the internal name in the ".ivrel_version" section of a 64-bit ELF
// file of the given size, read through read (the first entry that begins
// with "InternalName=").  True with *name set; false with *error set to why
// not: the file is no ELF file of this machine's kind, its headers point
// outside the file, or it has no such section or name.
bool ReadInternalName(const ReadAt &read, uint64_t size, std::string *name, std::string *error);

// The same for a file by its path (*error is the system's text when the
// file cannot be read).
bool InternalNameOfFile(const std::string &path, std::string *name, std::string *error);

}  // namespace plat
