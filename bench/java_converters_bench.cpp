// The Java binding's conversion of value columns into Java, beside the API's
// own copy of the same column: 1,000,000 doubles, 100,000 texts and 100,000
// rows of a DS_LONG column.  One virtual machine for the whole program.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "binding.h"
#include "ivrel_datatypes.h"
#include "ivrel_object.h"

namespace {

// Builds value sequences in native memory and times their conversion into Java objects, with plain
// API copies of such sequences as the yardstick. The Java benchmarks share the virtual machine
// started by the first call of java(). ToJava holds the conversion loop and takes over the
// sequence it is given, while the other benchmarks release their own.
JNIEnv *java()
{
    // The initialiser runs once, so a failed start is remembered as null and not tried again. A
    // JNIEnv is valid only on the thread it belongs to, so the benchmarks must run on the thread
    // that made the first call.
    static JNIEnv *env = [] {
        static std::string classPath = std::string("-Djava.class.path=") + VARNEKJAVA_JAR;
        // A heap of fixed size, touched at start: the columns' arrays then
        // cost their copy, not the heap's growth.
        JavaVMOption options[4];
        options[0].optionString = classPath.data();
        options[1].optionString = const_cast<char *>("-Xms512m");
        options[2].optionString = const_cast<char *>("-Xmx512m");
        options[3].optionString = const_cast<char *>("-XX:+AlwaysPreTouch");
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = 4;
        args.options = options;
        JavaVM *vm = nullptr;
        JNIEnv *made = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&made), &args) != JNI_OK)
            return static_cast<JNIEnv *>(nullptr);
        return made;
    }();
    return env;
}

TS_UnionSeq *doubles(int32_t n)
{
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(seq, DT_DOUBLE);
    // The block is allocated with malloc and handed to the sequence; nothing here frees it
    // afterwards.
    auto *values = static_cast<double *>(std::malloc(sizeof(double) * size_t(n)));
    for (int32_t i = 0; i < n; ++i)
        values[i] = i * 0.5;
    TS_UnionSeq_SetArray(seq, values, n);
    return seq;
}

TS_UnionSeq *texts(int32_t n)
{
    // Texts lie end to end, each with its terminator: n = 2 gives "value 0", a zero byte, "value
    // 1", a zero byte, 16 bytes in all. The count passed on is that of texts, not bytes.
    std::string packed;
    for (int32_t i = 0; i < n; ++i) {
        packed += "value " + std::to_string(i);
        packed += '\0';
    }
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(seq, DT_STRING);
    auto *block = static_cast<char *>(std::malloc(packed.size()));
    std::memcpy(block, packed.data(), packed.size());
    TS_UnionSeq_SetArray(seq, block, n);
    return seq;
}

// n rows of three values each.
TS_UnionSeq *long_rows(int32_t n)
{
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(seq, DT_LONG);
    auto *values = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * 3 * size_t(n)));
    for (int32_t i = 0; i < 3 * n; ++i)
        values[i] = i;
    TS_UnionSeq_SetArray(seq, values, 3 * n);
    // Holds the start of each row in the flat values. With n = 2 the values are 0 to 5 and the
    // starts 0 and 3, so row 1 is 3, 4, 5.
    LongStream *index = LongStreamCreate(n);
    for (int32_t i = 0; i < n; ++i)
        index->stream[i] = 3 * i;
    TS_UnionSeq_SetIndexList(seq, index);
    // The index stream is still this function's to delete, unlike the block of values.
    LongStreamDelete(index);
    return seq;
}

// Takes over the caller's reference to the sequence and releases it on both ways out, so the
// callers can pass a new sequence directly.
void ToJava(benchmark::State &state, TS_UnionSeq *seq)
{
    JNIEnv *env = java();
    if (env == nullptr) {
        state.SkipWithError("no virtual machine");
        releaseRef(seq);
        return;
    }
    for (auto _ : state) {
        // The frame drops an iteration's local references. Without it they would pile up, as this
        // native loop does not return to Java, and the 8 MB arrays of the doubles could not be
        // collected from the 512 MB heap.
        env->PushLocalFrame(16);
        benchmark::DoNotOptimize(varnekjava::ts_unionseq2objectarray(env, seq, __FILE__, __LINE__));
        env->PopLocalFrame(nullptr);
    }
    releaseRef(seq);
}

