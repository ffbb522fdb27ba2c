// The installation start-up program: its application object, which reads
// the options and the installed Java runtime and decides what runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace setup {

// The application object: the program's settings, in the order it keeps
// them.  Texts are of any length.
class SetupApp {
public:
    // Takes the program directory from the running program.
    SetupApp();

    // The whole run: defaults, options, Java lookup, then the installation
    // script, the Java message or the splash window.  `options` are the
    // program's arguments joined by single blanks.  Every path ends here; the
    // program's exit code is 0 in every case.
    void InitInstance(std::string_view options);

    // The defaults of every field but the program directory.
    void SetDefaults();
    // Parses the options into the fields (see setup_options.cpp).
    void ParseOptions(std::string_view options);
    // Reads the current Java version and Java home from the machine registry.
    void LookUpJava();

    // A start-up file or Java archive named by an option: a value that begins
    // with '/' or '\' or has a colon as its second character is taken as it
    // stands; any other is put below the program directory.
    std::string ResolvePath(std::string_view value) const;

    std::string program_directory;
    std::string startup_file;
    std::string poll_file;
    std::string title;
    std::string required_java_version;
    std::string current_java_version;
    std::string java_home;
    std::string java_archive;
    int32_t timeout_ms = -1;

    // The process the run started (the command processor or java), 0 when
    // none; the program does not wait for it.
    pid_t started = 0;
};

// The directory of the running program, or the current directory when the
// program's path cannot be told.
std::string ProgramDirectory();

// Compares two Java versions as strcmp does (negative, 0, positive when a
// sorts before, with or after b): runs of digits compare as numbers, every
// other character as an unsigned byte, and a version that is the beginning
// of the other sorts first.
int CompareJavaVersions(std::string_view a, std::string_view b);

// The option routines, one per key the program knows; each stores the
// option's value (blanks already taken off both ends).
namespace options {
void startup(SetupApp &app, std::string_view value);
void jar(SetupApp &app, std::string_view value);
void requiredjavaversion(SetupApp &app, std::string_view value);
void pollfile(SetupApp &app, std::string_view value);
void title(SetupApp &app, std::string_view value);
void timeout(SetupApp &app, std::string_view value);
}  // namespace options

// The leading decimal number of a text (an optional sign, then digits; 0
// when there are none), clamped to 32 bits.
int32_t LeadingNumber(std::string_view text);

// Texts and names the program shows and uses.
inline constexpr const char *kDefaultPollFile = "%TEMP%\\splash.tmp";
inline constexpr const char *kDefaultTitle = "Installer";
inline constexpr const char *kInstallScript = "install/setup.sh";
inline constexpr const char *kJavaDownloadSite = "https://www.java.com/download/";
inline constexpr const char *kJavaRuntimeKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
inline constexpr const char *kJavaDevelopmentKitKey = "SOFTWARE\\JavaSoft\\Java Development Kit";

}  // namespace setup
