// The splash window of the installation start-up program, on the console:
// the window is its title on standard output, messages go to standard error
// (platform/console.h), and its two timers run in the window's own loop on
// the platform clock (platform/clock.h), which tests replace.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace setup {

class SplashDialog {
public:
    // What a timer tick leaves: the window stays or the program ends.
    enum class Tick { Stay, End };

    SplashDialog() = default;

    // Shows the window and starts timer 1 (period: the time-out, 1000 ms
    // when it is negative) and timer 2 (1000 ms).
    void OnInitDialog();

    // Timer 1: with a time-out of 0 or more the first tick ends the program;
    // otherwise a named poll file that is a regular file and is removed ends
    // it (a link, directory or FIFO of that name is left alone).
    Tick OnTimer1();

    // Timer 2, once: starts the Java archive with the Java runtime, or the
    // start-up file with the command processor, or shows why it cannot.
    Tick OnTimer2();

    // Runs the window until a timer or a failure message ends it or it is
    // closed (Close, or a close request from a signal handler).
    void DoModal();

    // Closes the window: the running DoModal returns at its next step.  Safe
    // in a signal handler.
    static void Close() noexcept;

    std::string title;
    std::string poll_file;
    std::string java_version;
    std::string java_home;
    std::string java_archive;
    std::string startup_file;
    int32_t timeout_ms = -1;

    // The process that timer 2 started (java or the command processor), 0
    // when none.
    pid_t started = 0;

private:
    bool timer2_running_ = false;
};

// Texts of the messages (formats with their values in this order).
inline constexpr const char *kTitleInstallationStartup = "Installation Startup";
inline constexpr const char *kTitleSystemError = "System Error";
inline constexpr const char *kTitleInstallation = "Installation";
inline constexpr const char *kTitleJavaInstallation = "Java Installation";

}  // namespace setup
