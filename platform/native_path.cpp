/*
 * Turns a configured name into a native path by trying its readings in order: a plain absolute
 * path, a "file:" URL naming a local path, a "file:" prefix to strip, and last url_to_file with
 * its result tidied. The first reading that fits decides. *path is cleared at the start and filled
 * only on success, so a refusal leaves it empty and the reason in *error.
 */
#include "platform/native_path.h"

#include <cstdlib>

#include "platform/names.h"

namespace plat {

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool same_blind(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The absolute path a "file:" URL names on this computer: the scheme in any
// case, no host, "localhost" or this computer's name, and a path that is not
// a drive's ("/C:/...", "/C|/...") nor a network name ("file:////host/...").
// False for any other text, which the URL routine then reads.
bool file_url_path(const std::string &given, std::string *path)
{
    static const std::string scheme = "file://";
    if (given.size() < scheme.size() || !same_blind(given.substr(0, scheme.size()), scheme))
        return false;
    const size_t slash = given.find('/', scheme.size());
    if (slash == std::string::npos)
        return false;
    const std::string host = given.substr(scheme.size(), slash - scheme.size());
    if (!host.empty() && !same_blind(host, "localhost")) {
        std::string own;
        // A computer name that cannot be read counts as a different host.
        if (!host_name(&own) || !same_blind(own, host))
            return false;
    }
    const std::string rest = given.substr(slash);
    if (rest.size() > 1 && (rest[1] == '/' || rest[1] == '\\'))
        return false;
    const unsigned char first = rest.size() > 1 ? static_cast<unsigned char>(rest[1]) : 0;
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (letter && rest.size() > 2 && (rest[2] == ':' || rest[2] == '|'))
        return false;
    *path = rest;
    return true;
}

}  // namespace

bool native_path(const char *configured, UrlToFile url_to_file, std::string *path, std::string *error)
{
    std::string dummy_path, dummy_error;
    if (!path)
        path = &dummy_path;
    if (!error)
        error = &dummy_error;
    path->clear();
    error->clear();
    const std::string given = configured ? configured : "";
    if (given.empty()) {
        *error = "empty file name";
        return false;
    }
    if (given[0] == '/' && (given.size() == 1 || given[1] != '/')) {
        *path = given;
        return true;
    }
    if (file_url_path(given, path))
        return true;
    // "file:" and a path without "//" and host ("file:model/base.htm",
    // "file:/data/x.sqlite"): the path, read as any other.
    static const std::string scheme = "file:";
    // "file:model/base.htm" is read again as "model/base.htm", and "file:" alone ends as an empty
    // name. The inner call clears *path and *error, but the pointer it gets lies in this call's
    // own copy.
    if (given.size() >= scheme.size() && same_blind(given.substr(0, scheme.size()), scheme) &&
        given.compare(scheme.size(), 2, "//") != 0)
        return native_path(given.c_str() + scheme.size(), url_to_file, path, error);
    if (!url_to_file) {
        *error = "no URL routine to resolve <" + given + ">";
        return false;
    }
    char *file = url_to_file(given.c_str(), nullptr, nullptr, nullptr);
    if (!file) {
        *error = "cannot resolve <" + given + ">";
        return false;
    }
    std::string native = file;
    std::free(file);
    for (char &c : native)
        if (c == '\\')
            c = '/';
    // Tested after the backslashes are replaced, so that "\\host\x" is caught too.
    if (native.compare(0, 2, "//") == 0) {
        *error = "network file names are not supported: <" + given + "> names <" + native + ">";
        return false;
    }
    const unsigned char first = native.empty() ? 0 : static_cast<unsigned char>(native[0]);
    // "C:/dir/x" becomes "/dir/x"; "C:" alone becomes empty and is refused below.
    if (native.size() >= 2 && native[1] == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        native.erase(0, 2);
    if (native.empty()) {
        *error = "<" + given + "> names no file";
        return false;
    }
    *path = std::move(native);
    return true;
}

}  // namespace plat
