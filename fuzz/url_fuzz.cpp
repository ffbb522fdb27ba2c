// URLs and file names (ivrel_url.h).
//
// Each of the six routines is compared, output by output, with a plain
// version written here from their descriptions: SysUrlToFile (variables
// named by the first segment, hosts, ports, schemes), SysFileSep and SysUrlSep
// (every part and the absolute flag), SysFileCat and SysUrlCat (trimming,
// joining, the "/./" and "/../" normalisation), and SysFileToUrl as the join
// of SysFileSep's parts; SysNativePath as the design's native path of a
// configured name.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "ivrel_environment.h"
#include "ivrel_string.h"
#include "ivrel_url.h"

namespace {

using Text = std::optional<std::string>;

std::string host_name() { return SysGetHostName(); }

// Host names compare without regard to case, by the same folding as strcasecompare.
bool this_computer(const std::string &host) { return strcasecompare(host.c_str(), SysGetHostName()) == 0; }

void replace_all(std::string &text, char from, char to)
{
    for (char &c : text)
        if (c == from)
            c = to;
}

// Takes over a returned text and frees it. A null pointer becomes an empty optional, which differs
// from an empty text, so the comparisons can tell the two apart.
Text take(char *text)
{
    if (!text)
        return std::nullopt;
    std::string s = text;
    std::free(text);
    return s;
}

std::string show(const Text &text) { return text ? fuzz::show(*text) : "NULL"; }

// ---- SysUrlToFile ---------------------------------------------------------------

struct UrlFile {
    std::string file;
    // File and scheme are plain strings because both must be given, the scheme as "" when there is
    // none; host and port may come back as null.
    std::string scheme;
    Text host, port;
};

UrlFile reference_url_to_file(const std::string &url)
{
    UrlFile out;
    std::string copy = url;
    if (!copy.empty() && copy.back() == '/')
        copy.pop_back();
    out.file = copy;  // the unchanged copy, unless a result is built

    size_t authority;
    const size_t slashes = copy.find("//");
    if (slashes != std::string::npos) {
        // With the slashes at 0, slashes - 1 would wrap around and the search for a colon would
        // cover the whole text. The colon need not touch the slashes: "a:b//c" has the scheme "a".
        const size_t colon = slashes == 0 ? std::string::npos : copy.rfind(':', slashes - 1);
        if (colon != std::string::npos)
            out.scheme = copy.substr(0, colon);
        authority = copy.find("//", colon == std::string::npos ? 0 : colon) + 2;
    } else if (!copy.empty() && copy[0] == '/') {
        // A single leading slash stands for an empty host: in "/a/b" the slash is found at 0 and
        // the rest is "a/b".
        authority = 0;
    } else {
        return out;
    }
    if (authority >= copy.size())
        return out;

    const size_t colon = copy.find(':', authority);
    const size_t slash = copy.find('/', authority);
    if (slash == std::string::npos)
        return out;
    std::string host;
    // A missing colon is npos and so larger than slash; together with a colon behind the slash, as
    // in "//h/c:x", it means that there is no port.
    if (colon < slash) {
        host = copy.substr(authority, colon - authority);
        out.port = copy.substr(colon + 1, slash - colon - 1);
    } else {
        host = copy.substr(authority, slash - authority);
    }
    const std::string rest = copy.substr(slash + 1);
    if (rest.empty())
        return out;
    out.host = host;

    // An empty host is local under any scheme, while this computer's own name counts only with the
    // scheme "file" in exactly that spelling.
    const bool local = host.empty() || (out.scheme == "file" && this_computer(host));
    std::string result;
    bool built = false;
    const size_t segmentEnd = rest.find('/');
    // The first segment is looked up as a variable only if a slash follows it; "/a" alone stays a
    // plain name.
    if (segmentEnd != std::string::npos) {
        char *value = SysGetEnv(rest.substr(0, segmentEnd).c_str(), nullptr);
        if (value && *value) {
            const std::string root = value;
            // Keeps a single separator at the seam. With the values set at start-up,
            // "/IVREL_ROOT/x" gives "C:\ivrel\x", and "/IVREL_SLASHED/x" drops its own slash to
            // give "D:\data\x".
            const std::string tail = root.back() == '\\' ? rest.substr(segmentEnd + 1) : rest.substr(segmentEnd);
            result = local ? root + tail : host + ":" + root + tail;
            built = true;
        }
        std::free(value);
    }
    // A variable that is unset or empty leaves the segment in the name as an ordinary directory.
    if (!built)
        result = local ? rest : "\\\\" + host + "\\" + rest;
    // Comes after the joining so that slashes from the URL and from a variable's value are turned
    // alike.
    replace_all(result, '/', '\\');
    out.file = result;
    return out;
}

void check_url_to_file(const std::string &url)
{
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    const Text file = take(SysUrlToFile(url.c_str(), &scheme, &host, &port));
    // The output pointers are read only after the call has filled them, hence the separate
    // statement.
    const Text gotScheme = take(scheme), gotHost = take(host), gotPort = take(port);
    const UrlFile want = reference_url_to_file(url);
    const std::string detail = fuzz::show(url) + " gives " + show(file) + " scheme " + show(gotScheme) + " host " +
                               show(gotHost) + " port " + show(gotPort) + "; expected " + fuzz::show(want.file) +
                               " scheme " + fuzz::show(want.scheme) + " host " + show(want.host) + " port " +
                               show(want.port);
    FUZZ_CHECK(file == want.file && gotScheme == want.scheme && gotHost == want.host && gotPort == want.port, detail);

    // Without the outputs the file name is the same.
    const Text alone = take(SysUrlToFile(url.c_str(), nullptr, nullptr, nullptr));
    FUZZ_CHECK(alone == file, detail);
}

// ---- SysFileSep, SysUrlSep, SysFileToUrl ------------------------------------------

struct Parts {
    Text dir, host, drive, name, ext;
    // Neither 0 nor 1, so a routine that leaves the flag unset does not match the expected parts.
    ivbool absolute = -1;
    bool operator==(const Parts &) const = default;
};

std::string show(const Parts &p)
{
    return "dir " + show(p.dir) + " host " + show(p.host) + " drive " + show(p.drive) + " name " + show(p.name) +
           " ext " + show(p.ext) + " absolute " + std::to_string(p.absolute);
}

// The separators see the text only up to the first newline and without its tabs: "a\tb\nc" is read
// as "ab".
std::string working_copy(const std::string &text)
{
    std::string copy;
    for (char c : text) {
        if (c == '\n')
            break;
        if (c != '\t')
            copy += c;
    }
    return copy;
}

// The first dot divides, not the last: "a.tar.gz" is "a" and "tar.gz". Without a dot the extension
// is empty rather than null, so "a" and "a." give the same parts.
void split_name(const std::string &filePart, Parts &parts)
{
    const size_t dot = filePart.find('.');
    parts.name = filePart.substr(0, dot);
    parts.ext = dot == std::string::npos ? "" : filePart.substr(dot + 1);
}

// Works from left to right, each step taking its part off the rest. "h::C:\d\f.x" gives host "h",
// drive "C", directory "/d/", name "f" and extension "x", and is absolute. Only backslashes
// separate directories here, so "a/b" is all name.
Parts reference_file_sep(const std::string &file)
{
    Parts parts;
    std::string rest = working_copy(file);
    // The host has to go first, since the drive search below would otherwise stop at the first
    // colon of "::".
    const size_t hostEnd = rest.find("::");
    if (hostEnd != std::string::npos) {
        parts.host = rest.substr(0, hostEnd);
        rest = rest.substr(hostEnd + 2);
    } else {
        parts.host = host_name();
    }
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        parts.drive = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    } else {
        // A name without a drive takes the one of HOMEDRIVE up to its colon, so "E:" gives "E".
        std::string homeDrive = take(SysGetEnv("HOMEDRIVE", "")).value_or("");
        parts.drive = homeDrive.substr(0, homeDrive.find(':'));
    }
    const size_t backslash = rest.rfind('\\');
    std::string filePart = rest;
    parts.dir = "";
    parts.absolute = 0;
    if (backslash != std::string::npos) {
        std::string dir = rest.substr(0, backslash + 1);
        // Must be read before the backslashes are replaced. The directory includes its last
        // backslash, so it has a first character here.
        parts.absolute = dir[0] == '\\';
        replace_all(dir, '\\', '/');
        parts.dir = dir;
        filePart = rest.substr(backslash + 1);
    }
    split_name(filePart, parts);
    return parts;
}

