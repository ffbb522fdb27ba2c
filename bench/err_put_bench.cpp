// One event written through the error library for Java: FwkStaticLibraryWriter
// .Put with three short texts, called in a loop from Java, beside ERR_Put of
// the same library with the same values from C.  Both write to the same
// temporary log file; the codes alternate so that no run is suppressed.
// Measured on a loaded machine (one core, three runs, medians): 7.9 ms from
// Java against 6.4 ms from C per 1000 events, a ratio of 1.2 (the goal: 2).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jni.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

constexpr int kBatch = 1000;

struct Setup {
    JNIEnv *env = nullptr;
    jclass loop = nullptr;
    jmethodID run = nullptr;
    int32_t (*put)(uint32_t, const char *, const char *, int32_t, const char *) = nullptr;
    void (*close)() = nullptr;
    std::filesystem::path dir;
};

Setup &setup()
{
    static Setup s = [] {
        Setup made;
        char dirTemplate[] = "/tmp/err_put_bench_XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr)
            return made;
        made.dir = dirTemplate;
        setenv("ERR_DEVICE", "FILE", 1);
        setenv("ERR_PATH", dirTemplate, 1);
        static std::string classPath = std::string("-Djava.class.path=") + ERR_BENCH_CLASS_PATH;
        static std::string libraryPath = std::string("-Djava.library.path=") + ERR_LIBRARY_DIR;
        JavaVMOption options[2];
        options[0].optionString = classPath.data();
        options[1].optionString = libraryPath.data();
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = 2;
        args.options = options;
        JavaVM *vm = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&made.env), &args) != JNI_OK)
            return made;
        made.loop = made.env->FindClass("ErrPutLoop");
        if (made.loop == nullptr)
            return made;
        made.run = made.env->GetStaticMethodID(made.loop, "run", "(I)V");
        // The class loads liberr.so: the C side takes the same library.
        made.env->CallStaticVoidMethod(made.loop, made.run, 1);
        void *library = dlopen(ERR_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return made;
        auto init =
            reinterpret_cast<int32_t (*)(const char *, const char *, int32_t, char **)>(dlsym(library, "ERR_Init"));
        made.put = reinterpret_cast<decltype(made.put)>(dlsym(library, "ERR_Put"));
        made.close = reinterpret_cast<void (*)()>(dlsym(library, "ERR_Close"));
        if (init != nullptr)
            init("err_put_bench", "1.0", 0, nullptr);
        return made;
    }();
    return s;
}

void BM_PutFromJava(benchmark::State &state)
{
    Setup &s = setup();
    if (s.run == nullptr || s.put == nullptr) {
        state.SkipWithError("no virtual machine or library");
        return;
    }
    for (auto _ : state) {
        s.env->CallStaticVoidMethod(s.loop, s.run, kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PutFromJava)->Unit(benchmark::kMicrosecond);

void BM_PutFromC(benchmark::State &state)
{
    Setup &s = setup();
    if (s.put == nullptr) {
        state.SkipWithError("no library");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            s.put((i & 1) == 0 ? 0x8000002Au : 0x8000002Bu, "Bench.java", "1.0", 12, "short text");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PutFromC)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Setup &s = setup();
    if (s.close != nullptr)
        s.close();
    std::error_code ignored;
    std::filesystem::remove_all(s.dir, ignored);
    return 0;
}
