// The installation start-up program's run: defaults, options, the installed
// Java runtime, then the installation script, the Java message or the splash
// window.
#include "setup_app.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "splash_dialog.h"

namespace setup {

std::string ProgramDirectory()
{
    const std::string program = plat::program_path();
    const size_t slash = program.rfind('/');
    // The slash is dropped from the result, except for a program directly in the root:
    // "/opt/kit/setup" gives "/opt/kit", but "/setup" must give "/" and not an empty text.
    if (slash != std::string::npos && slash > 0)
        return program.substr(0, slash);
    if (slash == 0)
        return "/";
    return plat::current_directory();
}

// SetDefaults leaves program_directory alone, so the value set here survives the second call in
// InitInstance.
SetupApp::SetupApp() : program_directory(ProgramDirectory()) { SetDefaults(); }

void SetupApp::SetDefaults()
{
    startup_file.clear();
    poll_file = kDefaultPollFile;
    title = kDefaultTitle;
    required_java_version.clear();
    current_java_version.clear();
    java_home.clear();
    java_archive.clear();
    // A negative time-out means none: the splash window then polls for poll_file instead of
    // closing after a fixed time.
    timeout_ms = -1;
}

void SetupApp::LookUpJava()
{
    // The first of the two keys that exists.
    const char *key = nullptr;
    // The runtime environment is preferred; the development kit is tried when the first key is not
    // found.
    for (const char *candidate : {kJavaRuntimeKey, kJavaDevelopmentKitKey}) {
        std::vector<std::pair<std::string, std::string>> values;
        if (plat::registry_values(plat::Hive::Machine, candidate, &values) == plat::RegStatus::Found) {
            key = candidate;
            break;
        }
    }
    if (!key)
        return;
    std::string version;
    // Without a current version there is no subkey to look in, so both Java fields keep their
    // defaults.
    if (plat::registry_get(plat::Hive::Machine, key, "CurrentVersion", &version) != plat::RegStatus::Found)
        return;
    current_java_version = version;
    // The Java home is stored in a subkey named after the version: for "1.8" the key ends in
    // "\Java Runtime Environment\1.8".
    const std::string version_key = std::string(key) + "\\" + version;
    std::string home;
    if (plat::registry_get(plat::Hive::Machine, version_key.c_str(), "JavaHome", &home) == plat::RegStatus::Found)
        java_home = home;
    else
        java_home.clear();
}

namespace {

// Runs the installation script beside the program through the command
// processor.
void run_install_script(SetupApp &app)
{
    const std::string script = app.program_directory + "/" + kInstallScript;
    // Checked before the start, because the command processor itself would start even if the
    // script could not be read, and process_start would then report no failure.
    if (!plat::file_readable(script.c_str())) {
        const std::string text =
            "The startup file \n\n" + script + "\n\nis not available.\nSorry, but there is something wrong.";
        plat::message_box(kTitleInstallationStartup, text.c_str());
        return;
    }
    const std::string shell = plat::kCommandProcessor;
    if (plat::process_start(shell, {shell, script}, &app.started) != 0) {
        const std::string text = "Cannot start <" + shell + " " + script + ">\nSorry, there is something wrong.";
        plat::message_box(kTitleInstallationStartup, text.c_str());
    }
}

}  // namespace

void SetupApp::InitInstance(std::string_view options)
{
    // The defaults come before the options, since ParseOptions stores just the fields whose
    // options are given and would otherwise have its values wiped out.
    SetDefaults();
    ParseOptions(options);
    LookUpJava();

    // With neither a start-up file nor an archive, the script runs at once. The Java version is
    // not compared on this path, so a required version given alone has no effect.
    if (startup_file.empty() && java_archive.empty()) {
        run_install_script(*this);
        return;
    }

    // An unset requirement is empty and sorts no later than any version, so it passes even without
    // Java. If no Java was found the current version is empty, and any non-empty requirement is
    // refused. A required "1.8.0_91" is also refused against a current "1.8", which is the
    // beginning of it.
    if (CompareJavaVersions(required_java_version, current_java_version) > 0) {
        const std::string text = std::string(
                                     "It is required to install a (higher) Version of the Java Virtual Machine (JVM).\n"
                                     "You can find the required version at ") +
                                 kJavaDownloadSite +
                                 " or on CD locate in the kits directory.\n\n Please install Java " +
                                 required_java_version + " first";
        plat::message_box(kTitleJavaInstallation, text.c_str());
        return;
    }

    SplashDialog splash;
    splash.title = title;
    splash.timeout_ms = timeout_ms;
    splash.poll_file = poll_file;
    splash.java_version = current_java_version;
    splash.java_home = java_home;
    splash.java_archive = java_archive;
    splash.startup_file = startup_file;
    // Blocks until the window ends, so the process id is copied back afterwards. It remains 0 if
    // the window closed before anything was started.
    splash.DoModal();
    started = splash.started;
}

}  // namespace setup
