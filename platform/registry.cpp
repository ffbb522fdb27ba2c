/*
 * Keeps keys and values in a text file chosen by hive, made of [key] lines followed by name=value
 * lines. Reading goes from registry_get through registry_values to read_file, split_lines and
 * classify, and takes no lock. registry_set checks its input, takes an exclusive lock on a
 * companion file, rereads the registry, lets edit build the new text, and renames a finished
 * temporary file over the old one, so a reader opens either the old or the new content.
 */
#include "platform/registry.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"

namespace plat {

namespace {

// Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on
// the locale and the bytes of UTF-8 letters must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// One line of a registry file, classified.
struct Line {
    // The views point into the text given to classify, so they are valid only while that text is
    // alive and unchanged.
    enum Kind { Other, Section, Value } kind = Other;
    std::string_view key;    // Section: the key path
    std::string_view name;   // Value: the value's name
    std::string_view value;  // Value: the value's text
};

Line classify(std::string_view text)
{
    Line line;
    std::string_view t = trim_blanks(text);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return line;
    if (t.front() == '[' && t.back() == ']' && t.size() >= 2) {
        line.kind = Line::Section;
        line.key = trim_blanks(t.substr(1, t.size() - 2));
        return line;
    }
    // The first '=' splits the line, and blanks after it belong to the value: " Path = a=b " gives
    // the name "Path" and the value " a=b ".
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return line;
    line.kind = Line::Value;
    line.name = trim_blanks(text.substr(0, eq));
    line.value = text.substr(eq + 1);
    if (!line.value.empty() && line.value.back() == '\r')
        line.value.remove_suffix(1);
    return line;
}

std::vector<std::string_view> split_lines(const std::string &content)
{
    std::vector<std::string_view> lines;
    std::string_view rest(content);
    // "a\n\nb" gives "a", "" and "b"; a newline at the end adds no empty line after it.
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

// Reads a whole file.  False with errno set when it cannot be read.
bool read_file(const std::string &path, std::string *content)
{
    content->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close may overwrite errno, and registry_values tells a missing file from a failed
            // read by it.
            int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0)
            break;
        content->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool write_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so the next call goes on from the bytes already
        // done.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string home_directory()
{
    bool found = false;
    std::string home = env_get("HOME", &found);
    if (found && !home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd *result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// Creates every missing folder of the path's parent.
bool make_parent_folders(const std::string &file, mode_t mode)
{
    // The search starts at 1 to pass over the root slash: "/etc/ivrel/registry" makes "/etc" and
    // then "/etc/ivrel". Folders that exist keep their mode.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        std::string folder = file.substr(0, slash);
        if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool has_line_break(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

// A key path must read back as written: a section line's key is trimmed.
bool valid_key(const char *key)
{
    if (!key || !*key || has_line_break(key))
        return false;
    std::string_view k(key);
    return trim_blanks(k) == k;
}

// A name is refused when classify would read it back differently: '=' would end it early, a
// leading ';' or '#' would make the line a comment, and a leading '[' could make it a section.
bool valid_name(const char *name)
{
    if (!name || !*name || std::strchr(name, '=') || has_line_break(name))
        return false;
    std::string_view n(name);
    return trim_blanks(n) == n && n.front() != '[' && n.front() != ';' && n.front() != '#';
}

// Applies a set (value non-null) or delete to the file's text.  False when
// nothing changes.
bool edit(std::string *content, const char *key, const char *name, const char *value)
{
    // These views point into *content, which is why the new text grows in out and replaces
    // *content only at the end.
    const std::vector<std::string_view> lines = split_lines(*content);
    std::string out;
    bool in_key = false, in_first = false, done = false, changed = false;
    int key_sections = 0;
    size_t insert_at = std::string::npos;  // in `out`: after the first section of the key
    for (std::string_view text : lines) {
        Line line = classify(text);
        if (line.kind == Line::Section) {
            in_key = same_ignoring_case(line.key, key);
            in_first = in_key && ++key_sections == 1;
        } else if (line.kind == Line::Value && in_key && same_ignoring_case(line.name, name)) {
            // The first match takes the new value under the name as spelled in the file; later
            // matches in any section of the key are dropped, since registry_get stops at the
            // first.
            if (value && !done) {
                std::string replaced = std::string(line.name) + "=" + value;
                changed = changed || replaced != text;
                out += replaced;
                out += '\n';
                done = true;
                if (in_first)
                    insert_at = out.size();
            } else {
                changed = true;  // deleted, or a later duplicate of the value just set
            }
            continue;
        }
        out.append(text);
        out += '\n';
        // Blank lines and comments do not move the insertion point: setting y=2 in
        // "[A]\nx=1\n\n[B]\n" inserts at 8, right after x=1, and the blank line stays before [B].
        if (in_first && line.kind != Line::Other)
            insert_at = out.size();
    }
    if (value && !done) {
        std::string entry = std::string(name) + "=" + value + "\n";
        if (insert_at == std::string::npos) {
            if (!out.empty())
                out += '\n';
            out += "[" + std::string(key) + "]\n" + entry;
        } else {
            out.insert(insert_at, entry);
        }
        changed = true;
    }
    *content = std::move(out);
    return changed;
}

}  // namespace

// A variable that is set but empty counts as unset. The user hive has no path when no home folder
// is known, so callers must expect an empty string.
std::string registry_file(Hive hive)
{
    const char *variable = hive == Hive::User ? "IVREL_REGISTRY_USER" : "IVREL_REGISTRY_MACHINE";
    bool found = false;
    std::string path = env_get(variable, &found);
    if (found && !path.empty())
        return path;
    if (hive == Hive::Machine)
        return "/etc/ivrel/registry";
    std::string home = home_directory();
    return home.empty() ? std::string() : home + "/.config/ivrel/registry";
}

RegStatus registry_values(Hive hive, const char *key, std::vector<std::pair<std::string, std::string>> *values)
{
    if (!key || !values)
        return RegStatus::Error;
    values->clear();
    std::string path = registry_file(hive);
    if (path.empty())
        return RegStatus::NoKey;
    std::string content;
    if (!read_file(path, &content))
        return errno == ENOENT || errno == ENOTDIR ? RegStatus::NoKey : RegStatus::Error;
    bool in_key = false, key_found = false;
    // Sections with the same key are merged in file order and repeated names are kept;
    // registry_get relies on that order to take the first.
    for (std::string_view text : split_lines(content)) {
        Line line = classify(text);
        if (line.kind == Line::Section) {
            in_key = same_ignoring_case(line.key, key);
            key_found = key_found || in_key;
        } else if (line.kind == Line::Value && in_key) {
            values->emplace_back(line.name, line.value);
        }
    }
    return key_found ? RegStatus::Found : RegStatus::NoKey;
}

RegStatus registry_get(Hive hive, const char *key, const char *name, std::string *value)
{
    if (!name || !value)
        return RegStatus::Error;
    std::vector<std::pair<std::string, std::string>> values;
    RegStatus status = registry_values(hive, key, &values);
    if (status != RegStatus::Found)
        return status;
    for (auto &entry : values) {
        if (same_ignoring_case(entry.first, name)) {
            *value = std::move(entry.second);
            return RegStatus::Found;
        }
    }
    return RegStatus::NoValue;
}

// A null value deletes the entry, while an empty one is stored as "name=". Returns true also when
// the file already says what was asked, without rewriting it.
bool registry_set(Hive hive, const char *key, const char *name, const char *value)
{
    if (!valid_key(key) || !valid_name(name) || (value && has_line_break(value))) {
        errno = EINVAL;
        return false;
    }
    const std::string path = registry_file(hive);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Only a regular file is ever replaced by name: a device or a link under
    // the name is left alone, and nothing is made beside it.
    if (!file_is_replaceable(path.c_str()))
        return false;
    const bool user = hive == Hive::User;
    if (!make_parent_folders(path, user ? 0700 : 0755))
        return false;

    // The lock is on a separate file because rename puts a new file under the registry's name; a
    // lock on the old one would not stop a writer that opens the new one.
    const std::string lock_path = path + ".lock";
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, user ? 0600 : 0644);
    if (lock_fd < 0)
        return false;
    while (::flock(lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int saved = errno;
            ::close(lock_fd);
            errno = saved;
            return false;
        }
    }

    bool ok = false;
    std::string content;
    mode_t mode = user ? 0600 : 0644;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        mode = info.st_mode & 07777;
    // Read only after the lock is held, or a change by another writer would be lost. A missing
    // file counts as empty text, since read_file clears content first.
    if (read_file(path, &content) || errno == ENOENT) {
        if (!edit(&content, key, name, value)) {
            ok = true;
        } else {
            // The temporary file lies in the same folder, so rename stays within one file system
            // and can replace the name in one step.
            std::string temp = path + ".XXXXXX";
            int fd = ::mkstemp(temp.data());
            if (fd >= 0) {
                // mkstemp creates the file for its owner only, so the mode is set here. fsync
                // comes before rename, or a crash could leave the name on incomplete data.
                ok = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
                int error = errno;
                if (::close(fd) != 0 && ok)
                    ok = false, error = errno;
                if (ok && !file_is_replaceable(path.c_str()))
                    ok = false, error = errno;
                if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
                    ok = false, error = errno;
                if (!ok) {
                    ::unlink(temp.c_str());
                    errno = error;
                }
            }
        }
    }
    int saved = errno;
    ::flock(lock_fd, LOCK_UN);
    ::close(lock_fd);
    errno = saved;
    return ok;
}

}  // namespace plat
