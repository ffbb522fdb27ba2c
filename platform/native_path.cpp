#include "platform/native_path.h"

#include <cstdlib>

namespace plat {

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
    if (native.compare(0, 2, "//") == 0) {
        *error = "network file names are not supported: <" + given + "> names <" + native + ">";
        return false;
    }
    const unsigned char first = native.empty() ? 0 : static_cast<unsigned char>(native[0]);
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
