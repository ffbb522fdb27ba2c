// The binding's frame and converters, called from C++ in one virtual machine
// started with -Xcheck:jni (CTest fails the program on any of its warnings).
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binding.h"
#include "ivrel_datatypes.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_thread.h"
#include "support/embedded_jvm.h"
#include "varnek_blob.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_instance_element.h"
#include "varnek_sequences.h"

using namespace varnekjava;

namespace {

// Both stay null until JvmEnvironment::SetUp has run, which is before any fixture object is built,
// so a fixture can copy g_env in its member initialiser. A JNIEnv pointer belongs to the thread it
// was obtained on; the cases therefore have to run on the thread that started the virtual machine.
JavaVM *g_vm = nullptr;
JNIEnv *g_env = nullptr;

// Starts the virtual machine once for the whole program, ahead of the first case. A failed ASSERT
// in a global environment's SetUp makes GoogleTest skip the cases, so none runs with a null g_env.
// There is no TearDown: the machine lives until the process ends, and all cases share its loaded
// classes and whatever the binding has cached.
class JvmEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(ivtest::start_embedded_jvm(VARNEKJAVA_JAR, VARNEKJAVA_LIBRARY_DIR, &g_vm, &g_env), JNI_OK);
    }
};
// The variable exists for its initialiser, which registers the environment during static
// initialisation, before the tests are run. GoogleTest takes ownership of the object, so it must
// not be deleted here.
const auto *const g_jvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

// The kernel's error log in a folder of its own while it lives: the file
// "asam_err.log" that ERR_PATH and ERR_DEVICE = FILE name; closed and the
// settings emptied at its end.
class ErrorLogFile {
public:
    ErrorLogFile()
    {
        // mkdtemp replaces the six X characters in place, which is why the path is kept in a
        // writable string and handed over through data(). dir_ is set only when the folder was
        // made; otherwise it stays empty and ERR_PATH is set to an empty text.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnekjava-errors-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
        // The two settings are in place before ERR_Init runs, so the log is opened under them. The
        // closing ERR_Reset lets a case start without an error recorded earlier.
        SysSetEnv("ERR_PATH", dir_.c_str());
        SysSetEnv("ERR_DEVICE", "FILE");
        ERR_Init("converters", "1", 0, nullptr);
        ERR_Reset();
    }
    ~ErrorLogFile()
    {
        // The log is closed before its folder is removed, so nothing writes into a deleted file.
        // The remove_all overload with an error_code reports failure through ec instead of
        // throwing, which matters because an exception must not leave a destructor.
        ERR_Close();
        SysSetEnv("ERR_PATH", "");
        SysSetEnv("ERR_DEVICE", "");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ErrorLogFile(const ErrorLogFile &) = delete;
    ErrorLogFile &operator=(const ErrorLogFile &) = delete;

    // Reads the whole log afresh at each call, so a case can look at it while it is still open for
    // writing. A file that does not exist gives an empty string, not an error. Binary mode leaves
    // line ends as they were written.
    std::string text() const
    {
        std::ifstream in(dir_ / "asam_err.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path dir_;
};

// Each case runs as one native call would: the thread registered with the
// kernel, its own local frame, nothing pending at its end.
class Converters : public ::testing::Test {
protected:
    // Copied when the fixture object is built, which GoogleTest does anew for each case, after the
    // global environment has been set up.
    JNIEnv *env = g_env;

    void SetUp() override
    {
        // The null check has to come first because the next line already calls through env. The
        // local frame holds the references a case creates, and TearDown drops them together; 64 is
        // the capacity asked for, so cases that loop over many objects push a smaller frame of
        // their own or delete references as they go.
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->PushLocalFrame(64), 0);
        jnienter(env, nullptr);
    }
    void TearDown() override
    {
        // The exception kept for the thread is emptied first and the thread's registration ended
        // after it. Only then is the virtual machine asked for a pending exception, so what it
        // reports was left by the case itself. ExceptionDescribe also clears the exception, which
        // keeps it from reaching the next case. The frame is popped last, since it frees every
        // local reference the case still held.
        ThreadSetException(0, nullptr);
        ThreadEnd();
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            ADD_FAILURE() << "a Java exception was left pending";
        }
        env->PopLocalFrame(nullptr);
    }

    // What the exit bracket throws: the pending exception, taken out of the
    // virtual machine again (NULL when none).
    jthrowable thrown()
    {
        // throwpending hands the exception the binding has saved for the thread to the virtual
        // machine. ExceptionOccurred returns a local reference that stays valid after
        // ExceptionClear, so the caller can inspect the object. The clear is needed because
        // ordinary JNI calls are not allowed while an exception is pending, and -Xcheck:jni would
        // warn about them.
        throwpending(env);
        jthrowable e = env->ExceptionOccurred();
        env->ExceptionClear();
        return e;
    }
    // Looks only at the exception saved for the thread and does not throw or remove it, so a case
    // can ask whether a conversion failed without changing the outcome of a later thrown().
    bool raised() { return ThreadGetException(0) != nullptr; }

    // The path uses slashes, as JNI expects, whereas class_name() returns names with dots. A class
    // that is not found also leaves a Java exception pending, which TearDown reports if nothing
    // clears it first.
    jclass cls(const char *path)
    {
        jclass c = env->FindClass(path);
        EXPECT_NE(c, nullptr) << path;
        return c;
    }
    template <typename... A>
    jobject make(const char *path, const char *sig, A... args)
    {
        // The arguments pass through a C variable argument list, so the compiler does not check
        // them against sig. Their types must fit the signature after the usual promotions: callers
        // write jshort{7} for an S parameter and nullptr for a null object. A mismatch would hand
        // the constructor wrong bits without any compile error.
        jclass c = cls(path);
        jmethodID id = env->GetMethodID(c, "<init>", sig);
        EXPECT_NE(id, nullptr) << path << sig;
        jobject object = env->NewObject(c, id, args...);
        EXPECT_FALSE(env->ExceptionCheck()) << path;
        return object;
    }
    jobject longlong(int32_t high, int32_t low) { return make("org/asam/ods/T_LONGLONG", "(II)V", high, low); }
    jint int_field(jobject o, const char *name)
    {
        // The field id is looked up in the object's own class at each call, so the helper works
        // for any class that has an int field of this name. The object must not be null.
        return env->GetIntField(o, env->GetFieldID(env->GetObjectClass(o), name, "I"));
    }
    jobject object_field(jobject o, const char *name, const char *sig)
    {
        return env->GetObjectField(o, env->GetFieldID(env->GetObjectClass(o), name, sig));
    }
    std::string text(jstring s)
    {
        // A null Java string gives the marker "<null>", so that a failed comparison tells it apart
        // from an empty text. Other strings go through the converter under test, and its buffer,
        // allocated with malloc, is released here. Line feeds therefore come out as CR LF.
        if (s == nullptr) {
            return "<null>";
        }
        char *c = javastring2string(env, s);
        std::string r = c != nullptr ? c : "";
        std::free(c);
        return r;
    }
    std::string class_name(jobject o)
    {
        // Asks Java for Class.getName, which writes packages with dots and object arrays in the
        // form "[Lpackage.Name;". The expected names in the cases are spelled that way.
        jclass c = env->GetObjectClass(o);
        jmethodID getName = env->GetMethodID(env->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;");
        auto *name = static_cast<jstring>(env->CallObjectMethod(c, getName));
        EXPECT_FALSE(env->ExceptionCheck());
        return text(name);
    }
    jobject call(jobject o, const char *name, const char *sig)
    {
        // For methods without arguments that return an object or an array; a primitive result
        // needs the matching JNI call instead. The full signature picks the overload, because the
        // Java unions use one name such as "shortSeq" both for reading and for setting.
        jmethodID id = env->GetMethodID(env->GetObjectClass(o), name, sig);
        EXPECT_NE(id, nullptr) << name << sig;
        jobject result = env->CallObjectMethod(o, id);
        EXPECT_FALSE(env->ExceptionCheck()) << name;
        return result;
    }
    void set(jobject o, const char *name, const char *sig, jobject value)
    {
        // Calls a setter with one object argument. On the Java unions the setter also decides the
        // type: after setting "longSeq" the converted union reports DS_LONG. A failed ASSERT
        // leaves only this helper, and the calling case goes on.
        jmethodID id = env->GetMethodID(env->GetObjectClass(o), name, sig);
        ASSERT_NE(id, nullptr) << name << sig;
        env->CallVoidMethod(o, id, value);
        ASSERT_FALSE(env->ExceptionCheck());
    }
    // Reads the number through the binding's own converter, so the cases that compare error codes
    // and severities also depend on javaobject2enum.
    int32_t enum_value(jobject o) { return javaobject2enum(env, o); }
    jobject data_type(int32_t type) { return make("org/asam/ods/DataType", "(I)V", type); }
};

// ---- the frame --------------------------------------------------------------

struct ExceptionCase {
    // The error number given to the kernel, followed by the three numbers the Java exception must
    // carry for it: the value of errCode, the minorCode and the value of sevFlag.
    uint32_t code;
    int32_t errorCode;
    int32_t minorCode;
    int32_t severity;
};

TEST_F(Converters, KernelErrorsBecomeAoExceptionsByTheirNumber)
{
    // Two of the rows share errorCode 12 and differ in minorCode, 3001 and 2500: the second number
    // keeps apart kernel errors that have no error code of their own in Java. The rows also cover
    // both severities, 2 and 3.
    const ExceptionCase cases[] = {
        {AO_DUPLICATE_NAME, 8, 0, 3},
        {AO_WRONG_OBJECT, 12, 3001, 3},
        {AO_NOT_FOUND, 42, 0, 2},
        {AO_UNKNOWN_UNICODE_CHAR, 12, 2500, 2},
    };
    for (const ExceptionCase &c : cases) {
        // Each round starts without a recorded error, so makeexception builds the exception from
        // the error put on the next line and not from the round before.
        ERR_Reset();
        ERR_Put(c.code, "test", IVREL_REVISION, 1, "the parameter");
        makeexception(env, "Native.cpp", 42);
        jthrowable e = thrown();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(class_name(e), "org.asam.ods.AoException");
        EXPECT_EQ(enum_value(object_field(e, "errCode", "Lorg/asam/ods/ErrorCode;")), c.errorCode);
        EXPECT_EQ(enum_value(object_field(e, "sevFlag", "Lorg/asam/ods/SeverityFlag;")), c.severity);
        EXPECT_EQ(int_field(e, "minorCode"), c.minorCode);
        const std::string reason = text(static_cast<jstring>(object_field(e, "reason", "Ljava/lang/String;")));
        // A description with the mark 0x04 takes the parameter in its place;
        // any other gets a line of its own.
        const std::string description = ERR_GetMessage(c.code, 1);
        const size_t mark = description.find('\x04');
        // For a description "A\x04B" the expected text is "Athe parameterB", the mark itself being
        // removed. For a description "A" without the mark it is "A", a CR LF and "Parameter: the
        // parameter". The source place passed to makeexception follows as the last line in both
        // forms.
        const std::string expected = mark != std::string::npos
                                         ? description.substr(0, mark) + "the parameter" + description.substr(mark + 1)
                                         : description + "\r\nParameter: the parameter";
        EXPECT_EQ(reason, expected + "\r\nFile Native.cpp, line 42");
    }
}

TEST_F(Converters, NoRecordedErrorRaisesNothingAndTheLaterFailureWins)
{
    // Without a recorded error makeexception must leave no exception behind, so a native can call
    // it whether or not something failed. The two failures after it are recorded before anything
    // is thrown; the 42 expected at the end belongs to AO_NOT_FOUND, the second one, so the later
    // exception has replaced the earlier.
    makeexception(env, "Native.cpp", 1);
    EXPECT_EQ(thrown(), nullptr);
    ERR_Put(AO_DUPLICATE_NAME, "test", IVREL_REVISION, 1, "first");
    makeexception(env, "Native.cpp", 1);
    ERR_Put(AO_NOT_FOUND, "test", IVREL_REVISION, 2, "second");
    makeexception(env, "Native.cpp", 2);
    jthrowable e = thrown();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(enum_value(object_field(e, "errCode", "Lorg/asam/ods/ErrorCode;")), 42);
}

TEST_F(Converters, JavaExceptionsAboutMemoryBecomeNoMemoryOthersStay)
{
    // The Java error is only constructed, not thrown: checkexception receives the object itself.
    // An OutOfMemoryError must come out as an AoException with error code 40, while the
    // IllegalStateException further down must come out with its own class. The reset between them
    // keeps the first error from influencing the second half.
    jthrowable oom = static_cast<jthrowable>(make("java/lang/OutOfMemoryError", "()V"));
    checkexception(env, oom, "Native.cpp", 7);
    jthrowable e = thrown();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(class_name(e), "org.asam.ods.AoException");
    EXPECT_EQ(enum_value(object_field(e, "errCode", "Lorg/asam/ods/ErrorCode;")), 40);

    ERR_Reset();
    jthrowable other = static_cast<jthrowable>(make("java/lang/IllegalStateException", "()V"));
    checkexception(env, other, "Native.cpp", 8);
    e = thrown();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(class_name(e), "java.lang.IllegalStateException");
}

// An out-of-memory error is never dropped: not behind a warning the call
// recorded before, nor by a converter clearing what a JNI call left pending
// (which prints nothing of it either).
TEST_F(Converters, OutOfMemoryIsRaisedAfterAWarningAndThroughAClear)
{
    // Turns the error number into one of warning level: the mask clears the two highest bits and
    // the OR sets them to binary 10. A number 0xC0000123, for example, would become 0x80000123,
    // with the lower thirty bits unchanged.
    const uint32_t warning = (AO_NOT_FOUND & 0x3FFFFFFFu) | 0x80000000u;
    // The two rounds reach the same end by different ways. In one the error is really thrown in
    // the virtual machine and clear_pending has to notice it while clearing; in the other
    // checkexception gets the object directly. Both must leave nothing pending in Java and yield
    // error code 40, although the warning was recorded earlier.
    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "checked");
        ERR_Reset();
        ERR_Put(warning, "test", IVREL_REVISION, 1, "Application element with base id 40");
        auto oom = static_cast<jthrowable>(make("java/lang/OutOfMemoryError", "()V"));
        if (cleared) {
            ASSERT_EQ(env->Throw(oom), 0);
            EXPECT_TRUE(clear_pending(env));
        } else {
            checkexception(env, oom, "Native.cpp", 9);
        }
        EXPECT_FALSE(env->ExceptionCheck());
        jthrowable e = thrown();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(class_name(e), "org.asam.ods.AoException");
        EXPECT_EQ(enum_value(object_field(e, "errCode", "Lorg/asam/ods/ErrorCode;")), 40);
    }
}

