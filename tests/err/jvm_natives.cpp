// The natives of FwkStaticLibraryWriter called from C++ through one virtual
// machine started with -Xcheck:jni, which loads liberr.so as a Java program
// does.  Under the address sanitizer a leak check after the calls finds any
// converted text or list that a native kept.
#include <gtest/gtest.h>
#include <jni.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/embedded_jvm.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The test
// is nested because a compiler without __has_feature could not parse it in one condition.
#define ERR_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ERR_TEST_LEAK_CHECK 1
#endif
#ifdef ERR_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

JavaVM *g_vm = nullptr;
// A JNIEnv is valid only on the thread it was given to, so the tests have to run on the thread
// that started the machine.
JNIEnv *g_env = nullptr;
// The folder of the log, one for the program: the library keeps the value
// of ERR_PATH it has read once.
std::filesystem::path g_dir;

// Runs once around all tests. The log settings must be in place before the first native reads
// them, which is why they are made here and not in the fixture.
class JvmEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(ivtest::start_embedded_jvm(ERR_JAR, ERR_LIBRARY_DIR, &g_vm, &g_env), JNI_OK);
        // mkdtemp writes the final name into this array, so it has to be writable; setenv below
        // then copies the finished path.
        char dirTemplate[] = "/tmp/err_natives_XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        g_dir = dirTemplate;
        setenv("ERR_DEVICE", "FILE", 1);
        setenv("ERR_PATH", dirTemplate, 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(g_dir, ignored);
    }
};
// Googletest takes ownership of the environment and deletes it. The initializer runs before main,
// so it is registered before the tests start.
const auto *const g_jvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

class Natives : public ::testing::Test {
protected:
    JNIEnv *env = g_env;
    jclass writer = nullptr;

    void SetUp() override
    {
        ASSERT_NE(env, nullptr);
        // This thread does not return to Java between tests, so local references would pile up;
        // the frame lets PopLocalFrame release those of one test together.
        ASSERT_EQ(env->PushLocalFrame(64), 0);
        writer = env->FindClass("com/quendrel/fwk/exception/FwkStaticLibraryWriter");
        ASSERT_NE(writer, nullptr);
    }
    void TearDown() override
    {
        if (writer != nullptr) {
            // Closes the facility after each test, also when the test has left it open after Init.
            call("Close", "()V");
        }
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            ADD_FAILURE() << "a Java exception was left pending";
            env->ExceptionClear();
        }
        env->PopLocalFrame(nullptr);
    }

    template <typename... A>
    void call(const char *name, const char *signature, A... args)
    {
        jmethodID method = env->GetStaticMethodID(writer, name, signature);
        ASSERT_NE(method, nullptr) << name;
        // The arguments go through C varargs, so nothing converts them: their types must match the
        // signature exactly. A failed assertion here leaves only this helper, and the test goes
        // on.
        env->CallStaticVoidMethod(writer, method, args...);
        ASSERT_FALSE(env->ExceptionCheck()) << name << " threw";
    }
    jstring text(const char *value) { return env->NewStringUTF(value); }
    jobjectArray strings(std::initializer_list<const char *> values)
    {
        jclass stringClass = env->FindClass("java/lang/String");
        jobjectArray array = env->NewObjectArray(static_cast<jsize>(values.size()), stringClass, nullptr);
        jsize i = 0;
        for (const char *value : values) {
            jstring element = value != nullptr ? text(value) : nullptr;
            env->SetObjectArrayElement(array, i++, element);
            // Released in the loop so that a long list does not fill the local frame; the array
            // keeps the elements alive.
            env->DeleteLocalRef(element);
        }
        env->DeleteLocalRef(stringClass);
        return array;
    }
    std::string log()
    {
        std::ifstream in(g_dir / "asam_err.log");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void expect_no_leak()
    {
#ifdef ERR_TEST_LEAK_CHECK
        // The recoverable check reports leaks and returns instead of ending the process, so it can
        // run in several tests. Without the sanitizer this function does nothing.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory was left behind (see the leak report above)";
#endif
    }
};

constexpr const char *kInit = "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;)V";
constexpr const char *kPutParams = "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";
// Two codes taken in turn: no run of one code is suppressed.
constexpr jint kNotFound = static_cast<jint>(0x8000002Au);
constexpr jint kNotImplemented = static_cast<jint>(0x8000002Bu);

TEST_F(Natives, PutParamsWithFourStringsKeepsNoneOfThem)
{
    call("Init", kInit, text("natives_test"), text("1.0"), nullptr);
    jstring file = text("Caller.java");
    jstring revision = text("1.2");
    jstring line = text("314");
    // Even rounds report kNotFound and odd ones kNotImplemented. The first three strings are
    // reused, while the parameter is new each time, so a kept copy would add up over 50 calls.
    for (int i = 0; i < 50; ++i) {
        jstring parameter = text(("event " + std::to_string(i)).c_str());
        call("PutParams", kPutParams, i % 2 == 0 ? kNotFound : kNotImplemented, file, revision, line, parameter);
        env->DeleteLocalRef(parameter);
    }
    // Event 49 is the last one, so its text shows that reporting worked up to the end.
    EXPECT_NE(log().find("event 49"), std::string::npos) << log();
    expect_no_leak();
}

TEST_F(Natives, InitWithArgumentsKeepsNoneOfThem)
{
    for (int i = 0; i < 20; ++i) {
        // A null element and a text with a line break are passed as well, so their conversion is
        // part of the leak check.
        jobjectArray arguments = strings({"-first", nullptr, "last\nline"});
        call("Init", kInit, text("natives_test"), text("1.0"), arguments);
        env->DeleteLocalRef(arguments);
        call("Close", "()V");
    }
    // Other words than in the loop, so the text found in the shared log can only come from this
    // Init, which joins the arguments with a blank.
    jobjectArray arguments = strings({"-start", "now"});
    call("Init", kInit, text("natives_test"), text("1.0"), arguments);
    EXPECT_NE(log().find("-start now"), std::string::npos) << log();
    expect_no_leak();
}

}  // namespace
