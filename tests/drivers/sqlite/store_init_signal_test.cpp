// odsqlite-init stopped by SIGINT or SIGTERM while it writes a store: the
// temporary store and its journal are gone, and the signal ends the
// program as it would have.
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver_test_support.h"

namespace store_init_signal_test {

namespace {

using namespace sqdrvtest;

// A description big enough that writing its store takes a while.
std::string big_description(int elements)
{
    std::string text =
        "element Env base AoEnvironment\n  attribute id type longlong base id column ID\n"
        "  attribute name type string base name\n";
    for (int i = 0; i < elements; ++i) {
        const std::string n = std::to_string(i);
        // Each element refers to Test(i / 2), which is itself or an element written earlier: Test0
        // and Test1 to Test0, Test5 to Test2.
        text += "element Test" + n +
                " base AoTest\n  attribute id type longlong base id column ID\n"
                "  attribute name type string base name length 50\n  attribute value type double\n"
                "  reference other to Test" +
                std::to_string(i / 2) + " range 0 many\n";
    }
    return text;
}

std::vector<std::string> files_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting lets a caller compare the whole listing
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

bool has_temporary(const fs::path &folder)
{
    for (const std::string &name : files_in(folder)) {
        if (name.find(".tmp") != std::string::npos)
            return true;
    }
    return false;
}

TEST(StoreInitSignal, AStoppedInitLeavesNoTemporaryStore)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        TempDir dir;
        const fs::path description = dir / "big.txt";
        // The unnamed stream closes at the end of this statement, so the description is complete
        // in its file before the child reads it.
        std::ofstream(description) << big_description(5000);
        const fs::path store = dir / "big.sqlite";

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // An ignored signal stays ignored across exec, so the defaults are set here; without
            // them an inherited setting could keep the signal from ending the program.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(ODSQLITE_INIT, ODSQLITE_INIT, description.c_str(), store.c_str(), static_cast<char *>(nullptr));
            // Reached only when execl fails; _exit ends the child without running the test
            // program's exit handlers or flushing its copied output buffers.
            _exit(127);
        }
        // Stopped once the store is being written.
        bool writing = false;
        // Up to 20000 looks with a sleep of 1 ms after each that finds nothing, so at least 20
        // seconds pass before the wait gives up.
        for (int i = 0; i < 20000 && !writing; ++i) {
            writing = has_temporary(dir.path());
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Not fatal, so the child is still signalled and reaped when the wait ran out.
        EXPECT_TRUE(writing) << "the temporary store never appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended with " << WEXITSTATUS(status)
                                         << " before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal_number);
        // The exact list rules out a finished big.sqlite as well as anything temporary.
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"big.txt"});
    }
}

}  // namespace

}  // namespace store_init_signal_test