// A Java exception that a failed JNI call left and the binding drops is
// written to the error log with its class and message, never described on
// the program's standard error; the call's own last error stays.
TEST_F(Converters, DroppedJavaExceptionsGoToTheErrorLogNotStandardError)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Both functions must behave alike in everything checked below.
        bool (*drop)(JNIEnv *);
    };
    const Case cases[] = {
        {"clear", [](JNIEnv *e) { return clear_pending(e); }},
        {"drop", [](JNIEnv *e) { return drop_pending(e); }},
    };
    ErrorLogFile log;
    for (const Case &c : cases) {
        ERR_Reset();
        ERR_Put(AO_NOT_FOUND, "test", IVREL_REVISION, 1, "the call's own");
        // The name of the round is part of the message because both rounds write to the same log.
        // Without it the search in the second round could be satisfied by the entry of the first.
        const std::string message = std::string("odd state ") + c.name;
        ASSERT_EQ(env->ThrowNew(cls("java/lang/IllegalStateException"), message.c_str()), 0);
        bool dropped = false;
        // GoogleTest captures the process's standard error stream itself, so output printed by the
        // virtual machine is caught as well. No ASSERT stands between starting and reading the
        // capture: leaving the case there would keep it active, and it can only be started once at
        // a time.
        testing::internal::CaptureStderr();
        dropped = c.drop(env);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_TRUE(dropped) << c.name;
        EXPECT_FALSE(env->ExceptionCheck()) << c.name;
        // Dropping means that the exception is neither kept for the thread nor allowed to replace
        // the recorded error: AO_NOT_FOUND must still be the last one even though a line about the
        // exception has just been logged.
        EXPECT_FALSE(raised()) << c.name;
        EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND) << c.name;
        EXPECT_NE(log.text().find("Java exception dropped: java.lang.IllegalStateException: " + message),
                  std::string::npos)
            << c.name << ": " << log.text();
        // The return value says whether something was pending. The first call removed the
        // exception, so a second one has to answer false.
        EXPECT_FALSE(c.drop(env)) << c.name << ": nothing pending";
    }
    ERR_Reset();
}

