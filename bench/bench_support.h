// Shared pieces of the benchmark programs: the sizes every operation is run
// at, and small kernel objects to put into containers.
#pragma once

#include "ivrel_collection.h"
#include "ivrel_object.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// The element counts of every benchmark: 1,000, 10,000 and 100,000.
inline void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

// n named collections, the cheapest kernel objects to make; each is given
// back by release().
inline std::vector<void *> named_objects(int32_t n, const char *prefix = "object")
{
    std::vector<void *> objects;
    objects.reserve(size_t(n));
    char name[64];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "%s%07d", prefix, static_cast<int>(i));
        objects.push_back(COL_Create(name));
    }
    return objects;
}

inline void release(std::vector<void *> &objects)
{
    for (void *object : objects)
        releaseRef(object);
    objects.clear();
}

// Rise then fall: 0, 2, 4, ... then ..., 5, 3, 1 (every value once).
inline std::vector<int32_t> organ_pipe(int32_t n)
{
    std::vector<int32_t> values;
    values.reserve(size_t(n));
    for (int32_t i = 0; i < n; i += 2)
        values.push_back(i);
    for (int32_t i = (n % 2 == 0 ? n - 1 : n - 2); i > 0; i -= 2)
        values.push_back(i);
    return values;
}

// A temporary folder of the program for its catalogs and stores, made at
// the first call (named after the prefix given then) and removed at exit.
inline const std::filesystem::path &work_folder(const char *prefix)
{
    static const struct Folder {
        std::filesystem::path path;
        explicit Folder(const char *prefix)
        {
            std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
            path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::temp_directory_path();
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder(prefix);
    return folder.path;
}

}  // namespace bench
