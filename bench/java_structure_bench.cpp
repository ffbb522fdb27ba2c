// The Java binding's structure natives beside the C calls they wrap, in one
// run over one store of 1,000 elements: the application structure as one
// value (AoSession.getApplicationStructureValue, its records built in Java,
// beside AoSession_GetApplicationStructureValue with
// ApplicationStructureValueDelete), and the elements of a pattern
// (ApplicationStructure.getElements("*"), one proxy per element, beside
// ApplicationStructure_GetElements with its object list deleted).
//
// The Java calls go through the virtual machine as a client's do: the
// proxies' class loads libvarnekjava.so, which uses the program's own API
// and kernel libraries.  The proxies the Java getElements makes are given
// back outside the timed part.
//
// The virtual machine touches its whole heap at start (-XX:+AlwaysPreTouch),
// as the heap of a client that has run a while is: without it, every
// round's objects land on pages the kernel maps for the first time, and the
// figures count those page faults rather than the conversion.  One untimed
// round of each side runs first (classes loaded, caches filled).
//
// Counters: java_ms, c_ms, ratio (Java over C) by the clock; java_cpu_ms,
// c_cpu_ms, cpu_ratio by the calling thread's processor time, which other
// programs on a busy machine do not inflate; elements.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "odsqlite_store.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_ods_records.h"
#include "varnek_service.h"
#include "varnek_session.h"

namespace {

constexpr int32_t kElements = 1000;

std::string model_text(int32_t size)
{
    static constexpr const char *kKinds[8] = {"AoTest",     "AoSubTest",           "AoUnitUnderTest", "AoUnit",
                                              "AoQuantity", "AoPhysicalDimension", "AoTestEquipment", "AoAny"};
    std::ostringstream out;
    out << "element Env base AoEnvironment id 1 table ENVIRONMENT\n"
           "  attribute id type longlong base id column ID\n"
           "  attribute name type string base name length 50\n";
    for (int32_t i = 0; i < size - 1; ++i) {
        out << "element E" << i << " base " << kKinds[i % 8] << "\n"
            << "  attribute id type longlong base id column ID\n"
            << "  attribute name type string base name length 50\n"
            << "  attribute value0 type long\n"
            << "  attribute value1 type double\n"
            << "  reference prev to " << (i == 0 ? std::string("Env") : "E" + std::to_string(i - 1)) << "\n";
    }
    return out.str();
}

const std::filesystem::path &work_folder() { return bench::work_folder("java-structure-bench"); }

std::string catalog()
{
    const std::string store = (work_folder() / "store.sqlite").string();
    odsqlite::write_store(odsqlite::parse_description(model_text(kElements)), store, true, {});
    const std::string path = (work_folder() / "catalog.ini").string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    out << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
        << "\nRUN_SINGLETHREADED = yes\nIGNORE_SECURITY = yes\n";
    return path;
}

JNIEnv *java()
{
    static JNIEnv *env = [] {
        static std::string classPath = std::string("-Djava.class.path=") + VARNEKJAVA_JAR;
        static std::string libraryPath = std::string("-Djava.library.path=") + VARNEKJAVA_LIBRARY_DIR;
        JavaVMOption options[5];
        options[0].optionString = classPath.data();
        options[1].optionString = libraryPath.data();
        options[2].optionString = const_cast<char *>("-Xms512m");
        options[3].optionString = const_cast<char *>("-Xmx512m");
        options[4].optionString = const_cast<char *>("-XX:+AlwaysPreTouch");
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = 5;
        args.options = options;
        JavaVM *vm = nullptr;
        JNIEnv *made = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&made), &args) != JNI_OK)
            return static_cast<JNIEnv *>(nullptr);
        return made;
    }();
    return env;
}

// One session of the store, as a client opens it, and a Java proxy of it
// and of its structure (each proxy holds a reference of its own).
struct Fixture {
    AoService *entry = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationStructure *structure = nullptr;
    jobject javaSession = nullptr;
    jobject javaStructure = nullptr;