TEST_F(Converters, ProxiesGiveTheirObjectWithAReference)
{
    // The references must balance: the case releases one for javaobject2object and one at its end
    // for the blob it created. The pointer from getcobjptr is only compared and needs no release.
    Blob *blob = Blob_Create("h", nullptr);
    jobject proxy = object2javaobject(env, blob, __FILE__, __LINE__);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(class_name(proxy), "com.quendrel.ods.ivrel.Blob");
    // The cache begins empty and the first getcobjptr has to fill it, so that later calls with the
    // same cache can skip the field lookup.
    FieldCache cache{nullptr};
    EXPECT_EQ(getcobjptr(env, proxy, cache), blob);
    EXPECT_NE(cache.load(), nullptr);
    void *object = javaobject2object(env, proxy);
    EXPECT_EQ(object, blob);
    releaseRef(object);
    EXPECT_FALSE(raised());

    // A null object and an object that is no proxy are told apart by the recorded error,
    // AO_NO_OBJECT and AO_NO_FIELDID. The reset between them makes sure the second check sees a
    // new error. The final thrown() also takes the exception away, which the teardown would
    // otherwise have to discard.
    EXPECT_EQ(javaobject2object(env, nullptr), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    ERR_Reset();
    EXPECT_EQ(javaobject2object(env, env->NewStringUTF("no proxy")), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_FIELDID);
    EXPECT_NE(thrown(), nullptr);
    releaseRef(blob);
}

// ---- classes and object lists -----------------------------------------------

TEST_F(Converters, InstancesTakeTheClassOfTheirBaseElement)
{
    // The base id given to the instance selects the Java class: 3 gives Measurement and 38 gives
    // SubMatrix, while 4 has no class of its own here and falls back to InstanceElement.
    const std::pair<int32_t, const char *> cases[] = {
        {3, "com.quendrel.ods.ivrel.Measurement"},
        {38, "com.quendrel.ods.ivrel.SubMatrix"},
        {4, "com.quendrel.ods.ivrel.InstanceElement"},
    };
    for (auto [baseId, name] : cases) {
        InstanceElement *instance = InstanceElement_Create(nullptr, baseId);
        ASSERT_NE(instance, nullptr);
        jobject proxy = object2javaobject(env, instance, __FILE__, __LINE__);
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(class_name(proxy), name);
        releaseRef(instance);
    }
}

TEST_F(Converters, ObjectsWithoutJavaClassAreReported)
{
    // A zeroed header with just its type set is enough, because the class name is chosen from the
    // object type. The structure lives on the stack and must not be passed to releaseRef. The
    // parameter text expected below contains the numeric value of the type, and the copy returned
    // by ERR_GetLastParameter is the caller's to free.
    ObjectHeader service{};
    service.ObjType = OBJ_API_AOSERVICE;
    EXPECT_EQ(object2classname(&service), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT);
    char *parameter = ERR_GetLastParameter();
    EXPECT_STREQ(parameter, "Objecttype 2015 not supported by Java");
    std::free(parameter);
}

TEST_F(Converters, ObjectListsFillAnArrayOfTheNativesClass)
{
    // A measurement first, a plain instance after it: both fit the
    // instance class the native names.
    ObjectList *list = ObjectListCreate(2);
    list->objects[0] = InstanceElement_Create(nullptr, 3);
    list->objects[1] = InstanceElement_Create(nullptr, 4);
    const char *instances = "com/quendrel/ods/ivrel/InstanceElement";
    jobjectArray array = objectlist2objectarray(env, list, instances, __FILE__, __LINE__);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(class_name(array), "[Lcom.quendrel.ods.ivrel.InstanceElement;");
    ASSERT_EQ(env->GetArrayLength(array), 2);
    EXPECT_EQ(class_name(env->GetObjectArrayElement(array, 0)), "com.quendrel.ods.ivrel.Measurement");
    EXPECT_EQ(class_name(env->GetObjectArrayElement(array, 1)), "com.quendrel.ods.ivrel.InstanceElement");
    EXPECT_FALSE(raised());
    // The proxies hold the references the array took; the list gives back its own.
    for (jsize i = 0; i < 2; ++i) {
        // Each proxy carries the native pointer as a number, and this reference is released here
        // by hand since the case does not close the proxies from Java.
        FieldCache cache{nullptr};
        releaseRef(getcobjptr(env, env->GetObjectArrayElement(array, i), cache));
    }
    ObjectListDelete(list);

    // An empty list: an empty array of the class, nothing raised; a missing
    // one: the same array and the recorded error raised.
    ObjectList *empty = ObjectListCreate(1);
    array = objectlist2objectarray(env, empty, instances, __FILE__, __LINE__);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(env->GetArrayLength(array), 1);
    EXPECT_EQ(env->GetObjectArrayElement(array, 0), nullptr);
    ObjectListDelete(empty);
    // The missing list stands for a getter that failed: the getter's error is recorded first and
    // the converter then sees null. It must return a typed array of length 0 together with the
    // exception, so the caller gets both.
    ERR_Put(AO_NOT_FOUND, "test", IVREL_REVISION, 1, "none");
    array = objectlist2objectarray(env, nullptr, instances, __FILE__, __LINE__);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(env->GetArrayLength(array), 0);
    EXPECT_EQ(class_name(array), "[Lcom.quendrel.ods.ivrel.InstanceElement;");
    EXPECT_NE(thrown(), nullptr);
}

TEST_F(Converters, LargeListsKeepFewLocalReferences)
{
    // Inside a frame of 16 local references: one reference left behind per
    // element would make the virtual machine warn, which fails the program.
    constexpr int32_t kCount = 100000;
    ObjectList *list = ObjectListCreate(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        list->objects[i] = Blob_Create(nullptr, nullptr);
    }
    // The small frame is pushed after the list was filled and directly before the conversion, so
    // it measures the converter's use of references. The loop that follows has to delete each
    // element's reference for the same reason: 100000 of them would not fit either.
    ASSERT_EQ(env->PushLocalFrame(16), 0);
    jobjectArray array = objectlist2objectarray(env, list, "org/asam/ods/Blob", __FILE__, __LINE__);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(env->GetArrayLength(array), kCount);
    for (jsize i = 0; i < kCount; ++i) {
        jobject proxy = env->GetObjectArrayElement(array, i);
        FieldCache cache{nullptr};
        releaseRef(getcobjptr(env, proxy, cache));
        env->DeleteLocalRef(proxy);
    }
    env->PopLocalFrame(nullptr);
    ObjectListDelete(list);

    std::vector<char> packed;
    // Builds the packed form of a text sequence: the texts lie one behind the other, each ended by
    // a zero byte. 100000 texts "a" take 200000 bytes, and the count passed to the converter tells
    // it where to stop.
    for (int32_t i = 0; i < kCount; ++i) {
        packed.push_back('a');
        packed.push_back('\0');
    }
    ASSERT_EQ(env->PushLocalFrame(16), 0);
    jobjectArray texts = stringsequence2objectarray(env, packed.data(), kCount, __FILE__, __LINE__);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(env->GetArrayLength(texts), kCount);
    env->PopLocalFrame(nullptr);
}

TEST_F(Converters, EnumerationsCarryTheirValue)
{
    jobject type = enum2javaobject(env, "DataType", DT_DOUBLE, __FILE__, __LINE__);
    EXPECT_EQ(javaobject2enum(env, type), DT_DOUBLE);
    EXPECT_FALSE(raised());
    // A failed getter's negative value: the object of 0, the error raised.
    ERR_Put(AO_NOT_FOUND, "test", IVREL_REVISION, 1, "none");
    type = enum2javaobject(env, "DataType", -1, __FILE__, __LINE__);
    EXPECT_EQ(javaobject2enum(env, type), 0);
    EXPECT_NE(thrown(), nullptr);
    ERR_Reset();
    // An unknown enumeration gives no object at all, unlike the negative value above, which still
    // produced the object of 0. The reset before it is needed so that AO_NOT_FOUND can only come
    // from this call, since the same number was put by hand earlier.
    EXPECT_EQ(enum2javaobject(env, "NoSuchEnum", 1, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_NE(thrown(), nullptr);
    // This object is made by the Java constructor and not by enum2javaobject, so reading its 1
    // tests the way from Java on its own.
    jobject append = make("org/asam/ods/SetType", "(I)V", 1);
    EXPECT_EQ(javaobject2enum(env, append), 1);
}

// ---- strings and primitives ----------------------------------------------------

TEST_F(Converters, TextsCrossAsLatin1WithCrLf)
{
    // Each row gives a Java text and the bytes it must have in C. "a\nb" has three UTF-16 units
    // and becomes the four bytes a, CR, LF, b; on the way back CR LF shrinks to one line feed, so
    // the length is three again. The letters U+00E9 become the single byte 0xE9.
    const std::pair<const char16_t *, const char *> cases[] = {
        {u"abc", "abc"},
        {u"a\nb", "a\r\nb"},
        {u"\u00e9t\u00e9", "\xe9t\xe9"},
        {u"", ""},
    };
    for (auto [java, c] : cases) {
        jstring s = env->NewString(reinterpret_cast<const jchar *>(java),
                                   static_cast<jsize>(std::char_traits<char16_t>::length(java)));
        // The converted text is allocated for the caller and released at the end of the round. The
        // comparison of the way back uses the raw UTF-16 units, so it does not depend on any text
        // conversion.
        char *converted = javastring2string(env, s);
        ASSERT_NE(converted, nullptr);
        EXPECT_STREQ(converted, c);
        jstring back = string2javastring(env, converted, __FILE__, __LINE__);
        EXPECT_EQ(env->GetStringLength(back), env->GetStringLength(s));
        const jchar *units = env->GetStringChars(back, nullptr);
        EXPECT_EQ(std::memcmp(units, java, sizeof(jchar) * static_cast<size_t>(env->GetStringLength(s))), 0);
        env->ReleaseStringChars(back, units);
        std::free(converted);
    }
    // None of the texts so far may have recorded even a warning, which makes the warning expected
    // for the wide character below the first one of this case.
    EXPECT_EQ(ERR_isOccured(), 0);
    // A character above U+00FF is dropped with a warning.
    jstring wide = env->NewString(reinterpret_cast<const jchar *>(u"a\u0100b"), 3);
    char *converted = javastring2string(env, wide);
    EXPECT_STREQ(converted, "ab");
    EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_UNICODE_CHAR);
    std::free(converted);
}

TEST_F(Converters, SmallRecordsCrossBothWays)
{
    // The halves are signed in Java and unsigned in C, with the bits unchanged: high -1 arrives as
    // 0xFFFFFFFF and returns as -1. The record is allocated for the caller, as are the range and
    // complex records below, and each is released with free.
    T_LONGLONG *id = javaobject2Int8(env, longlong(-1, 7));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->high, 0xFFFFFFFFu);
    EXPECT_EQ(id->low, 7u);
    jobject back = int82javaobject(env, id, __FILE__, __LINE__);
    EXPECT_EQ(int_field(back, "high"), -1);
    EXPECT_EQ(int_field(back, "low"), 7);
    std::free(id);

    ApplRelRange *range =
        javaobject2relationrange(env, make("org/asam/ods/RelationRange", "(SS)V", jshort{0}, jshort{-1}));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->max, -1);
    std::free(range);

    T_DCOMPLEX *c = javaobject2complex8(env, make("org/asam/ods/T_DCOMPLEX", "(DD)V", 1.5, -2.5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->imaginary, -2.5);
    std::free(c);

    // A byte array of length 0 goes and comes back empty.
    ByteStream *bytes = javaobject2bytestr(env, env->NewByteArray(0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->length, 0);
    EXPECT_EQ(env->GetArrayLength(bytestr2javaarray(env, bytes, __FILE__, __LINE__)), 0);
    ByteStreamDelete(bytes);

    // A null first element leaves its place 0; the later ones convert.
    jobjectArray ids = env->NewObjectArray(2, cls("org/asam/ods/T_LONGLONG"), nullptr);
    // Only index 1 is filled; index 0 keeps the null that NewObjectArray was given. The stream has
    // to keep both places, so the 5 must be found at index 1 and not move to the front.
    env->SetObjectArrayElement(ids, 1, longlong(0, 5));
    LongLongStream *stream = javaobjectarray2t_longlongseq(env, ids);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->stream[0].low, 0u);
    EXPECT_EQ(stream->stream[1].low, 5u);
    LongLongStreamDelete(stream);

    EXPECT_EQ(javaobject2Int8(env, nullptr), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_NE(thrown(), nullptr);
}

// ---- values ------------------------------------------------------------------------

// A C union through Java and back must hold the same value.
void expect_same_union(TS_Union *a, TS_Union *b)
{
    // Type and length are compared first and with ASSERT, because everything after relies on them:
    // the type selects the valid union member and the length bounds the memory comparisons. A
    // failed ASSERT leaves only this function, so the caller carries on with its clean-up.
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->dataType, a->dataType);
    ASSERT_EQ(b->length, a->length);
    const int32_t type = a->dataType;
    switch (type) {
    case DT_STRING:
    case DT_DATE: EXPECT_STREQ(b->value.stringVal, a->value.stringVal); break;
    case DT_BYTESTR:
        ASSERT_EQ(b->value.bytestrVal.length, a->value.bytestrVal.length);
        EXPECT_EQ(std::memcmp(b->value.bytestrVal.stream, a->value.bytestrVal.stream,
                              static_cast<size_t>(a->value.bytestrVal.length)),
                  0);
        break;
    case DT_BLOB:
        // For blobs only the length of the value and the header text are compared, not the bytes
        // of the value.
        ASSERT_EQ(b->value.blobVal.valueLength, a->value.blobVal.valueLength);
        EXPECT_STREQ(b->value.blobVal.header, a->value.blobVal.header);
        break;
    case DT_SHORT: EXPECT_EQ(b->value.shortVal, a->value.shortVal); break;
    case DT_FLOAT: EXPECT_EQ(b->value.floatVal, a->value.floatVal); break;
    case DT_BOOLEAN:
    case DT_BYTE: EXPECT_EQ(b->value.byteVal, a->value.byteVal); break;
    case DT_LONG:
    case DT_ENUM: EXPECT_EQ(b->value.longVal, a->value.longVal); break;
    case DT_DOUBLE: EXPECT_EQ(b->value.doubleVal, a->value.doubleVal); break;
    case DT_LONGLONG:
        EXPECT_EQ(std::memcmp(&b->value.longlongVal, &a->value.longlongVal, sizeof(T_LONGLONG)), 0);
        break;
    case DT_COMPLEX: EXPECT_EQ(std::memcmp(&b->value.complexVal, &a->value.complexVal, sizeof(T_COMPLEX)), 0); break;
    case DT_DCOMPLEX:
        EXPECT_EQ(std::memcmp(&b->value.dcomplexVal, &a->value.dcomplexVal, sizeof(T_DCOMPLEX)), 0);
        break;
    default: {
        // The size of one element for sequences stored as a plain block. The comparison at the end
        // covers size times length bytes, for example 8 * 2 = 16 for two DS_LONGLONG values. Types
        // with elements of varying size return from their own branch and never reach that
        // comparison, where size would still be 0.
        size_t size = 0;
        switch (type) {
        case DS_SHORT: size = 2; break;
        case DS_FLOAT:
        case DS_LONG:
        case DS_ENUM: size = 4; break;
        case DS_BOOLEAN:
        case DS_BYTE: size = 1; break;
        case DS_DOUBLE:
        case DS_LONGLONG:
        case DS_COMPLEX: size = 8; break;
        case DS_DCOMPLEX: size = 16; break;
        case DS_STRING:
        case DS_DATE:
        case DT_EXTERNALREFERENCE:
        case DS_EXTERNALREFERENCE: {
            // An external reference consists of three texts, so a sequence of two references holds
            // six packed texts, whereas a string or date sequence holds one text per element. The
            // byte size is worked out from this number of texts and must agree on both sides
            // before the bytes are compared.
            const int32_t texts = type == DS_STRING || type == DS_DATE ? a->length : 3 * a->length;
            const int32_t sa = StringSequenceCountToSize(a->value.stringSeq, texts);
            ASSERT_EQ(StringSequenceCountToSize(b->value.stringSeq, texts), sa);
            EXPECT_EQ(std::memcmp(a->value.stringSeq, b->value.stringSeq, static_cast<size_t>(sa)), 0);
            return;
        }
        case DS_BYTESTR: {
            const int32_t sa = ByteStreamSeqCountToSize(a->value.bytestrSeq, a->length);
            ASSERT_EQ(ByteStreamSeqCountToSize(b->value.bytestrSeq, b->length), sa);
            EXPECT_EQ(std::memcmp(a->value.bytestrSeq, b->value.bytestrSeq, static_cast<size_t>(sa)), 0);
            return;
        }
        default: FAIL() << "type " << type;
        }
        EXPECT_EQ(std::memcmp(a->value.block, b->value.block, size * static_cast<size_t>(a->length)), 0);
    }
    }
}

TEST_F(Converters, EveryUnionTypeCrossesBothWays)
{
    std::vector<TS_Union *> unions;
    // Remembers each new union and returns it so that a setter can fill it in the same statement.
    // A type added here is automatically converted, compared and deleted by the loop at the end.
    auto add = [&unions](TS_Union *u) {
        unions.push_back(u);
        return u;
    };
    TS_Union_SetString(add(TS_Union_Create()), const_cast<char *>("line\r\ntwo"));
    TS_Union_SetShort(add(TS_Union_Create()), -5);
    TS_Union_SetFloat(add(TS_Union_Create()), 1.25f);
    TS_Union_SetBoolean(add(TS_Union_Create()), 1);
    // 200 does not fit the signed byte of Java, where the same bits read as -56. Only a conversion
    // that keeps the bits brings 200 back.
    TS_Union_SetByte(add(TS_Union_Create()), 200);
    TS_Union_SetLong(add(TS_Union_Create()), -70000);
    TS_Union_SetDouble(add(TS_Union_Create()), 2.5e10);
    T_LONGLONG ll{7, 0xFFFFFFFFu};
    TS_Union_SetLongLong(add(TS_Union_Create()), &ll);
    TS_Union_SetDate(add(TS_Union_Create()), const_cast<char *>("20260101120000"));
    // The zero in the middle shows that byte strings are carried by their length and do not end at
    // a zero byte as texts do.
    unsigned char raw[] = {1, 0, 255};
    ByteStream bytes{3, raw};
    TS_Union_SetBytestr(add(TS_Union_Create()), &bytes);
    // The case gives up its own reference directly after setting the union, so from then on the
    // blob data depends only on what the union holds.
    Blob *blob = Blob_Create("header", &bytes);
    TS_Union_SetBlob(add(TS_Union_Create()), blob);
    releaseRef(blob);
    T_COMPLEX cx{1.5f, -2.0f};
    TS_Union_SetComplex(add(TS_Union_Create()), &cx);
    T_DCOMPLEX dcx{3.5, -4.0};
    TS_Union_SetDComplex(add(TS_Union_Create()), &dcx);
    TS_Union_SetEnum(add(TS_Union_Create()), 3);
    T_ExternalReference ref{const_cast<char *>("d"), const_cast<char *>("m"), const_cast<char *>("l")};
    TS_Union_SetExternalReference(add(TS_Union_Create()), &ref);
    // Makes a malloc copy for the setters that are handed a bare block. The case does not free
    // these blocks after passing them on, so each needs its own copy and an array on the stack
    // must not be passed instead. The complex and external reference setters get sequence records
    // on the stack.
    auto block = [](const void *data, size_t size) {
        void *b = std::malloc(size);
        std::memcpy(b, data, size);
        return b;
    };
    const int16_t shorts[] = {1, -2, 3};
    TS_Union_SetShortSeq(add(TS_Union_Create()), 3, static_cast<int16_t *>(block(shorts, sizeof shorts)));
    const float floats[] = {1.5f, 2.5f};
    TS_Union_SetFloatSeq(add(TS_Union_Create()), 2, static_cast<float *>(block(floats, sizeof floats)));
    const uint8_t flags[] = {1, 0, 1};
    TS_Union_SetBooleanSeq(add(TS_Union_Create()), 3, static_cast<uint8_t *>(block(flags, sizeof flags)));
    TS_Union_SetByteSeq(add(TS_Union_Create()), 3, static_cast<uint8_t *>(block(raw, sizeof raw)));
    const int32_t longs[] = {1, 2, 3};
    TS_Union_SetLongSeq(add(TS_Union_Create()), 3, static_cast<int32_t *>(block(longs, sizeof longs)));
    const double doubles[] = {0.5, -1e300};
    TS_Union_SetDoubleSeq(add(TS_Union_Create()), 2, static_cast<double *>(block(doubles, sizeof doubles)));
    const T_LONGLONG lls[] = {{1, 2}, {3, 4}};
    TS_Union_SetLongLongSeq(add(TS_Union_Create()), 2, static_cast<T_LONGLONG *>(block(lls, sizeof lls)));
    // Three packed texts in eight bytes: "a", an empty text and "b\r\nc". The empty one in the
    // middle checks that counting does not stop at two zero bytes in a row, and the last one that
    // CR LF survives both directions.
    const char texts[] = "a\0\0b\r\nc";
    TS_Union_SetStringSeq(add(TS_Union_Create()), 3, static_cast<char *>(block(texts, sizeof texts)));
    TS_Union_SetDateSeq(add(TS_Union_Create()), 3, static_cast<char *>(block(texts, sizeof texts)));
    T_COMPLEX cxs[] = {{1, 2}, {3, 4}};
    ComplexSequence cseq{2, cxs};
    TS_Union_SetComplexSeq(add(TS_Union_Create()), &cseq);
    T_DCOMPLEX dcxs[] = {{1, 2}};
    DComplexSequence dseq{1, dcxs};
    TS_Union_SetDComplexSeq(add(TS_Union_Create()), &dseq);
    // The middle entry has length 0 and no data pointer. It must keep its place in the packed
    // form, otherwise the third entry would move up and the count of 3 would no longer match.
    ByteStream list[] = {{3, raw}, {0, nullptr}, {1, raw}};
    int32_t size = 0;
    unsigned char *packed = ByteStreamList2ByteStreamSeq(list, 3, &size);
    TS_Union_SetByteStrSeq(add(TS_Union_Create()), 3, packed);
    T_ExternalReference refs[] = {{const_cast<char *>("d1"), const_cast<char *>("m1"), const_cast<char *>("l1")},
                                  {const_cast<char *>(""), const_cast<char *>("m2"), const_cast<char *>("l2")}};
    ExternalReferenceSequence rseq{2, refs};
    TS_Union_SetExternalReferenceSeq(add(TS_Union_Create()), &rseq);
    // A setter that had failed would leave an incomplete union, so this is ruled out before any
    // conversion is judged.
    ASSERT_EQ(ERR_isOccured(), 0);

    for (TS_Union *u : unions) {
        SCOPED_TRACE(DataTypeToName(static_cast<DataType>(u->dataType)));
        jobject java = ts_union2javaobject(env, u, __FILE__, __LINE__);
        ASSERT_NE(java, nullptr);
        // The type is first read from the Java object itself. A wrong type on the Java side thus
        // shows up separately, even if the way back happened to restore it.
        jobject discriminator = call(java, "discriminator", "()Lorg/asam/ods/DataType;");
        EXPECT_EQ(javaobject2enum(env, discriminator), u->dataType);
        TS_Union *back = javaobject2ts_union(env, java);
        expect_same_union(u, back);
        if (u->dataType == DT_BLOB) {
            // The blob's proxy holds a reference of its own.
            FieldCache cache{nullptr};
            releaseRef(getcobjptr(env, call(java, "blobVal", "()Lorg/asam/ods/Blob;"), cache));
        }
        EXPECT_FALSE(raised());
        EXPECT_EQ(ERR_isOccured(), 0);
        TS_Union_Delete(back);
        TS_Union_Delete(u);
        env->DeleteLocalRef(java);
    }
}

TEST_F(Converters, DsLongFromJavaHoldsItsValuesAndComesBack)
{
    // The union is built entirely in Java here, so the conversion to C is tested without first
    // going through ts_union2javaobject.
    jobject java = make("org/asam/ods/TS_Union", "()V");
    jintArray longs = env->NewIntArray(3);
    const jint values[] = {1, 2, 3};
    env->SetIntArrayRegion(longs, 0, 3, values);
    set(java, "longSeq", "([I)V", longs);
    TS_Union *u = javaobject2ts_union(env, java);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->dataType, DS_LONG);
    EXPECT_EQ(u->length, 3);
    EXPECT_EQ(u->value.longSeq[2], 3);
    TS_Union_Delete(u);
}

