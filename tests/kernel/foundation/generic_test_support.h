// Helpers shared by the Generic tests: the last report, an owning pointer,
// and a trace captured in a temporary file.
#pragma once

#include "ivrel_err.h"
#include "ivrel_generic.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace gentest {

struct Reported {
    uint32_t code;
    std::string parameter;
};

inline Reported last_report()
{
    char *p = ERR_GetLastParameter();
    Reported r{ERR_GetLast(), p ? p : ""};
    std::free(p);
    return r;
}

struct GenericDeleter {
    void operator()(Generic *g) const { GEN_Delete(g); }
};
using GenericPtr = std::unique_ptr<Generic, GenericDeleter>;

inline GenericPtr make(DataType type, const void *value = nullptr, const char *format = nullptr)
{
    return GenericPtr(GEN_Create(type, value, format));
}

class GenericTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RefCountLock)
            RefCountLock = CriticalSectionInitialize();
        ERR_Reset();
    }
};

// Sends the trace to a file of a temporary folder; calls() gives the texts
// of the trace calls made since, without the trace's own line headers.
class TraceCapture {
public:
    TraceCapture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gentraceXXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            ADD_FAILURE() << "no temporary folder for the trace";
            return;
        }
        dir_ = pattern;
        IVREL_Debug_Open((dir_ / "trace.txt").c_str());
    }
    ~TraceCapture()
    {
        IVREL_Debug_Close();
        if (dir_.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    std::vector<std::string> calls() const
    {
        IVREL_Debug_Flush();
        std::ifstream in(dir_ / "trace.txt");
        std::stringstream s;
        s << in.rdbuf();
        const std::string all = s.str();
        static const std::regex header(R"(\d\d \d\d:\d\d:\d\d diff: -?\d+\tThread [0-9a-f]+\t)");
        std::vector<std::string> texts;
        std::sregex_token_iterator it(all.begin(), all.end(), header, -1), end;
        for (; it != end; ++it)
            texts.push_back(*it);
        if (!texts.empty() && texts.front().empty())
            texts.erase(texts.begin());
        return texts;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace gentest
