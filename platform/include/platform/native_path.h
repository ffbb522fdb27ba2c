// The one routine that turns a configured file name into a native path.
// Every file the system opens by a configured name (error log, trace, second
// log, base model, convert files, driver libraries) goes through it.
#pragma once

#include <string>

namespace plat {

// Turns a URL into a file name written with backslashes; the result is a
// malloc'ed text or nullptr.  In the kernel this is SysUrlToFile.
using UrlToFile = char *(*)(const char *url, char **scheme, char **host, char **port);

// A text that begins with a single '/' is already a native absolute path and
// is returned as it is.  A "file:" URL with an absolute path on this computer
// (no host, "localhost" or this computer's name: "file:///data/x.sqlite",
// "file://localhost/data/x.sqlite") names that absolute path ("/data/x.sqlite");
// a drive in it ("file:///C:/dir/x") is read as below.  A "file:" URL
// without "//" holds a path alone ("file:model/base.htm", "file:/data/x"),
// which is read as if given without the scheme.  Any other text is turned into a file name by
// url_to_file, its backslashes become '/', and a leading drive ("C:") is
// dropped.  A network name ("\\host\..." or "//host/...") and an empty name
// are refused: the result is false and *error says why (nothing is
// reported).  Kernel code may call the exported SysNativePath (ivrel_url.h),
// which passes SysUrlToFile and reports a refusal itself.
bool native_path(const char *configured, UrlToFile url_to_file, std::string *path, std::string *error);

}  // namespace plat