TEST_F(Converters, UnionTypesWithoutConversionAreReported)
{
    const int32_t five = 5;
    // The converter reports the type it cannot convert and still returns a Java union, so a caller
    // has to look at the recorded error and must not take a non-null object as success.
    TS_Union *id = TS_Union_CreateComplete(DT_ID, 1, &five);
    ASSERT_NE(id, nullptr);
    jobject java = ts_union2javaobject(env, id, __FILE__, __LINE__);
    EXPECT_NE(java, nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_NE(thrown(), nullptr);
    TS_Union_Delete(id);
}

TEST_F(Converters, SequenceRowsFromJavaGetOneIndexEntryEach)
{
    // DS_SHORT rows {1, 2} and {3}: element type DT_SHORT, three values,
    // the list {0, 2} (each row's first value).
    jobject java = make("org/asam/ods/TS_UnionSeq", "()V");
    jobjectArray rows = env->NewObjectArray(2, cls("[S"), nullptr);
    jshortArray first = env->NewShortArray(2);
    const jshort a[] = {1, 2};
    env->SetShortArrayRegion(first, 0, 2, a);
    jshortArray second = env->NewShortArray(1);
    const jshort b[] = {3};
    env->SetShortArrayRegion(second, 0, 1, b);
    env->SetObjectArrayElement(rows, 0, first);
    env->SetObjectArrayElement(rows, 1, second);
    set(java, "shortSeq", "([[S)V", rows);
    TS_UnionSeq *seq = javaobject2ts_unionseq(env, java);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(TS_UnionSeq_GetDataType(seq), DT_SHORT);
    ASSERT_EQ(TS_UnionSeq_GetLength(seq), 3);
    EXPECT_EQ(TS_UnionSeq_GetShort(seq)[2], 3);
    // The list holds the position of each row's first value, and a row ends where the next one
    // begins or at the total length. Entries {0, 2} with three values give rows of 2 - 0 = 2 and 3
    // - 2 = 1 values. The converted row at index 1 is checked for this length of 1 below.
    LongStream *index = TS_UnionSeq_GetIndexList(seq);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->count, 2);
    EXPECT_EQ(index->stream[0], 0);
    EXPECT_EQ(index->stream[1], 2);

    // And back: the same rows.
    jobject again = ts_unionseq2objectarray(env, seq, __FILE__, __LINE__);
    auto *outer = static_cast<jobjectArray>(call(again, "shortSeq", "()[[S"));
    ASSERT_EQ(env->GetArrayLength(outer), 2);
    auto *row = static_cast<jshortArray>(env->GetObjectArrayElement(outer, 1));
    ASSERT_EQ(env->GetArrayLength(row), 1);
    EXPECT_FALSE(raised());
    TS_UnionSeq_Delete(seq);
}