Parts reference_url_sep(const std::string &url)
{
    Parts parts;
    parts.absolute = 1;
    std::string rest = working_copy(url);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos)
        parts.absolute = 0;
    else if (rest.find('/') > colon)
        rest = rest.substr(colon + 1);
    if (rest.compare(0, 2, "//") == 0) {
        rest = rest.substr(2);
        const size_t slash = rest.find('/');
        // Without a slash behind it the host stays null, and the text goes on as a name: "//h" has
        // the name "h".
        if (slash != std::string::npos) {
            parts.host = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
        }
    } else {
        parts.host = host_name();
    }
    // All leading slashes go, so "/d/f" has the directory "d/". If nothing else is there,
    // find_first_not_of gives npos and min limits it to the size. Slashes behind a drive survive,
    // as the drive is taken off later.
    rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
    const size_t driveEnd = rest.find(':');
    // Unlike in reference_file_sep, a missing drive is empty and HOMEDRIVE plays no part.
    parts.drive = "";
    if (driveEnd != std::string::npos) {
        parts.drive = rest.substr(0, driveEnd);
        rest = rest.substr(driveEnd + 1);
    }
    const size_t slash = rest.rfind('/');
    std::string filePart = rest;
    parts.dir = "";
    if (slash != std::string::npos) {
        parts.dir = rest.substr(0, slash + 1);
        filePart = rest.substr(slash + 1);
    } else {
        parts.absolute = 0;
    }
    split_name(filePart, parts);
    return parts;
}

