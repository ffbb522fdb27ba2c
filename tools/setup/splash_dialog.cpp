// The splash window on the console and its two timers.
#include "splash_dialog.h"

#include <csignal>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace setup {

namespace {

// Written from a signal handler and read by the loop in DoModal; volatile sig_atomic_t is the type
// the language permits for this.
volatile std::sig_atomic_t g_close_requested = 0;

constexpr int64_t kTimer2Period = 1000;
constexpr int64_t kPollPeriod = 1000;

}  // namespace

// Does no more than set the flag, so it can run inside a signal handler. DoModal does the actual
// closing when it next looks.
void SplashDialog::Close() noexcept { g_close_requested = 1; }

void SplashDialog::OnInitDialog()
{
    plat::window_text(title.c_str());
    timer2_running_ = true;
}

SplashDialog::Tick SplashDialog::OnTimer1()
{
    // With a time-out set, the first tick is the end of the window and the poll file is not looked
    // at.
    if (timeout_ms >= 0)
        return Tick::End;
    // Removing the file is also the test for it: success ends the window and leaves no file behind
    // for a later run.
    if (!poll_file.empty() && plat::file_remove_regular(poll_file.c_str()))
        return Tick::End;
    return Tick::Stay;
}

SplashDialog::Tick SplashDialog::OnTimer2()
{
    // Cleared first, so that the installer is started at most once per window.
    timer2_running_ = false;
    // The archive goes before the start-up file. An unreadable archive shows its message and then
    // falls through to the start-up file, whereas a failed start of a readable one ends the
    // window.
    if (!java_archive.empty()) {
        if (plat::file_readable(java_archive.c_str())) {
            const std::string java = java_home + "/bin/java";
            if (plat::process_start(java, {java, "-jar", java_archive}, &started) != 0) {
                const std::string text =
                    "Could not start <" + java + " -jar " + java_archive + ">\nSorry there is something wrong.";
                plat::message_box(kTitleSystemError, text.c_str());
                return Tick::End;
            }
            // The window stays open while the installer comes up; from here on timer 1 or a close
            // request ends it.
            return Tick::Stay;
        }
        const std::string text =
            "The jarFile file \n\n" + java_archive + "\n\nis not available.\nSorry, but there is something wrong.";
        plat::message_box(kTitleInstallationStartup, text.c_str());
    }
    if (!startup_file.empty()) {
        if (!plat::file_readable(startup_file.c_str())) {
            const std::string text = "The startup file \n\n" + startup_file + "\n\nor the jarfile " + java_archive +
                                     "\nis not available.\nSorry, but there is something wrong.";
            plat::message_box(kTitleInstallationStartup, text.c_str());
            return Tick::End;
        }
        const std::string shell = plat::kCommandProcessor;
        // The script receives the Java version as its first argument and the Java home as its
        // second; either may be empty.
        if (plat::process_start(shell, {shell, startup_file, java_version, java_home}, &started) != 0) {
            const std::string text = "Could not start <" + startup_file + " " + java_version + " " + java_home +
                                     ">\nSorry there is something wrong.";
            plat::message_box(kTitleSystemError, text.c_str());
            return Tick::End;
        }
        return Tick::Stay;
    }
    const std::string text = "The jarfile file \n\n" + java_archive + "\nor the setup \n" + startup_file +
                             "\n\nis not available.\nSorry, but there is something wrong.";
    plat::message_box(kTitleInstallation, text.c_str());
    return Tick::End;
}

void SplashDialog::DoModal()
{
    OnInitDialog();
    // With a time-out of 5000 the installer is started after 1000 ms and the window closes after
    // 5000 ms. Without one, timer 1 ticks every second to poll.
    const int64_t timer1_period = timeout_ms >= 0 ? timeout_ms : kPollPeriod;
    const int64_t start = plat::steady_ms();
    int64_t timer1_due = start + timer1_period;
    const int64_t timer2_due = start + kTimer2Period;
    for (;;) {
        if (g_close_requested) {
            // Reset here, so that a later window is not closed by the same request.
            g_close_requested = 0;
            return;
        }
        const int64_t now = plat::steady_ms();
        // At the same moment timer 2 comes first, so that a time-out of one
        // second still starts the installer.
        if (timer2_running_ && now >= timer2_due) {
            if (OnTimer2() == Tick::End)
                return;
            // Goes round again to read the clock anew, because a message box may have held up the
            // tick.
            continue;
        }
        if (now >= timer1_due) {
            if (OnTimer1() == Tick::End)
                return;
            // Only a poll (period 1000 ms) comes here: ticks missed while
            // the loop was held up are not made up for.
            timer1_due += timer1_period * ((now - timer1_due) / timer1_period + 1);
            continue;
        }
        // Both timers were found not yet due, so the wait is above zero; the cap below keeps it at
        // 1000 ms or less, and the cast to 32 bits loses nothing.
        int64_t next = timer1_due;
        if (timer2_running_ && timer2_due < next)
            next = timer2_due;
        int64_t wait = next - now;
        if (wait > kPollPeriod)
            wait = kPollPeriod;  // look at a close request at least every second
        plat::sleep_ms(static_cast<uint32_t>(wait));
    }
}

}  // namespace setup