TEST_F(Converters, IndexListsThatDoNotAscendAreRefused)
{
    // Each list breaks a rule for the three values set below. {0, 5} and {0, 4} start the last row
    // behind the end, which would give lengths of 3 - 5 = -2 and 3 - 4 = -1; {2, 1} descends, so
    // its first row would have -1 values; {-1, 0} begins before the first value.
    const std::vector<std::vector<int32_t>> lists = {{0, 5}, {2, 1}, {-1, 0}, {0, 4}};
    for (const auto &entries : lists) {
        TS_UnionSeq *seq = TS_UnionSeq_Create();
        TS_UnionSeq_SetDataType(seq, DT_LONG);
        auto *values = static_cast<int32_t *>(std::calloc(3, sizeof(int32_t)));
        TS_UnionSeq_SetArray(seq, values, 3);
        LongStream *index = LongStreamCreate(static_cast<int32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            index->stream[i] = entries[i];
        }
        TS_UnionSeq_SetIndexList(seq, index);
        // The list is deleted as soon as it has been set, before the conversion reads the index,
        // so the sequence cannot depend on the caller's list. The block of values, in contrast, is
        // not freed here after TS_UnionSeq_SetArray.
        LongStreamDelete(index);
        ERR_Reset();
        // The refusal still returns a Java object, and only the recorded error and the exception
        // tell the caller that the rows were not converted.
        jobject java = ts_unionseq2objectarray(env, seq, __FILE__, __LINE__);
        EXPECT_NE(java, nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_IMPLEMENTATION_PROBLEM) << entries[0] << "," << entries[1];
        EXPECT_NE(thrown(), nullptr);
        TS_UnionSeq_Delete(seq);
    }
}

TEST_F(Converters, EverySequenceColumnCrossesBothWays)
{
    // One column type with the Java accessor that must hold its values and that accessor's
    // signature. The accessor is named explicitly because the conversion has to choose the member
    // that fits the element type.
    struct Column {
        int32_t type;
        const char *member;
        const char *sig;
    };
    const Column columns[] = {
        {DT_SHORT, "shortVal", "()[S"},
        {DT_FLOAT, "floatVal", "()[F"},
        {DT_BYTE, "byteVal", "()[B"},
        {DT_LONG, "longVal", "()[I"},
        {DT_DOUBLE, "doubleVal", "()[D"},
        {DT_ENUM, "enumVal", "()[I"},
        {DT_LONGLONG, "longlongVal", "()[Lorg/asam/ods/T_LONGLONG;"},
        {DT_COMPLEX, "complexVal", "()[Lorg/asam/ods/T_COMPLEX;"},
        {DT_DCOMPLEX, "dcomplexVal", "()[Lorg/asam/ods/T_DCOMPLEX;"},
    };
    // 64 bytes are enough for the widest column, four DT_DCOMPLEX values of 16 bytes. The formula
    // gives 1, 8, 15 and so on modulo 256, and no value repeats within the 64 bytes, so exchanged
    // elements or halves show up in the byte comparison.
    unsigned char bytes[64];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    for (const Column &c : columns) {
        SCOPED_TRACE(c.member);
        TS_UnionSeq *seq = TS_UnionSeq_Create();
        TS_UnionSeq_SetDataType(seq, c.type);
        // Bytes per element; the final 8 serves DT_DOUBLE, DT_LONGLONG and DT_COMPLEX. A type
        // added to the table needs its width here, or the block would be allocated and compared
        // with the wrong size.
        const size_t width = c.type == DT_SHORT                                             ? 2
                             : c.type == DT_BYTE                                            ? 1
                             : c.type == DT_DCOMPLEX                                        ? 16
                             : c.type == DT_LONG || c.type == DT_FLOAT || c.type == DT_ENUM ? 4
                                                                                            : 8;
        auto *values = static_cast<unsigned char *>(std::malloc(4 * width));
        std::memcpy(values, bytes, 4 * width);
        ASSERT_TRUE(TS_UnionSeq_SetArray(seq, values, 4));
        jobject java = ts_unionseq2objectarray(env, seq, __FILE__, __LINE__);
        ASSERT_NE(java, nullptr);
        EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(call(java, c.member, c.sig))), 4);
        TS_UnionSeq *back = javaobject2ts_unionseq(env, java);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(TS_UnionSeq_GetDataType(back), c.type);
        ASSERT_EQ(TS_UnionSeq_GetLength(back), 4);
        // The block was handed to seq and is not freed by the case. It is read here while seq is
        // still alive, which is why both sequences are deleted only after the comparison.
        EXPECT_EQ(std::memcmp(TS_UnionSeq_GetArray(back), values, 4 * width), 0);
        EXPECT_FALSE(raised());
        TS_UnionSeq_Delete(back);
        TS_UnionSeq_Delete(seq);
    }
}

TEST_F(Converters, TextByteStringAndBlobColumnsCrossBothWays)
{
    // Texts filled element by element lie in the list form.
    TS_UnionSeq *texts = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(texts, DT_STRING);
    // The type is set before the array is created and the array before its elements are filled.
    // The first text has four bytes, x, CR, LF and y, and must have three characters in Java and
    // four bytes again after the way back.
    ASSERT_TRUE(TS_UnionSeq_CreateArray(texts, 2));
    TS_UnionSeq_SetArrayElement(texts, 0, "x\r\ny");
    TS_UnionSeq_SetArrayElement(texts, 1, "z");
    jobject java = ts_unionseq2objectarray(env, texts, __FILE__, __LINE__);
    auto *values = static_cast<jobjectArray>(call(java, "stringVal", "()[Ljava/lang/String;"));
    ASSERT_EQ(env->GetArrayLength(values), 2);
    EXPECT_EQ(env->GetStringLength(static_cast<jstring>(env->GetObjectArrayElement(values, 0))), 3);
    TS_UnionSeq *back = javaobject2ts_unionseq(env, java);
    ASSERT_EQ(TS_UnionSeq_GetLength(back), 2);
    EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(back, 0)), "x\r\ny");
    TS_UnionSeq_Delete(back);
    TS_UnionSeq_Delete(texts);

    // Blobs: one Java blob object per element, and back an array of records.
    unsigned char raw[] = {9, 8, 7};
    ByteStream bytes{3, raw};
    jobjectArray proxies = env->NewObjectArray(2, cls("org/asam/ods/Blob"), nullptr);
    for (jsize i = 0; i < 2; ++i) {
        Blob *blob = Blob_Create(i == 0 ? "first" : "second", &bytes);
        // The case does not release the blob after this call: its reference goes with the proxy
        // and is given back in the loop further down.
        env->SetObjectArrayElement(proxies, i, object2javaobject(env, blob, __FILE__, __LINE__));
    }
    jobject javaBlobs = make("org/asam/ods/TS_UnionSeq", "()V");
    set(javaBlobs, "blobVal", "([Lorg/asam/ods/Blob;)V", proxies);
    TS_UnionSeq *seq = javaobject2ts_unionseq(env, javaBlobs);
    ASSERT_EQ(TS_UnionSeq_GetLength(seq), 2);
    auto *record = static_cast<BlobRecord *>(TS_UnionSeq_GetArrayElement(seq, 1));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->header, "second");
    EXPECT_EQ(record->valueLength, 3);
    jobject again = ts_unionseq2objectarray(env, seq, __FILE__, __LINE__);
    auto *array = static_cast<jobjectArray>(call(again, "blobVal", "()[Lorg/asam/ods/Blob;"));
    ASSERT_EQ(env->GetArrayLength(array), 2);
    // Four proxies exist by now, two made by the case and two made by converting the sequence
    // back. Each one accounts for one blob reference, and all of them are released here.
    for (jobjectArray a : {proxies, array}) {
        for (jsize i = 0; i < 2; ++i) {
            jobject proxy = env->GetObjectArrayElement(a, i);
            EXPECT_EQ(class_name(proxy), "com.quendrel.ods.ivrel.Blob");
            FieldCache cache{nullptr};
            releaseRef(getcobjptr(env, proxy, cache));
        }
    }
    TS_UnionSeq_Delete(seq);
    EXPECT_FALSE(raised());

    // Byte strings.
    jobjectArray rows = env->NewObjectArray(2, cls("[B"), nullptr);
    env->SetObjectArrayElement(rows, 0, bytestr2javaarray(env, &bytes, __FILE__, __LINE__));
    // An empty byte string is still a row, so the sequence must count 2.
    env->SetObjectArrayElement(rows, 1, env->NewByteArray(0));
    jobject javaBytes = make("org/asam/ods/TS_UnionSeq", "()V");
    set(javaBytes, "bytestrVal", "([[B)V", rows);
    TS_UnionSeq *bytestr = javaobject2ts_unionseq(env, javaBytes);
    ASSERT_EQ(TS_UnionSeq_GetLength(bytestr), 2);
    jobject bytesBack = ts_unionseq2objectarray(env, bytestr, __FILE__, __LINE__);
    auto *byteRows = static_cast<jobjectArray>(call(bytesBack, "bytestrVal", "()[[B"));
    ASSERT_EQ(env->GetArrayLength(byteRows), 2);
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(env->GetObjectArrayElement(byteRows, 0))), 3);
    TS_UnionSeq_Delete(bytestr);
}

