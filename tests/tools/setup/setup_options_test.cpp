#include "setup_app.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace setup_options_test {

namespace {

using setup::SetupApp;

// An application object below a fixed program directory, with the
// defaults.
SetupApp parsed(const std::string &options)
{
    SetupApp app;
    app.program_directory = "/opt/kit";
    app.SetDefaults();
    app.ParseOptions(options);
    return app;
}

TEST(SetupOptions, Defaults)
{
    SetupApp app = parsed("");
    EXPECT_EQ(app.startup_file, "");
    EXPECT_EQ(app.poll_file, "%TEMP%\\splash.tmp");
    EXPECT_EQ(app.title, "Installer");
    EXPECT_EQ(app.required_java_version, "");
    EXPECT_EQ(app.java_archive, "");
    EXPECT_EQ(app.timeout_ms, -1);
}

TEST(SetupOptions, ValuesByKey)
{
    struct Case {
        const char *options;
        const char *title;
        const char *archive;
        const char *startup;
        int32_t timeout;
    };
    const Case cases[] = {
        // A blank behind the last value.
        {"-timeout 5000 ", "Installer", "", "", 5000},
        // A hyphen inside a word belongs to the value; blanks inside too.
        {"-title Mega-Setup for all -jar kit.jar", "Mega-Setup for all", "/opt/kit/kit.jar", "", -1},
        // A last key without a blank behind it is dropped.
        {"-timeout 7 -title", "Installer", "", "", 7},
        // Keys in any case; unknown keys are skipped.
        {"-TITLE Big -Colour red -TimeOut 30", "Big", "", "", 30},
        // Blanks around a value are taken off.
        {"-title    Spaced   -startup run.sh", "Spaced", "", "/opt/kit/run.sh", -1},
        // A drive letter, a backslash or a slash keeps the path as it is.
        {"-startup D:\\kit\\run.bat -jar \\\\server\\kit.jar", "Installer", "\\\\server\\kit.jar", "D:\\kit\\run.bat",
         -1},
        {"-startup /srv/kit/run.sh", "Installer", "", "/srv/kit/run.sh", -1},
        // An empty value.
        {"-title  -timeout 3", "", "", "", 3},
        {"-title ", "", "", "", -1},
        // Text before the first hyphen is not an option.
        {"words -title T", "T", "", "", -1},
        // The value of a later key replaces that of an earlier one.
        {"-title A -title B", "B", "", "", -1},
        // A value ends at the next blank-hyphen: " -x" starts a key that is
        // dropped for want of a blank.
        {"-title a -x", "a", "", "", -1},
    };
    for (const Case &c : cases) {
        SetupApp app = parsed(c.options);
        EXPECT_EQ(app.title, c.title) << c.options;
        EXPECT_EQ(app.java_archive, c.archive) << c.options;
        EXPECT_EQ(app.startup_file, c.startup) << c.options;
        EXPECT_EQ(app.timeout_ms, c.timeout) << c.options;
    }
}

TEST(SetupOptions, OtherKeys)
{
    SetupApp app = parsed("-pollfile /tmp/up.flag -requiredjavaversion 1.4 -jar C:relative.jar");
    EXPECT_EQ(app.poll_file, "/tmp/up.flag");
    EXPECT_EQ(app.required_java_version, "1.4");
    EXPECT_EQ(app.java_archive, "C:relative.jar");
}

TEST(SetupOptions, ValuesOfAnyLength)
{
    const std::string title(5000, 't');
    const std::string archive = std::string(3000, 'a') + ".jar";
    SetupApp app = parsed("-title " + title + " -jar " + archive);
    EXPECT_EQ(app.title, title);
    EXPECT_EQ(app.java_archive, "/opt/kit/" + archive);
}

TEST(SetupOptions, TimeOutFromLeadingDigits)
{
    struct Case {
        const char *text;
        int32_t value;
    };
    const Case cases[] = {
        {"5000", 5000},
        {"12ms", 12},
        {"abc", 0},
        {"-1", -1},
        {"-250", -250},
        {"+40", 40},
        {"", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setup::LeadingNumber(c.text), c.value) << c.text;
}

TEST(SetupOptions, ProgramDirectoryIsThatOfTheRunningProgram)
{
    const std::string directory = setup::ProgramDirectory();
    SetupApp app;
    EXPECT_EQ(app.program_directory, directory);
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    // The test program lies in that directory.
    EXPECT_EQ(access((directory + "/tools_setup_test").c_str(), X_OK), 0) << directory;
}

TEST(JavaVersions, Order)
{
    struct Case {
        const char *a;
        const char *b;
        int order;  // sign of the comparison
    };
    const Case cases[] = {
        {"1.4", "1.3.1", 1},
        {"1.4", "1.4.2", -1},
        {"1.4", "1.4", 0},
        {"1.4", "", 1},
        {"", "", 0},
        {"", "1.3", -1},
        // Runs of digits compare as numbers.
        {"9", "17", -1},
        {"1.9", "1.10", -1},
        {"1.8.0_91", "1.8.0_101", -1},
        {"01.4", "1.4", 0},
        {"123456789012345678901234567890", "9", 1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1},
        // Other characters compare as bytes.
        {"1.4a", "1.4b", -1},
        {"1.4-ea", "1.4.0", -1},
        {"1.\xE9", "1.e", 1},
    };
    for (const Case &c : cases) {
        const int got = setup::CompareJavaVersions(c.a, c.b);
        const int back = setup::CompareJavaVersions(c.b, c.a);
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " / " << c.b;
        EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " / " << c.a;
    }
}

}  // namespace

}  // namespace setup_options_test