// Serves both separators, which share one signature. Each must return 1 whatever the text, and
// take() frees every output once it is copied.
template <typename Sep>
Parts call_sep(Sep sep, const std::string &text)
{
    char *dir = nullptr, *host = nullptr, *drive = nullptr, *name = nullptr, *ext = nullptr;
    ivbool absolute = -1;
    const ivbool ok = sep(text.c_str(), &dir, &host, &drive, &name, &ext, &absolute);
    FUZZ_CHECK(ok == 1, fuzz::show(text));
    return Parts{take(dir), take(host), take(drive), take(name), take(ext), absolute};
}

// The same text goes through both separators, whichever form it has, and the checked parts of
// SysFileSep then serve to build the expected URL.
void check_seps(const std::string &text)
{
    const Parts file = call_sep(SysFileSep, text);
    const Parts wantFile = reference_file_sep(text);
    FUZZ_CHECK(file == wantFile,
               "SysFileSep(" + fuzz::show(text) + "): " + show(file) + "; expected " + show(wantFile));

    const Parts url = call_sep(SysUrlSep, text);
    const Parts wantUrl = reference_url_sep(text);
    FUZZ_CHECK(url == wantUrl, "SysUrlSep(" + fuzz::show(text) + "): " + show(url) + "; expected " + show(wantUrl));

    // Only some outputs wanted: the same texts.
    char *name = nullptr;
    FUZZ_CHECK(SysFileSep(text.c_str(), nullptr, nullptr, nullptr, &name, nullptr, nullptr) == 1, fuzz::show(text));
    FUZZ_CHECK(take(name) == file.name, fuzz::show(text));

    std::string want = "file://";
    if (file.absolute) {
        want += *file.host + "/";
        if (!file.drive->empty())
            want += *file.drive + ":";
    }
    want += *file.dir + *file.name;
    if (!file.ext->empty())
        want += "." + *file.ext;
    const Text got = take(SysFileToUrl(text.c_str()));
    FUZZ_CHECK(got == want, "SysFileToUrl(" + fuzz::show(text) + ") = " + show(got) + "; expected " + fuzz::show(want));
}

// ---- SysFileCat, SysUrlCat --------------------------------------------------------

const char *c_text(const Text &text) { return text ? text->c_str() : nullptr; }

// Only the first character decides: a part that starts with white space is left out whole, not
// trimmed. The cast keeps bytes above 0x7F in the range that isspace accepts.
bool takes_part(const std::string &part) { return !part.empty() && !std::isspace(static_cast<unsigned char>(part[0])); }

void drop_last(std::string &text, char c)
{
    if (!text.empty() && text.back() == c)
        text.pop_back();
}