TEST_F(Converters, SequencesWithoutConversionAndIdColumns)
{
    // A DT_ID column gives no element size: an empty idVal.
    TS_UnionSeq *ids = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(ids, DT_ID);
    jobject java = ts_unionseq2objectarray(env, ids, __FILE__, __LINE__);
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(call(java, "idVal", "()[Lorg/asam/ods/T_LONGLONG;"))), 0);
    EXPECT_FALSE(raised());
    TS_UnionSeq_Delete(ids);
    // An empty DT_LONG column: an empty longVal.
    TS_UnionSeq *empty = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(empty, DT_LONG);
    java = ts_unionseq2objectarray(env, empty, __FILE__, __LINE__);
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(call(java, "longVal", "()[I"))), 0);
    TS_UnionSeq_Delete(empty);
    // DT_BOOLEAN from Java is not converted.
    jobject booleans = make("org/asam/ods/TS_UnionSeq", "()V");
    set(booleans, "booleanVal", "([Z)V", env->NewBooleanArray(2));
    TS_UnionSeq *seq = javaobject2ts_unionseq(env, booleans);
    // A refused type gives an empty sequence and not null. The caller therefore still has to
    // delete it, and learns of the refusal only from the error.
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 0);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_NE(thrown(), nullptr);
    TS_UnionSeq_Delete(seq);
}

TEST_F(Converters, ValueSequenceWithoutFlagsGetsAllValid)
{
    jobject u = make("org/asam/ods/TS_UnionSeq", "()V");
    set(u, "doubleVal", "([D)V", env->NewDoubleArray(5));
    // The null takes the place of the flag array. The converter then derives the number of flags
    // from the union: five doubles give five flags of value 15.
    jobject java = make("org/asam/ods/TS_ValueSeq", "(Lorg/asam/ods/TS_UnionSeq;[S)V", u, nullptr);
    TS_ValueSeq *seq = javaobject2ts_valueseq(env, java);
    ASSERT_NE(seq, nullptr);
    ShortStream *flags = TS_ValueSeq_GetFlags(seq);
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->count, 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(flags->stream[i], 15);
    }
    jobject back = ts_valueseq2javaobject(env, seq, __FILE__, __LINE__);
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(object_field(back, "flag", "[S"))), 5);
    TS_ValueSeq_Delete(seq);

    // A flag that is present must be taken over as it is, here 7, and not replaced by 15. The
    // union in it has no value set, and the C record still gets a union object.
    jobject value =
        make("org/asam/ods/TS_Value", "(Lorg/asam/ods/TS_Union;S)V", make("org/asam/ods/TS_Union", "()V"), jshort{7});
    TS_Value *v = javaobject2TS_Value(env, value);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flag, 7);
    EXPECT_NE(v->u, nullptr);
    TS_Value_Delete(v);
    EXPECT_FALSE(raised());
}

// ---- records -------------------------------------------------------------------------

TEST_F(Converters, RecordsFromJava)
{
    // An AIDName without aid keeps its name.
    jclass aidName = cls("org/asam/ods/AIDName");
    jobject name = make("org/asam/ods/AIDName", "()V");
    // The field is written directly because the object was made with the empty constructor; every
    // other field keeps its Java default, so aid is null.
    env->SetObjectField(name, env->GetFieldID(aidName, "aaName", "Ljava/lang/String;"), env->NewStringUTF("attr"));
    AIDName *record = javaobject2aidname(env, name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->aid, nullptr);
    EXPECT_STREQ(record->aaName, "attr");
    AIDNameDelete(record);

    // A query without related instance and name; an empty order array gives
    // no sequence.
    jobject query = make("org/asam/ods/QueryStructure", "()V");
    env->SetObjectField(query, env->GetFieldID(env->GetObjectClass(query), "orderBy", "[Lorg/asam/ods/SelOrder;"),
                        env->NewObjectArray(0, cls("org/asam/ods/SelOrder"), nullptr));
    QueryStructure *q = javaobject2querystructure(env, query);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->relInst, nullptr);
    EXPECT_EQ(q->relName, nullptr);
    EXPECT_EQ(q->orderBy, nullptr);
    QueryStructureDelete(q);

    // An initial right's element id is the low word of refAid.
    jobject right = make("org/asam/ods/InitialRight", "(ILorg/asam/ods/T_LONGLONG;Lorg/asam/ods/T_LONGLONG;)V", jint{3},
                         longlong(0, 9), longlong(0, 7));
    // Index 0 stays null and is left out of the sequence: count is 1 and the right stands in entry
    // 0. This differs from the stream of T_LONGLONG values, where a null element keeps its place.
    jobjectArray rights = env->NewObjectArray(2, cls("org/asam/ods/InitialRight"), nullptr);
    env->SetObjectArrayElement(rights, 1, right);
    InitialRightSequence *seq = javaobjectarray2initialrightseq(env, rights);
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(seq->count, 1);
    EXPECT_EQ(seq->entries[0].refElemId, 7u);
    EXPECT_EQ(seq->entries[0].groupIdLow, 9u);
    EXPECT_EQ(seq->entries[0].rights, 3u);
    InitialRightSequenceDelete(seq);

    // An operator item.
    jobject item = make("org/asam/ods/SelItem", "()V");
    set(item, "_operator", "(Lorg/asam/ods/SelOperator;)V", make("org/asam/ods/SelOperator", "(I)V", 0));
    SelItem *sel = javaobject2selitem(env, item);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->kind, 1);
    EXPECT_EQ(sel->u.oper, 0);
    SelItemDelete(sel);

    // Name/value records: SetValue takes its own reference.
    jobject nv = make(
        "org/asam/ods/NameValueUnit", "(Ljava/lang/String;Lorg/asam/ods/TS_Value;Ljava/lang/String;)V",
        env->NewStringUTF("n"),
        make("org/asam/ods/TS_Value", "(Lorg/asam/ods/TS_Union;S)V", make("org/asam/ods/TS_Union", "()V"), jshort{15}),
        env->NewStringUTF("m"));
    // NewObjectArray puts its last argument into every element, so no separate store is needed for
    // the array of one.
    jobjectArray nvs = env->NewObjectArray(1, cls("org/asam/ods/NameValueUnit"), nv);
    NameValueUnitStream *stream = javaobjectarray2namevalueunitstream(env, nvs);
    ASSERT_NE(stream, nullptr);
    auto *first = static_cast<NameValueUnit *>(stream->stream[0]);
    EXPECT_STREQ(NameValueUnit_GetName(first), "n");
    EXPECT_STREQ(NameValueUnit_GetUnit(first), "m");
    // The records are released while the stream still points to them, and the stream itself is
    // deleted afterwards. In the reverse order the pointers would no longer be reachable.
    NameValueUnitStreamFreeFields(stream);
    NameValueUnitStreamDelete(stream);

    // Element ids read directly.
    jobject elemId = make("org/asam/ods/ElemId", "(Lorg/asam/ods/T_LONGLONG;Lorg/asam/ods/T_LONGLONG;)V",
                          longlong(0, 4), longlong(1, 2));
    jobjectArray elemIds = env->NewObjectArray(1, cls("org/asam/ods/ElemId"), elemId);
    ElemIdSequence *ids = javaobjectarray2elemidsequence(env, elemIds);
    ASSERT_NE(ids, nullptr);
    // The two ids use different halves, low 4 in aid and high 1 in iid, so a mix-up of the ids or
    // of their halves would be noticed.
    EXPECT_EQ(ids->sequence[0].aid->low, 4u);
    EXPECT_EQ(ids->sequence[0].iid->high, 1u);
    ElemIdSequenceDelete(ids);
    EXPECT_FALSE(raised());

    // A missing field: one report, the rest still read.
    EXPECT_EQ(javaobject2aidname(env, nullptr), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_NE(thrown(), nullptr);
}

TEST_F(Converters, RecordsToJava)
{
    ApplAttrRecord attr{};
    attr.aaName = const_cast<char *>("name");
    attr.dType = DT_STRING;
    attr.length = 20;
    attr.isUnique = 1;
    jobject java = applattr2javaobject(env, &attr, __FILE__, __LINE__);
    ASSERT_NE(java, nullptr);
    // A missing text in the record must become a null reference in Java and not an empty string,
    // because the attribute simply has no base name.
    EXPECT_EQ(object_field(java, "baName", "Ljava/lang/String;"), nullptr);
    EXPECT_EQ(int_field(java, "length"), 20);
    EXPECT_FALSE(raised());

    // An element result set with an empty attribute sequence.
    ElemResultSet set{};
    set.aid.low = 5;
    jobject ers = elemresultset2javaobject(env, &set, __FILE__, __LINE__);
    ASSERT_NE(ers, nullptr);
    // A record without values gives an array of length 0, so Java code can loop over attrValues
    // without testing for null.
    EXPECT_EQ(
        env->GetArrayLength(static_cast<jarray>(object_field(ers, "attrValues", "[Lorg/asam/ods/AttrResultSet;"))), 0);

    // A result without rest iterator.
    ElemResultSetExtSequence first{0, nullptr};
    ResultSetExt result{&first, nullptr};
    jobject rse = resultsetext2javaobject(env, &result, __FILE__, __LINE__);
    ASSERT_NE(rse, nullptr);
    EXPECT_EQ(object_field(rse, "restElems", "Lorg/asam/ods/ElemResultSetExtSeqIterator;"), nullptr);

    // An element id of all ones becomes high -1, low -1.
    InitialRightEntry entry{1, 0, 3, 0xFFFFFFFFu};
    InitialRightSequence rights{1, 1, &entry};
    jobjectArray array = initialrightsequence2objectarray(env, &rights);
    ASSERT_NE(array, nullptr);
    jobject refAid = object_field(env->GetObjectArrayElement(array, 0), "refAid", "Lorg/asam/ods/T_LONGLONG;");
    EXPECT_EQ(int_field(refAid, "high"), -1);
    EXPECT_EQ(int_field(refAid, "low"), -1);
    EXPECT_FALSE(raised());
}

