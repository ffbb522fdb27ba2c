// URLs and file names: turning configured URLs into file names, splitting and
// joining file names and URLs part by part, and the native path of a
// configured file name.
#include "ivrel_url.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "objects/report.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/native_path.h"

namespace {

// Reports name the routine's own source ("sysurltofile", ...).
using ivrel::report;

// A malloc'ed copy of text; on failure AO_NO_MEMORY is reported under the
// routine's source name.
char *to_heap(const std::string &text, const char *source, int line)
{
    // Plain malloc, since the results are released with free. Running out of memory here gives
    // null, whereas the strings around it throw bad_alloc, so callers handle both.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) {
        report(AO_NO_MEMORY, source, line);
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// SysGetHostName always gives a text, "nohost" if need be, so the comparison needs no test for
// null.
bool is_this_computer(const std::string &host) { return strcasecompare(host.c_str(), SysGetHostName()) == 0; }

void replace_all(std::string &text, char from, char to)
{
    for (char &c : text)
        if (c == from)
            c = to;
}

// The working copy of the splitting routines: every TAB deleted, the text
// cut at its first line feed.
std::string working_copy(const char *text)
{
    // A null text is treated as an empty one.
    std::string copy;
    for (const char *p = text ? text : ""; *p && *p != '\n'; ++p)
        if (*p != '\t')
            copy += *p;
    return copy;
}

// The parts of a split file name or URL.
struct Parts {
    // Holds "/" as separator and keeps the closing one, as in "/dir/".
    std::string dir;
    std::optional<std::string> host;  // no host: no text
    std::string drive;
    std::string name;
    std::string ext;
    bool absolute = false;
};

// Name and extension of a file part: split at its first '.'.
void split_name(const std::string &file_part, Parts *parts)
{
    // Everything after the first dot is the extension: "a.tar.gz" gives "a" and "tar.gz", and
    // ".profile" gives an empty name and "profile". Without a dot the whole part is the name.
    size_t dot = file_part.find('.');
    parts->name = file_part.substr(0, dot);
    parts->ext = dot == std::string::npos ? std::string() : file_part.substr(dot + 1);
}

// Hands the parts to the caller's outputs (each may be null).  False, with
// every text output set to no text, when memory runs out.
bool deliver(const Parts &parts, char **dir, char **host, char **drive, char **name, char **ext, ivbool *absolute,
             const char *source)
{
    struct Out {
        char **place;
        const std::string *text;
    } outs[] = {{dir, &parts.dir},
                {host, parts.host ? &*parts.host : nullptr},
                {drive, &parts.drive},
                {name, &parts.name},
                {ext, &parts.ext}};
    // All places are emptied before the first copy is made, so that the cleanup below can free
    // each of them without knowing how far the loop came.
    for (Out &o : outs)
        if (o.place)
            *o.place = nullptr;
    for (Out &o : outs) {
        // A host that is absent leaves its output null, which differs from a host that is present
        // but empty.
        if (!o.place || !o.text)
            continue;
        *o.place = to_heap(*o.text, source, __LINE__);
        if (!*o.place) {
            // Freeing null does nothing, so the outputs not yet reached need no special case.
            for (Out &f : outs) {
                if (!f.place)
                    continue;
                std::free(*f.place);
                *f.place = nullptr;
            }
            return false;
        }
    }
    // Written only on success; after a failure the caller's flag is untouched.
    if (absolute)
        *absolute = parts.absolute ? 1 : 0;
    return true;
}

// Only overwrites the pointers and frees nothing, so it must not be called while an output still
// owns a text.
void clear_outputs(char **dir, char **host, char **drive, char **name, char **ext)
{
    for (char **place : {dir, host, drive, name, ext})
        if (place)
            *place = nullptr;
}

// Collapses "/./" and, from the left, "<segment>/../" in a joined URL path.
// Stops at a "/../" at the very start of the text or right after a '.'.
void normalise_url_path(std::string &text)
{
    // The search starts again after every replacement, because one can bring the next "/./"
    // together: "/a/././b" becomes "/a/./b" and then "/a/b".
    for (size_t at; (at = text.find("/./")) != std::string::npos;)
        text.replace(at, 3, "/");
    for (size_t at; (at = text.find("/../")) != std::string::npos;) {
        // Without a segment to take back the loop has to end, or it would find the same place for
        // ever. In "../../x" the text before the marker ends in a dot, so the leading steps
        // upwards stay.
        if (at == 0 || text[at - 1] == '.')
            break;
        size_t segment = text.rfind('/', at - 1);
        if (segment == std::string::npos)
            segment = 0;
        // Removes the segment with its leading slash and the "/..", but keeps the slash after it.
        // In "/a/b/../c" the marker is at 4 and the segment starts at 2, so five characters go and
        // "/a/c" remains.
        text.erase(segment, at + 3 - segment);
    }
}

// Moves the text before the first marker into *part and drops it with the
// marker from rest; false when rest holds no marker.
bool take_before(std::string &rest, const char *marker, std::string *part)
{
    size_t at = rest.find(marker);
    if (at == std::string::npos)
        return false;
    *part = rest.substr(0, at);
    rest.erase(0, at + std::strlen(marker));
    return true;
}

// A part that is empty or starts with white space counts as not given. The cast is needed because
// isspace is undefined for negative char values.
bool takes_part(const std::string &part) { return !part.empty() && !std::isspace(static_cast<unsigned char>(part[0])); }

std::string text_or_empty(const char *text) { return text ? text : ""; }

// Takes away one character at most, so of two closing separators one stays.
void remove_trailing(std::string &text, char c)
{
    if (!text.empty() && text.back() == c)
        text.pop_back();
}

void remove_leading(std::string &text, char c)
{
    if (!text.empty() && text.front() == c)
        text.erase(0, 1);
}

// When the text consists of nothing but c, find_first_not_of gives npos; the minimum turns that
// into the whole length.
void remove_all_leading(std::string &text, char c) { text.erase(0, std::min(text.find_first_not_of(c), text.size())); }

}  // namespace

extern "C" IVREL_API char *SysUrlToFile(const char *url, char **scheme, char **host, char **port) noexcept
{
    // Emptied before any work, so fail can free whatever they hold at any point.
    for (char **place : {scheme, host, port})
        if (place)
            *place = nullptr;
    // Out of memory: no output keeps a text.
    auto fail = [&]() -> char * {
        for (char **place : {scheme, host, port}) {
            if (!place)
                continue;
            std::free(*place);
            *place = nullptr;
        }
        return nullptr;
    };
    try {
        std::string copy = text_or_empty(url);
        remove_trailing(copy, '/');

        std::string scheme_text;
        std::optional<std::string> result;  // a result built from the parts
        size_t authority = std::string::npos;
        size_t slashes = copy.find("//");
        if (slashes != std::string::npos) {
            // The scheme ends at the last colon before the "//". Slashes at position 0 leave no
            // room for one, and slashes - 1 would wrap round.
            size_t colon = slashes == 0 ? std::string::npos : copy.rfind(':', slashes - 1);
            if (colon != std::string::npos)
                scheme_text = copy.substr(0, colon);
            authority = slashes + 2;
        } else if (!copy.empty() && copy[0] == '/') {
            authority = 0;  // one leading slash reads like three
        }

        if (authority != std::string::npos && authority < copy.size()) {
            size_t colon = copy.find(':', authority);
            size_t slash = copy.find('/', authority);
            if (slash != std::string::npos) {
                std::string host_text;
                if (colon != std::string::npos && colon < slash) {
                    host_text = copy.substr(authority, colon - authority);
                    if (port && !(*port = to_heap(copy.substr(colon + 1, slash - colon - 1), "sysurltofile", __LINE__)))
                        return fail();
                } else {
                    host_text = copy.substr(authority, slash - authority);
                }
                const std::string rest = copy.substr(slash + 1);
                // With nothing after the host there is no file to build, and the copied URL is
                // returned as it is.
                if (!rest.empty()) {
                    if (host && !(*host = to_heap(host_text, "sysurltofile", __LINE__)))
                        return fail();
                    // No host, or this computer's name under the scheme "file", means a local
                    // file. Under any other scheme even this computer's own name leads to a remote
                    // form.
                    const bool local = host_text.empty() || (scheme_text == "file" && is_this_computer(host_text));
                    size_t segment_end = rest.find('/');
                    if (segment_end != std::string::npos) {
                        // The first segment may name an environment variable that holds the root
                        // directory. SysGetEnv returns a copy, which is freed below.
                        char *value = SysGetEnv(rest.substr(0, segment_end).c_str(), nullptr);
                        if (value && *value) {
                            std::string root = value;
                            // Keeps exactly one separator between root and tail. For
                            // "ROOT/data/x", both "D:\app" and "D:\app\" as the value of ROOT give
                            // "D:\app\data\x" once the slashes are turned.
                            std::string tail = rest.substr(segment_end + (root.back() == '\\' ? 1 : 0));
                            result = local ? root + tail : host_text + ":" + root + tail;
                        }
                        std::free(value);
                    }
                    if (!result)
                        result = local ? rest : "\\\\" + host_text + "\\" + rest;
                    // Only a file name built here gets backslashes; a text that was not recognised
                    // keeps its slashes.
                    replace_all(*result, '/', '\\');
                }
            }
        }
        // A URL without a scheme gives an empty text, whereas a host or port that was not found
        // stays null.
        if (scheme && !(*scheme = to_heap(scheme_text, "sysurltofile", __LINE__)))
            return fail();
        char *file = to_heap(result ? *result : copy, "sysurltofile", __LINE__);
        return file ? file : fail();
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysurltofile", __LINE__);
        return fail();
    }
}

extern "C" IVREL_API ivbool SysFileSep(const char *file, char **dir, char **host, char **drive, char **name, char **ext,
                                       ivbool *absolute) noexcept
{
    try {
        std::string rest = working_copy(file);
        Parts parts;
        std::string host_part;
        // "::" has to be taken before the single ":" is looked for, which would otherwise match
        // its first half. "srv::C:\dir\a.txt" gives host "srv", drive "C", directory "/dir/", name
        // "a" and extension "txt".
        parts.host = take_before(rest, "::", &host_part) ? host_part : std::string(SysGetHostName());
        if (!take_before(rest, ":", &parts.drive)) {
            char *home_drive = SysGetEnv("HOMEDRIVE", "");
            // Because a default is passed, null here means that no copy could be made, not that
            // the variable is unset.
            if (!home_drive) {
                clear_outputs(dir, host, drive, name, ext);
                return 0;
            }
            parts.drive = home_drive;
            std::free(home_drive);
            // The drive is kept without its colon, so a value of "C:" becomes "C".
            parts.drive = parts.drive.substr(0, parts.drive.find(':'));
        }
        size_t backslash = rest.rfind('\\');
        std::string file_part = rest;
        if (backslash != std::string::npos) {
            parts.dir = rest.substr(0, backslash + 1);
            // Absolute means that the directory starts at the root; a drive alone does not make it
            // so. It must be read before the backslashes are replaced.
            parts.absolute = parts.dir[0] == '\\';
            replace_all(parts.dir, '\\', '/');
            file_part = rest.substr(backslash + 1);
        }
        split_name(file_part, &parts);
        return deliver(parts, dir, host, drive, name, ext, absolute, "sysfilesep") ? 1 : 0;
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysfilesep", __LINE__);
        clear_outputs(dir, host, drive, name, ext);
        return 0;
    }
}

extern "C" IVREL_API char *SysFileToUrl(const char *file) noexcept
{
    char *dir = nullptr, *host = nullptr, *drive = nullptr, *name = nullptr, *ext = nullptr;
    ivbool absolute = 0;
    // On success all five texts are set, since SysFileSep fills in this computer's name when the
    // file has no host. They can therefore be used below without a test for null.
    if (!SysFileSep(file, &dir, &host, &drive, &name, &ext, &absolute))
        return nullptr;
    char *result = nullptr;
    try {
        std::string url = "file://";
        if (absolute) {
            url += host;
            url += "/";
            if (*drive)
                url = url + drive + ":";
        }
        url = url + dir + name;
        if (*ext)
            url = url + "." + ext;
        result = to_heap(url, "sysfiletourl", __LINE__);
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysfiletourl", __LINE__);
    }
    // The parts belong to this function and are freed whether or not the URL could be built.
    for (char *part : {dir, host, drive, name, ext})
        std::free(part);
    return result;
}

extern "C" IVREL_API char *SysFileCat(const char *dir, const char *host, const char *drive, const char *path,
                                      const char *name, const char *ext) noexcept
{
    try {
        std::string d = text_or_empty(dir), h = text_or_empty(host), dr = text_or_empty(drive);
        std::string p = text_or_empty(path), n = text_or_empty(name), e = text_or_empty(ext);
        // The parts may come with or without their separators; these are taken off here and put
        // back once below. Drive "C:", path "dir", name "a." and extension ".txt" give
        // "C:\dir\a.txt".
        remove_trailing(d, '\\');
        remove_trailing(h, '\\');
        remove_all_leading(h, '\\');
        remove_trailing(dr, ':');
        if (p != "\\") {
            remove_trailing(p, '\\');
            remove_leading(p, '\\');
        }
        const bool with_name = takes_part(n);
        remove_leading(e, '.');
        // An extension without a name is dropped.
        const bool with_ext = with_name && takes_part(e);
        if (with_ext)
            remove_trailing(n, '.');

        std::string file;
        if (takes_part(h))
            file = "\\\\" + h + "\\";
        // A given dir takes the place of the drive and its root separator; the drive is used only
        // without it, while path is appended in both cases.
        if (takes_part(d)) {
            file += d + "\\";
        } else {
            if (takes_part(dr))
                file += dr + ":";
            // The original argument is looked at as well, because the leading backslash of p may
            // already have been removed above.
            if (takes_part(p) || (path && path[0] == '\\'))
                file += "\\";
        }
        if (takes_part(p))
            file += p + "\\";
        if (with_name)
            file += n;
        if (with_ext)
            file += "." + e;
        return to_heap(file, "sysfilecat", __LINE__);
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysfilecat", __LINE__);
        return nullptr;
    }
}

extern "C" IVREL_API ivbool SysUrlSep(const char *url, char **dir, char **host, char **drive, char **name, char **ext,
                                      ivbool *absolute) noexcept
{
    try {
        std::string rest = working_copy(url);
        Parts parts;
        parts.absolute = true;
        size_t colon = rest.find(':');
        if (colon == std::string::npos)
            parts.absolute = false;
        else if (rest.find('/') > colon)
            rest.erase(0, colon + 1);  // the scheme
        if (rest.compare(0, 2, "//") == 0) {
            rest.erase(0, 2);
            std::string host_part;
            if (take_before(rest, "/", &host_part))
                parts.host = host_part;
        } else {
            // Without "//" the URL names no host, and this computer is assumed.
            parts.host = SysGetHostName();
        }
        // Has to come before the drive is taken, or "/C:/dir/a.txt" would give the drive "/C"
        // instead of "C".
        remove_all_leading(rest, '/');
        // Without a colon the drive simply stays empty, so the result is not needed.
        take_before(rest, ":", &parts.drive);
        size_t slash = rest.rfind('/');
        std::string file_part = rest;
        if (slash != std::string::npos) {
            parts.dir = rest.substr(0, slash + 1);
            file_part = rest.substr(slash + 1);
        } else {
            // A file without any directory is not absolute, even when a scheme was given.
            parts.absolute = false;
        }
        split_name(file_part, &parts);
        return deliver(parts, dir, host, drive, name, ext, absolute, "sysurlsep") ? 1 : 0;
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysurlsep", __LINE__);
        clear_outputs(dir, host, drive, name, ext);
        return 0;
    }
}

extern "C" IVREL_API char *SysUrlCat(const char *dir, const char *host, const char *drive, const char *path,
                                     const char *name, const char *ext, ivbool urlFlag) noexcept
{
    try {
        std::string url;
        if (urlFlag) {
            url = "file://";
            // A missing or empty host is replaced by this computer's name.
            url += host && *host ? host : SysGetHostName();
            url += "/";
            if (drive && *drive)
                url = url + drive + ":";
        }
        const bool with_dir = dir && *dir;
        // Remembers where the directory part begins, so that the closing slash is added only if
        // such a part was written.
        size_t before = url.size();
        if (path && *path) {
            if (with_dir) {
                try {
                    // Joined in a string of its own, so that only dir and path are normalised and
                    // not the "//" or host already in url. Dir "/a" and path "../b" give "/a/../b"
                    // and then "/b".
                    std::string joined = dir;
                    if (joined.back() != '/')
                        joined += '/';
                    joined += path;
                    normalise_url_path(joined);
                    url += joined;
                } catch (const std::bad_alloc &) {
                    report(AO_NO_MEMORY, "sysurlcat", __LINE__);
                    url += dir;
                }
            } else {
                url += path;
            }
        } else if (with_dir) {
            url += dir;
        }
        if (url.size() > before && url.back() != '/')
            url += '/';
        if (name)
            url += name;
        // The extension gets its dot here, so it has to be passed without one; unlike in
        // SysFileCat, it is written even when there is no name.
        if (ext && *ext)
            url = url + "." + ext;
        return to_heap(url, "sysurlcat", __LINE__);
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysurlcat", __LINE__);
        return nullptr;
    }
}

extern "C" IVREL_API char *SysNativePath(const char *name) noexcept
{
    try {
        std::string path, error;
        // SysUrlToFile is passed in as the converter for URLs, which keeps the platform layer free
        // of a direct call back into this one. On failure its error text becomes the report's
        // parameter.
        if (!plat::native_path(name, SysUrlToFile, &path, &error)) {
            report(AO_UNABLE_OPEN_FILE, "sysnativepath", __LINE__, error.c_str());
            return nullptr;
        }
        return to_heap(path, "sysnativepath", __LINE__);
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysnativepath", __LINE__);
        return nullptr;
    }
}