void JavaDoubles(benchmark::State &state) { ToJava(state, doubles(int32_t(state.range(0)))); }

void CopyArrayDoubles(benchmark::State &state)
{
    const int32_t n = int32_t(state.range(0));
    TS_UnionSeq *seq = doubles(n);
    for (auto _ : state) {
        // Allocation and release are timed too, since the conversion to Java also has to make a
        // new array each time.
        auto *buffer = static_cast<double *>(std::malloc(sizeof(double) * size_t(n)));
        TS_UnionSeq_CopyArray(seq, buffer);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    releaseRef(seq);
}

void JavaTexts(benchmark::State &state) { ToJava(state, texts(int32_t(state.range(0)))); }

void JavaLongRows(benchmark::State &state) { ToJava(state, long_rows(int32_t(state.range(0)))); }

// Java's deep clone() of the rows the conversion made (RowsClone).
void JavaCloneLongRows(benchmark::State &state)
{
    JNIEnv *env = java();
    TS_UnionSeq *seq = long_rows(int32_t(state.range(0)));
    // Each step runs only if the one before gave a result, so the single test of rows below covers
    // a missing machine, class, method or column.
    jclass peer = env != nullptr ? env->FindClass("RowsClone") : nullptr;
    jmethodID deepClone = peer != nullptr ? env->GetStaticMethodID(peer, "deepClone", "([[I)[[I") : nullptr;
    jobject column = deepClone != nullptr ? varnekjava::ts_unionseq2objectarray(env, seq, __FILE__, __LINE__) : nullptr;
    jmethodID longSeq = column != nullptr ? env->GetMethodID(env->GetObjectClass(column), "longSeq", "()[[I") : nullptr;
    jobject rows = longSeq != nullptr ? env->CallObjectMethod(column, longSeq) : nullptr;
    if (rows == nullptr) {
        state.SkipWithError("no rows");
        releaseRef(seq);
        return;
    }
    // The rows were fetched outside the frame, so they survive every pop and serve all iterations;
    // just the clone's reference goes.
    for (auto _ : state) {
        env->PushLocalFrame(16);
        benchmark::DoNotOptimize(env->CallStaticObjectMethod(peer, deepClone, rows));
        env->PopLocalFrame(nullptr);
    }
    releaseRef(seq);
}

// The API's copy of the same column (TS_UnionSeq_Copy, the sequence's clone).
void CloneTexts(benchmark::State &state)
{
    // The loop below times the release of the copy along with its making.
    TS_UnionSeq *seq = texts(int32_t(state.range(0)));
    for (auto _ : state) {
        TS_UnionSeq *copy = TS_UnionSeq_Copy(seq);
        benchmark::DoNotOptimize(copy);
        releaseRef(copy);
    }
    releaseRef(seq);
}

void CloneLongRows(benchmark::State &state)
{
    TS_UnionSeq *seq = long_rows(int32_t(state.range(0)));
    for (auto _ : state) {
        TS_UnionSeq *copy = TS_UnionSeq_Copy(seq);
        benchmark::DoNotOptimize(copy);
        releaseRef(copy);
    }
    releaseRef(seq);
}

}  // namespace

BENCHMARK(JavaDoubles)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyArrayDoubles)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(JavaTexts)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CloneTexts)->Arg(100000)->Unit(benchmark::kMillisecond);
// The argument counts rows, so the three benchmarks on long rows handle 300,000 values.
BENCHMARK(JavaLongRows)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CloneLongRows)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(JavaCloneLongRows)->Arg(100000)->Unit(benchmark::kMillisecond);