TEST_F(Converters, NameValueRecordsToJavaKeepTheirCounts)
{
    NameValueUnit *record = NameValueUnit_Create();
    NameValueUnit_SetName(record, "speed");
    NameValueUnit_SetUnit(record, "m/s");
    const double speed = 2.5;
    TS_Value *value = TS_Value_CreateComplete(DT_DOUBLE, 1, &speed, 15);
    NameValueUnit_SetValue(record, value);
    // The case drops its own reference before the conversion. The count of 1 checked later is then
    // the record's alone, and a reference forgotten by the converter would show as 2.
    TS_Value_Delete(value);
    jobject java = object2javaobject(env, record, __FILE__, __LINE__);
    ASSERT_NE(java, nullptr);
    EXPECT_EQ(class_name(java), "org.asam.ods.NameValueUnit");
    EXPECT_EQ(text(static_cast<jstring>(object_field(java, "unit", "Ljava/lang/String;"))), "m/s");
    jobject u = object_field(object_field(java, "value", "Lorg/asam/ods/TS_Value;"), "u", "Lorg/asam/ods/TS_Union;");
    // The accessor returns a primitive double, which the helper for object results cannot fetch,
    // so the method is called directly.
    jmethodID doubleVal = env->GetMethodID(env->GetObjectClass(u), "doubleVal", "()D");
    EXPECT_EQ(env->CallDoubleMethod(u, doubleVal), 2.5);
    // The record's value keeps only the record's reference.
    EXPECT_EQ(record->value->header.refCount, 1);
    NameValueUnit_Delete(record);
    EXPECT_FALSE(raised());
}

TEST_F(Converters, RestIteratorsPassToTheirProxies)
{
    // An attribute result's rest: the record never gives it back, so the
    // proxy takes the record's reference over.
    NameValueUnitIdIterator *rest = NameValueUnitIdIterator_Create(nullptr, nullptr, nullptr);
    ASSERT_NE(rest, nullptr);
    AttrResultSet attr{};
    attr.rest = rest;
    jobject java = attrresultset2javaobject(env, &attr, __FILE__, __LINE__);
    ASSERT_NE(java, nullptr);
    // The pointer in the record must be emptied when the proxy takes the reference over; with the
    // count still at 1, two owners would release the same reference twice.
    EXPECT_EQ(attr.rest, nullptr);
    jobject proxy = object_field(java, "rest", "Lorg/asam/ods/NameValueUnitIdIterator;");
    ASSERT_NE(proxy, nullptr);
    FieldCache cache{nullptr};
    EXPECT_EQ(getcobjptr(env, proxy, cache), rest);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(rest)->refCount, 1);
    releaseRef(rest);

    // A result's rest iterator: the record gives its reference back when it
    // is freed, the proxy keeps one of its own.
    ElemResultSetExtSeqIterator *restElems = ElemResultSetExtSeqIterator_Create(nullptr, 0);
    ASSERT_NE(restElems, nullptr);
    ResultSetExt *result = ResultSetExtCreate();
    result->restElems = restElems;
    java = resultsetext2javaobject(env, result, __FILE__, __LINE__);
    ASSERT_NE(java, nullptr);
    // The record is deleted before the proxy is examined. If the proxy had not taken a reference
    // of its own, the iterator would be gone by now; the count of 1 found below is the proxy's.
    ResultSetExtDelete(result);
    proxy = object_field(java, "restElems", "Lorg/asam/ods/ElemResultSetExtSeqIterator;");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(getcobjptr(env, proxy, cache), restElems);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(restElems)->refCount, 1);
    releaseRef(restElems);
    EXPECT_FALSE(raised());
}

// ---- lookups ------------------------------------------------------------------

// Counts the class and method lookups the binding makes through the
// thread's JNI function table while it lives.
int g_lookups = 0;
// The function table that was in use before a counter was installed. The replacement functions are
// plain C functions without an object, so they find the table to forward to through this global
// variable.
const JNINativeInterface_ *g_functions = nullptr;

// Has exactly the type of the table entry it replaces. It forwards through the saved table;
// calling env->FindClass here would lead back into this function without end.
jclass JNICALL counting_find_class(JNIEnv *env, const char *name)
{
    ++g_lookups;
    return g_functions->FindClass(env, name);
}

jmethodID JNICALL counting_get_method_id(JNIEnv *env, jclass cls, const char *name, const char *sig)
{
    ++g_lookups;
    return g_functions->GetMethodID(env, cls, name, sig);
}

// Replaces the thread's function table by a copy in which two entries count. The remaining entries
// are copied unchanged, so other JNI calls work as before. env points into this object while it
// lives, hence no copying. Only one counter may live at a time: a second would save the first
// one's table as g_functions, and the counting functions would then call themselves.
class LookupCounter {
public:
    explicit LookupCounter(JNIEnv *env) : env_(env)
    {
        // The table is saved and copied before it is replaced, and the copy is complete before env
        // points to it. Installing it first would send calls through an unfinished table.
        g_functions = env->functions;
        counting_ = *g_functions;
        counting_.FindClass = counting_find_class;
        counting_.GetMethodID = counting_get_method_id;
        env->functions = &counting_;
        g_lookups = 0;
    }
    LookupCounter(const LookupCounter &) = delete;
    LookupCounter &operator=(const LookupCounter &) = delete;
    ~LookupCounter() { env_->functions = g_functions; }
    int count() const { return g_lookups; }

private:
    JNIEnv *env_;
    JNINativeInterface_ counting_{};
};

// A model of n elements of three attributes each, every element related to
// the one before; an instance list of n instances, every other one a
// measurement.
struct Model {
    // The vectors get their final sizes in the constructor's initialiser list and must not grow
    // afterwards, because the records and sequences below keep raw pointers into them. For the
    // same reason a copy of a Model would still point into the one it was copied from.
    std::vector<ApplAttrRecord> attrs;
    std::vector<ApplAttrSequence> attrSeqs;
    std::vector<ApplElemRecord> elems;
    std::vector<ApplRelRecord> rels;
    ApplElemSequence elemSeq{};
    ApplRelSequence relSeq{};
    ApplicationStructureValue value{};

    explicit Model(int32_t n)
        : attrs(static_cast<size_t>(3 * n)),
          attrSeqs(static_cast<size_t>(n)),
          elems(static_cast<size_t>(n)),
          rels(static_cast<size_t>(n))
    {
        // The records hold plain char pointers, so the texts are static: they outlive every Model
        // and are shared by all of them. Nothing may free them through a record.
        static char id[] = "id", name[] = "name", value0[] = "value0", any[] = "AoAny", elem[] = "E";
        static char prev[] = "prev", next[] = "next", empty[] = "";
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t k = 0; k < 3; ++k) {
                // The attributes of all elements lie in one vector, three per element: attribute 1
                // of element 2 is at 3 * 2 + 1 = 7. The third attribute of each element has no
                // base name, so the null text is converted too.
                ApplAttrRecord &a = attrs[static_cast<size_t>(3 * i + k)];
                a.aaName = k == 0 ? id : k == 1 ? name : value0;
                a.baName = k < 2 ? a.aaName : nullptr;
                a.dType = k == 0 ? DT_LONGLONG : k == 1 ? DT_STRING : DT_LONG;
            }
            attrSeqs[static_cast<size_t>(i)] = {3, &attrs[static_cast<size_t>(3 * i)]};
            ApplElemRecord &e = elems[static_cast<size_t>(i)];
            e.aid.low = static_cast<uint32_t>(i + 1);
            e.beName = any;
            e.aeName = elem;
            e.attributes = &attrSeqs[static_cast<size_t>(i)];
            ApplRelRecord &r = rels[static_cast<size_t>(i)];
            // Element ids start at 1, so relation i leads from id i + 1 to id i. The first
            // relation therefore points to id 0, which no element of the model has.
            r.elem1.low = static_cast<uint32_t>(i + 1);
            r.elem2.low = static_cast<uint32_t>(i);
            r.arName = prev;
            r.invName = next;
            r.brName = empty;
            r.invBrName = empty;
            r.arRelationType = ODS_INFO;
            r.arRelationRange = {0, 1};
            r.invRelationRange = {0, -1};
        }
        elemSeq = {n, elems.data()};
        relSeq = {n, rels.data()};
        value = {&elemSeq, &relSeq};
    }
};

TEST_F(Converters, LookupsDoNotGrowWithTheResult)
{
    // Every conversion of a result of n records, in a local frame of its own;
    // the count of lookups it makes after a first round.
    auto lookups = [&](int32_t n) {
        Model model(n);
        ObjectList *instances = ObjectListCreate(n);
        for (int32_t i = 0; i < n; ++i) {
            // Base ids 3 and 4 alternate, so even a list of two already contains both proxy
            // classes. A longer list then brings no class that the shorter one did not need.
            instances->objects[i] = InstanceElement_Create(nullptr, i % 2 == 0 ? 3 : 4);
        }
        EXPECT_EQ(env->PushLocalFrame(16), 0);
        int count = 0;
        {
            // The counter has a block of its own so that the normal function table is back before
            // the frame is popped and the list deleted.
            LookupCounter counter(env);
            jobject value = applstuctvalue2javaobject(env, &model.value, __FILE__, __LINE__);
            EXPECT_NE(value, nullptr);
            jobjectArray array =
                objectlist2objectarray(env, instances, "com/quendrel/ods/ivrel/InstanceElement", __FILE__, __LINE__);
            EXPECT_NE(array, nullptr);
            for (int32_t i = 0; i < n; ++i) {
                env->DeleteLocalRef(enum2javaobject(env, "RelationType", i % 3, __FILE__, __LINE__));
            }
            // The count is read before the case itself starts calling JNI through the same table,
            // so its own checks and releases cannot add to it.
            count = counter.count();
            const jsize made = array != nullptr ? env->GetArrayLength(array) : 0;
            EXPECT_EQ(made, n);
            for (jsize i = 0; i < made; ++i) {
                jobject proxy = env->GetObjectArrayElement(array, i);
                FieldCache cache{nullptr};
                releaseRef(getcobjptr(env, proxy, cache));
                env->DeleteLocalRef(proxy);
            }
        }
        env->PopLocalFrame(nullptr);
        ObjectListDelete(instances);
        EXPECT_FALSE(raised());
        return count;
    };
    // The result of the first round is thrown away: it includes lookups made once and then kept by
    // the binding. After it, a result of 300 records must need exactly as many lookups as one of
    // 2; a single lookup per record would make the numbers differ.
    lookups(2);
    const int small = lookups(2);
    const int large = lookups(300);
    EXPECT_EQ(large, small);
}

