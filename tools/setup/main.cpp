// setup: starts the installation of the system.  Without options it runs
// install/setup.sh beside the program; with options it checks the installed
// Java runtime, shows the splash and starts the installer.  The exit code is
// 0 in every case.
#include <csignal>
#include <string>

#include "setup_app.h"
#include "splash_dialog.h"

namespace {

void close_splash(int) { setup::SplashDialog::Close(); }

}  // namespace

int main(int argc, char **argv)
{
    // Closing the window: an interrupt, a hang-up or a termination request.
    struct sigaction action {};
    action.sa_handler = close_splash;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);

    std::string options;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            options += ' ';
        options += argv[i];
    }
    try {
        setup::SetupApp app;
        app.InitInstance(options);
    } catch (...) {
        // Out of memory: the program still ends with 0.
    }
    return 0;
}