// Trims the parts, decides which take part, then joins them. Drive "C:", path "\d\", name "f." and
// extension ".x" become "C", "d", "f" and "x", which gives "C:\d\f.x".
std::string reference_file_cat(const Text &dirIn, const Text &hostIn, const Text &driveIn, const Text &pathIn,
                               const Text &nameIn, const Text &extIn)
{
    std::string dir = dirIn.value_or(""), host = hostIn.value_or(""), drive = driveIn.value_or("");
    std::string path = pathIn.value_or(""), name = nameIn.value_or(""), ext = extIn.value_or("");
    drop_last(dir, '\\');
    // The host loses one backslash at its end but every one at its start, since the "\\" in front
    // is written again below.
    drop_last(host, '\\');
    while (!host.empty() && host[0] == '\\')
        host.erase(0, 1);
    drop_last(drive, ':');
    if (path != "\\") {
        drop_last(path, '\\');
        if (!path.empty() && path[0] == '\\')
            path.erase(0, 1);
    }
    // Decided before the name loses its dot, so the name "." still counts: with the extension "x"
    // it gives ".x".
    const bool withName = takes_part(name);
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    // An extension needs a name to follow, and is judged without its leading dot, so ". x" is left
    // out. Only when it is used does the name lose its trailing dot; "f." alone stays "f.".
    const bool withExt = withName && takes_part(ext);
    if (withExt)
        drop_last(name, '.');

    std::string file;
    if (takes_part(host))
        file += "\\\\" + host + "\\";
    // A directory displaces the drive, but the path is still added behind it.
    if (takes_part(dir)) {
        file += dir + "\\";
    } else {
        if (takes_part(drive))
            file += drive + ":";
        // The path as given is asked too, because trimming may have emptied it: drive "C" with a
        // path of two backslashes still gives "C:\".
        if (takes_part(path) || (pathIn && !pathIn->empty() && (*pathIn)[0] == '\\'))
            file += "\\";
    }
    if (takes_part(path))
        file += path + "\\";
    if (withName)
        file += name;
    if (withExt)
        file += "." + ext;
    return file;
}

// "/./" becomes "/"; then each first "/../" takes the segment before it
// along, until it stands at the start or right after a '.'.
std::string normalised(std::string text)
{
    // Searching again from the start catches what a removal brings together: "/././" becomes "/./"
    // and then "/".
    for (size_t at; (at = text.find("/./")) != std::string::npos;)
        text = text.substr(0, at) + text.substr(at + 2);
    for (;;) {
        const size_t at = text.find("/../");
        // Stopping after a '.' keeps leading steps such as "../../x" from cancelling each other,
        // and the test for 0 must come before at - 1 is read. Every other pass shortens the text,
        // so the loop ends.
        if (at == std::string::npos || at == 0 || text[at - 1] == '.')
            return text;
        const size_t before = text.rfind('/', at - 1);
        // In "a/b/../c" the match is at 3 and the slash before it at 1, which leaves "a/c". With
        // no earlier slash the closing one is kept, so "b/../c" becomes "/c".
        text = before == std::string::npos ? text.substr(at + 3) : text.substr(0, before + 1) + text.substr(at + 4);
    }
}

std::string reference_url_cat(const Text &dir, const Text &host, const Text &drive, const Text &path, const Text &name,
                              const Text &ext, bool urlFlag)
{
    std::string url;
    if (urlFlag) {
        url = "file://" + (host && !host->empty() ? *host : host_name()) + "/";
        if (drive && !drive->empty())
            url += *drive + ":";
    }
    std::string added;
    // Only a directory joined with a path is normalised; either of them alone goes in as given,
    // "/../" included.
    if (path && !path->empty()) {
        if (dir && !dir->empty())
            added = normalised(*dir + (dir->back() == '/' ? "" : "/") + *path);
        else
            added = *path;
    } else if (dir && !dir->empty()) {
        added = *dir;
    }
    url += added;
    // The closing slash belongs to the directory part, so a name without directory and path gets
    // none in front.
    if (!added.empty() && url.back() != '/')
        url += "/";
    if (name)
        url += *name;
    // The extension does not depend on a name: "x" alone adds ".x".
    if (ext && !ext->empty())
        url += "." + *ext;
    return url;
}

// The order of parts is directory, host, drive, path, name, extension, as both joins take them. A
// part not given is passed as a null pointer, not as an empty text.
void check_cats(const Text parts[6], bool urlFlag)
{
    const Text file = take(SysFileCat(c_text(parts[0]), c_text(parts[1]), c_text(parts[2]), c_text(parts[3]),
                                      c_text(parts[4]), c_text(parts[5])));
    const std::string wantFile = reference_file_cat(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    std::string args;
    for (int i = 0; i < 6; ++i)
        args += show(parts[i]) + (i < 5 ? ", " : "");
    FUZZ_CHECK(file == wantFile, "SysFileCat(" + args + ") = " + show(file) + "; expected " + fuzz::show(wantFile));

    const Text url = take(SysUrlCat(c_text(parts[0]), c_text(parts[1]), c_text(parts[2]), c_text(parts[3]),
                                    c_text(parts[4]), c_text(parts[5]), urlFlag ? 1 : 0));
    const std::string wantUrl = reference_url_cat(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], urlFlag);
    FUZZ_CHECK(url == wantUrl, "SysUrlCat(" + args + ", " + std::to_string(urlFlag) + ") = " + show(url) +
                                   "; expected " + fuzz::show(wantUrl));
}