// Counts the calls into Java that construct objects while it lives.
int g_calls = 0;

// The C++ wrapper NewObject of jni.h collects its arguments and calls NewObjectV, so counting the
// V form also covers the variadic calls. The A form, which takes an array of jvalue, is a separate
// table entry and has its own function below.
jobject JNICALL counting_new_object(JNIEnv *env, jclass cls, jmethodID id, va_list args)
{
    ++g_calls;
    return g_functions->NewObjectV(env, cls, id, args);
}

jobject JNICALL counting_new_object_a(JNIEnv *env, jclass cls, jmethodID id, const jvalue *args)
{
    ++g_calls;
    return g_functions->NewObjectA(env, cls, id, args);
}

// Static void methods are counted besides constructors, because a helper in Java that builds many
// proxies in one call would otherwise go unnoticed. The V form again serves the variadic wrapper
// as well.
void JNICALL counting_static_call(JNIEnv *env, jclass cls, jmethodID id, va_list args)
{
    ++g_calls;
    g_functions->CallStaticVoidMethodV(env, cls, id, args);
}

void JNICALL counting_static_call_a(JNIEnv *env, jclass cls, jmethodID id, const jvalue *args)
{
    ++g_calls;
    g_functions->CallStaticVoidMethodA(env, cls, id, args);
}

// Works like LookupCounter with four other table entries, and uses the same g_functions. The two
// counters must therefore not be alive together, and g_calls is set to 0 each time one is made.
class CallCounter {
public:
    explicit CallCounter(JNIEnv *env) : env_(env)
    {
        g_functions = env->functions;
        counting_ = *g_functions;
        counting_.NewObjectV = counting_new_object;
        counting_.NewObjectA = counting_new_object_a;
        counting_.CallStaticVoidMethodV = counting_static_call;
        counting_.CallStaticVoidMethodA = counting_static_call_a;
        env->functions = &counting_;
        g_calls = 0;
    }
    CallCounter(const CallCounter &) = delete;
    CallCounter &operator=(const CallCounter &) = delete;
    ~CallCounter() { env_->functions = g_functions; }
    int count() const { return g_calls; }

private:
    JNIEnv *env_;
    JNINativeInterface_ counting_{};
};

TEST_F(Converters, ProxiesOfOneClassCostOneCallIntoJava)
{
    // The calls into Java that a list of n proxies of one class makes, after
    // a first round; each proxy is still made by its constructor.
    jclass blobClass = cls("com/quendrel/ods/ivrel/Blob");
    auto calls = [&](int32_t n, bool take) {
        ObjectList *list = ObjectListCreate(n);
        for (int32_t i = 0; i < n; ++i) {
            list->objects[i] = Blob_Create(nullptr, nullptr);
        }
        EXPECT_EQ(env->PushLocalFrame(16), 0);
        int count = 0;
        {
            CallCounter counter(env);
            jobjectArray array =
                take ? objectlist2objectarray_taking(env, list, "com/quendrel/ods/ivrel/Blob", __FILE__, __LINE__)
                     : objectlist2objectarray(env, list, "com/quendrel/ods/ivrel/Blob", __FILE__, __LINE__);
            count = counter.count();
            EXPECT_NE(array, nullptr);
            const jsize made = array != nullptr ? env->GetArrayLength(array) : 0;
            EXPECT_EQ(made, n);
            for (jsize i = 0; i < made; ++i) {
                jobject proxy = env->GetObjectArrayElement(array, i);
                FieldCache cache{nullptr};
                void *object = getcobjptr(env, proxy, cache);
                EXPECT_NE(object, nullptr);
                EXPECT_TRUE(env->IsInstanceOf(proxy, blobClass));
                // One reference is the proxy's; the list keeps its own
                // unless it gave it to the proxy.
                EXPECT_EQ(static_cast<ObjectHeader *>(object)->refCount, take ? 1 : 2);
                // The taking variant empties each slot whose reference it passed on, so that
                // deleting the list does not release it again. The other variant leaves the list
                // untouched and gives the proxy an additional reference.
                EXPECT_EQ(list->objects[i], take ? nullptr : object);
                releaseRef(object);
                env->DeleteLocalRef(proxy);
            }
        }
        env->PopLocalFrame(nullptr);
        ObjectListDelete(list);
        EXPECT_FALSE(raised());
        return count;
    };
    for (bool take : {false, true}) {
        // The first round for each variant is not compared, as it may include work done only once.
        // Afterwards 300 proxies must cost the same number of calls as 2, which fails as soon as a
        // call is made for each proxy.
        calls(2, take);
        const int small = calls(2, take);
        EXPECT_EQ(calls(300, take), small) << take;
    }
}

TEST_F(Converters, AProxyOfAnotherClassIsLeftOutAndGivesItsReferenceBack)
{
    // A plain instance between two blobs in a list of blobs: the blobs are
    // stored, the instance is reported and keeps only the list's reference.
    for (bool take : {false, true}) {
        ObjectList *list = ObjectListCreate(3);
        list->objects[0] = Blob_Create(nullptr, nullptr);
        list->objects[1] = InstanceElement_Create(nullptr, 4);
        list->objects[2] = Blob_Create(nullptr, nullptr);
        // The pointer is saved before the conversion because the taking variant may empty the
        // slot. The additional reference below keeps the object alive, so that its count can be
        // read even after the list and the refused proxy have let go of it.
        void *instance = list->objects[1];
        increaseRef(instance);  // kept by the test to read its count
        // The refused store is written to the error log, and nothing of it
        // to the program's standard error.
        ErrorLogFile log;
        testing::internal::CaptureStderr();
        jobjectArray array =
            take ? objectlist2objectarray_taking(env, list, "com/quendrel/ods/ivrel/Blob", __FILE__, __LINE__)
                 : objectlist2objectarray(env, list, "com/quendrel/ods/ivrel/Blob", __FILE__, __LINE__);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << take;
        EXPECT_NE(log.text().find("Java exception dropped: java.lang.ArrayStoreException"), std::string::npos)
            << log.text();
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT) << take;
        EXPECT_EQ(env->GetObjectArrayElement(array, 1), nullptr);
        // Taking: the list gave its reference away and the refused proxy returned it, so only the
        // case's own is left, 1. Otherwise the list still holds one besides the case's, 2. A
        // higher number would mean that the refused proxy's reference was lost.
        EXPECT_EQ(static_cast<ObjectHeader *>(instance)->refCount, take ? 1 : 2) << take;
        // The neighbours must be stored at their old positions 0 and 2, so a refused element
        // leaves a gap and does not end the conversion.
        for (jsize i : {0, 2}) {
            jobject proxy = env->GetObjectArrayElement(array, i);
            ASSERT_NE(proxy, nullptr) << i;
            FieldCache cache{nullptr};
            releaseRef(getcobjptr(env, proxy, cache));
        }
        ObjectListDelete(list);
        releaseRef(instance);
        ERR_Reset();
    }
}

}  // namespace

namespace {

/* The natives called as the virtual machine calls them: each is its own
 * frame, so the case holds no registration of its own. */
class Natives : public ::testing::Test {
protected:
    JNIEnv *env = g_env;

    void SetUp() override
    {
        // There is no jnienter here, in contrast to Converters: a native registers the thread
        // itself when it is entered.
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->PushLocalFrame(64), 0);
    }
    void TearDown() override
    {
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            ADD_FAILURE() << "an exception was thrown";
        }
        env->PopLocalFrame(nullptr);
    }
    jobject proxy(const char *path, void *object)
    {
        // Builds a proxy through its constructor with one long, which receives the native pointer
        // as a number. No reference is added for it: the iterator case still finds a count of 1 at
        // its end and deletes the iterator itself.
        jclass cls = env->FindClass(path);
        jmethodID constructor = env->GetMethodID(cls, "<init>", "(J)V");
        return env->NewObject(cls, constructor, static_cast<jlong>(reinterpret_cast<intptr_t>(object)));
    }
};

// Declared by hand because these functions are normally found by the virtual machine through their
// exported names. C linkage and the parameter types have to match the definitions exactly, since
// the linker compares only the name. A direct call makes no Java frame, so the returned references
// land in the case's local frame.
extern "C" jobjectArray Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextN(JNIEnv *, jobject, jint) noexcept;
extern "C" jobject Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextOne(JNIEnv *, jobject) noexcept;

TEST_F(Natives, AnEmptySlotOfAValueIteratorGivesNull)
{
    NameValueUnitStream *stream = NameValueUnitStreamCreate(3);
    ASSERT_NE(stream, nullptr);
    // Fills slots 0 and 2 and leaves slot 1 empty. Each record has its value set and the case's
    // own reference to that value dropped, so the record alone keeps it.
    for (int i : {0, 2}) {
        NameValueUnit *record = NameValueUnit_Create();
        NameValueUnit_SetName(record, i == 0 ? "first" : "third");
        NameValueUnit_SetUnit(record, "");
        const double number = i;
        TS_Value *value = TS_Value_CreateComplete(DT_DOUBLE, 1, &number, 15);
        NameValueUnit_SetValue(record, value);
        TS_Value_Delete(value);
        stream->stream[i] = record;
    }
    NameValueUnitIterator *it = NameValueUnitIterator_Create(stream);
    NameValueUnitStreamDelete(stream);
    ASSERT_NE(it, nullptr);
    jobject self = proxy("com/quendrel/ods/ivrel/NameValueUnitIterator", it);

    // Five are requested of three. The array has to shrink to what is there, and the empty slot
    // counts as one of the three: it must be a null element between the two records.
    jobjectArray all = Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextN(env, self, 5);
    ASSERT_FALSE(env->ExceptionCheck());
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(env->GetArrayLength(all), 3);
    EXPECT_NE(env->GetObjectArrayElement(all, 0), nullptr);
    EXPECT_EQ(env->GetObjectArrayElement(all, 1), nullptr);
    EXPECT_NE(env->GetObjectArrayElement(all, 2), nullptr);

    // The iterator was used up by nextN and has to go back to the start. nextOne then returns null
    // twice for different reasons, for the empty slot and at the end, and throws in neither case.
    // The record after the first null shows that null alone does not mean the end.
    NameValueUnitIterator_Reset(it);
    EXPECT_NE(Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextOne(env, self), nullptr);
    EXPECT_EQ(Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextOne(env, self), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_NE(Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextOne(env, self), nullptr);
    EXPECT_EQ(Java_com_quendrel_ods_ivrel_NameValueUnitIterator_nextOne(env, self), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    // The calls above must have given back every reference they took to the iterator. Only then
    // does the delete that follows release the last one.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(it)->refCount, 1);
    NameValueUnitIterator_Delete(it);
}

}  // namespace