    Fixture()
    {
        entry = AoService_Create(("INIFILE=" + catalog()).c_str());
        factory = entry ? AoService_NewFactory(entry, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench") : nullptr;
        structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        JNIEnv *env = java();
        if (!env || !structure)
            return;
        javaSession = proxy(env, "com/quendrel/ods/ivrel/AoSession", session);
        javaStructure = proxy(env, "com/quendrel/ods/ivrel/ApplicationStructure", structure);
    }
    ~Fixture()
    {
        // The proxies' references go with the process; the C side's own.
        if (structure)
            ApplicationStructure_Delete(structure);
        if (session) {
            AoSession_Close(session);
            AoSession_Delete(session);
        }
        if (factory)
            AoFactory_Delete(factory);
        if (entry)
            AoService_Delete(entry);
    }

    static jobject proxy(JNIEnv *env, const char *path, void *object)
    {
        jclass cls = env->FindClass(path);
        jmethodID constructor = cls ? env->GetMethodID(cls, "<init>", "(J)V") : nullptr;
        if (!constructor) {
            env->ExceptionClear();
            return nullptr;
        }
        increaseRef(object);
        jobject made = env->NewObject(cls, constructor, static_cast<jlong>(reinterpret_cast<intptr_t>(object)));
        jobject global = made ? env->NewGlobalRef(made) : nullptr;
        env->DeleteLocalRef(made);
        env->DeleteLocalRef(cls);
        return global;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

/* The calling thread's processor time in seconds. */
double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/* Both sides' times by the clock and by the thread's processor time. */
struct Times {
    double java = 0, c = 0, javaCpu = 0, cCpu = 0;
};

void report(benchmark::State &state, const Times &t, int64_t rounds, int32_t elements)
{
    const auto n = static_cast<double>(rounds);
    state.counters["elements"] = elements;
    state.counters["java_ms"] = t.java * 1e3 / n;
    state.counters["c_ms"] = t.c * 1e3 / n;
    state.counters["ratio"] = t.java / t.c;
    state.counters["java_cpu_ms"] = t.javaCpu * 1e3 / n;
    state.counters["c_cpu_ms"] = t.cCpu * 1e3 / n;
    state.counters["cpu_ratio"] = t.javaCpu / t.cCpu;
}

void StructureValue(benchmark::State &state)
{
    Fixture &f = fixture();
    JNIEnv *env = java();
    if (!f.javaSession) {
        state.SkipWithError("no session");
        return;
    }
    jclass cls = env->GetObjectClass(f.javaSession);
    jmethodID method =
        env->GetMethodID(cls, "getApplicationStructureValue", "()Lorg/asam/ods/ApplicationStructureValue;");
    Times t;
    int64_t rounds = 0;
    int32_t elements = 0;
    // One round of each side; the first is untimed.
    auto round = [&](bool timed) {
        const auto start = Clock::now();
        const double startCpu = thread_seconds();
        jobject value = env->CallObjectMethod(f.javaSession, method);
        const auto made = Clock::now();
        const double madeCpu = thread_seconds();
        ApplicationStructureValue *read = AoSession_GetApplicationStructureValue(f.session);
        elements = read && read->applElems ? read->applElems->count : 0;
        ApplicationStructureValueDelete(read);
        const auto done = Clock::now();
        const double doneCpu = thread_seconds();
        if (!value || env->ExceptionCheck()) {
            env->ExceptionDescribe();
            state.SkipWithError("no value in Java");
            return false;
        }
        env->DeleteLocalRef(value);
        if (timed) {
            t.java += seconds(start, made);
            t.c += seconds(made, done);
            t.javaCpu += madeCpu - startCpu;
            t.cCpu += doneCpu - madeCpu;
            ++rounds;
        }
        return true;
    };
    if (!round(false)) {
        return;
    }
    for (auto _ : state) {
        if (!round(true)) {
            return;
        }
    }
    env->DeleteLocalRef(cls);
    report(state, t, rounds, elements);
}
BENCHMARK(StructureValue)->Unit(benchmark::kMillisecond)->Iterations(20);

void GetElements(benchmark::State &state)
{
    Fixture &f = fixture();
    JNIEnv *env = java();
    if (!f.javaStructure) {
        state.SkipWithError("no structure");
        return;
    }
    jclass cls = env->GetObjectClass(f.javaStructure);
    jmethodID method =
        env->GetMethodID(cls, "getElements", "(Ljava/lang/String;)[Lcom/quendrel/ods/ivrel/ApplicationElement;");
    jclass elementClass = env->FindClass("com/quendrel/ods/ivrel/ApplicationElement");
    jmethodID remove = env->GetMethodID(elementClass, "delete", "()V");
    jstring all = env->NewStringUTF("*");
    Times t;
    int64_t rounds = 0;
    int32_t elements = 0;
    // One round of each side; the first is untimed.
    auto round = [&](bool timed) {
        const auto start = Clock::now();
        const double startCpu = thread_seconds();
        auto array = static_cast<jobjectArray>(env->CallObjectMethod(f.javaStructure, method, all));
        const auto made = Clock::now();
        const double madeCpu = thread_seconds();
        ObjectList *list = ApplicationStructure_GetElements(f.structure, "*");
        elements = list ? list->count : 0;
        ObjectListDelete(list);
        const auto done = Clock::now();
        const double doneCpu = thread_seconds();
        if (!array || env->ExceptionCheck()) {
            env->ExceptionDescribe();
            state.SkipWithError("no elements in Java");
            return false;
        }
        // The proxies give their references back, untimed.
        const jsize n = env->GetArrayLength(array);
        for (jsize i = 0; i < n; ++i) {
            jobject element = env->GetObjectArrayElement(array, i);
            env->CallVoidMethod(element, remove);
            env->DeleteLocalRef(element);
        }
        env->DeleteLocalRef(array);
        if (timed) {
            t.java += seconds(start, made);
            t.c += seconds(made, done);
            t.javaCpu += madeCpu - startCpu;
            t.cCpu += doneCpu - madeCpu;
            ++rounds;
        }
        return true;
    };
    if (!round(false)) {
        return;
    }
    for (auto _ : state) {
        if (!round(true)) {
            return;
        }
    }
    env->DeleteLocalRef(all);
    env->DeleteLocalRef(elementClass);
    env->DeleteLocalRef(cls);
    report(state, t, rounds, elements);
}
BENCHMARK(GetElements)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