// ---- SysNativePath ------------------------------------------------------------------

// The native path as the design gives it: a text that begins with a single
// '/' as it is; "file:" without "//" as the path behind it; any other
// through SysUrlToFile, backslashes made '/', a network name ("//host/...")
// refused, a leading drive dropped; a name that leaves nothing is refused
// too.
Text reference_native_path(const std::string &name)
{
    if (name.empty())
        return std::nullopt;
    // "/" and "/a" come back untouched, with no variable looked up; "//h/x" goes on, as it may
    // name a host.
    if (name[0] == '/' && (name.size() == 1 || name[1] != '/'))
        return name;
    // A file URL on this computer with an absolute path, not a drive's nor
    // a network name: that path.
    const auto lowered = [](std::string text) {
        for (char &c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    if (lowered(name.substr(0, 7)) == "file://") {
        const size_t slash = name.find('/', 7);
        if (slash != std::string::npos) {
            const std::string host = lowered(name.substr(7, slash - 7));
            const std::string rest = name.substr(slash);
            const bool here = host.empty() || host == "localhost" || host == lowered(host_name());
            const bool network = rest.size() > 1 && (rest[1] == '/' || rest[1] == '\\');
            // Matches "/c:" and "/c|". The limit of 0x80 keeps the test to ASCII letters even if
            // the locale counts higher bytes as letters.
            const bool drive = rest.size() > 2 && std::isalpha(static_cast<unsigned char>(rest[1])) &&
                               static_cast<unsigned char>(rest[1]) < 0x80 && (rest[2] == ':' || rest[2] == '|');
            if (here && !network && !drive)
                return rest;
        }
    }
    // "file:" and a path without "//": the path, read as if given alone.
    if (lowered(name.substr(0, 5)) == "file:" && name.compare(5, 2, "//") != 0)
        return reference_native_path(name.substr(5));
    std::string native = reference_url_to_file(name).file;
    replace_all(native, '\\', '/');
    // A host that is not local shows up here: "//h/a" becomes "\\h\a" and, with the slashes
    // turned, "//h/a" again.
    if (native.compare(0, 2, "//") == 0)
        return std::nullopt;
    // Lets a variable's value lead to a path: "///IVREL_ROOT/x" becomes "C:/ivrel/x" and then
    // "/ivrel/x". A bare "C:" leaves nothing and is refused below.
    if (native.size() >= 2 && native[1] == ':' && std::isalpha(static_cast<unsigned char>(native[0])) &&
        static_cast<unsigned char>(native[0]) < 0x80)
        native.erase(0, 2);
    if (native.empty())
        return std::nullopt;
    return native;
}

void check_native_path(const std::string &name)
{
    const Text path = take(SysNativePath(name.c_str()));
    const Text want = reference_native_path(name);
    FUZZ_CHECK(path == want, fuzz::show(name) + " -> " + show(path) + "; expected " + show(want));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    // Variables that configured names may start with.
    setenv("IVREL_ROOT", "C:\\ivrel", 1);
    // Ends in a backslash, unlike IVREL_ROOT, so both ways of joining a root and its tail are
    // reached.
    setenv("IVREL_SLASHED", "D:\\data\\", 1);
    // Set but empty, which must count the same as not set.
    setenv("IVREL_EMPTY", "", 1);
    // Replaces any value from outside, so the default drive of SysFileSep is "E" in every run.
    setenv("HOMEDRIVE", "E:", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t missing = input.option();  // bit i: part i of the joins is not given
    const bool urlFlag = input.option() & 1;
    const std::string text = input.text();
    Text parts[6];
    for (int i = 0; i < 6; ++i) {
        // The text is read even for a part that is then dropped, so changing a bit of missing does
        // not shift the input of the later parts.
        std::string part = input.text();
        if (!(missing & (1u << i)))
            parts[i] = part;
    }

    check_url_to_file(text);
    check_seps(text);
    check_cats(parts, urlFlag);
    check_native_path(text);
    return 0;
}
