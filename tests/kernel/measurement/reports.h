// The reports the measurement tests read back in order: every report made
// while a Reports lives is echoed to a trace, and read from there as its
// code name and parameter.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ivrel_error.h"
#include "support/test_support.h"

namespace ivtest {

// Every report made while it lives, echoed to a trace: code name and
// parameter, in order.
class Reports {
public:
    Reports() { ERR_SetLogErrors(3); }
    ~Reports() { ERR_SetLogErrors(0); }

    std::vector<std::pair<std::string, std::string>> all() const
    {
        static const std::regex echo(
            R"(Message: ., (\w+) \(\d+\), file: \S+ +rev: .*? line: \d+(?: parameter: ([^\n]*))?)");
        std::vector<std::pair<std::string, std::string>> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo))
                found.emplace_back(m[1], m[2]);
        }
        return found;
    }
    bool has(const std::string &code, const std::string &parameter) const
    {
        for (const auto &[c, p] : all())
            if (c == code && p == parameter)
                return true;
        return false;
    }
    const TraceCapture &trace() const { return trace_; }

private:
    TraceCapture trace_;
};

}  // namespace ivtest
