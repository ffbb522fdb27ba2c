// Registry stand-in: two text files of our own, the user's and the machine's.
// A file holds sections named by the key path below the hive ("[Environment]",
// "[SOFTWARE\JavaSoft\Java Runtime Environment]") followed by name=value
// lines.  Key paths and value names are compared ignoring ASCII case, as the
// registry does; a value is the text after the first '=' up to the end of
// its line.  Empty lines and lines that begin with ';' or '#' are comments.
//
// Files: IVREL_REGISTRY_USER (default $HOME/.config/ivrel/registry) and
// IVREL_REGISTRY_MACHINE (default /etc/ivrel/registry).  Writes go to a
// temporary file in the same folder that is renamed over the old one, under
// an exclusive lock on "<file>.lock", so readers always see a whole file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plat {

enum class Hive { User, Machine };

enum class RegStatus {
    Found,    // the value exists
    NoValue,  // the key exists, the value does not
    NoKey,    // the file or the key does not exist
    Error     // the file exists but cannot be read, or a bad argument
};

// The file that holds a hive.
std::string registry_file(Hive hive);

// Reads one value of a key.
RegStatus registry_get(Hive hive, const char *key, const char *name, std::string *value);

// All values of a key in file order; NoKey when the key does not exist.
RegStatus registry_values(Hive hive, const char *key, std::vector<std::pair<std::string, std::string>> *values);

// Sets a value (creating the file, its folder and the key as needed) or,
// with a null value, deletes it.  A value that exists under another case of
// its name is replaced and keeps its stored name.  Key paths and names must
// be non-empty, hold no line break and neither begin nor end with a blank;
// names hold no '=' either; values hold no line break.  The file is only
// replaced when it is a regular file or does not exist yet: a device, FIFO,
// socket, directory or symbolic link under its name is refused (ENOTSUP)
// and left as it is.  False on failure, with errno set.
bool registry_set(Hive hive, const char *key, const char *name, const char *value);

}  // namespace plat
