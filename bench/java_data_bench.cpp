// The Java binding's data natives beside the C calls they wrap, in one run
// over one store:
//
//   ValueVector   ValueMatrix.getValueVector of a column of 1,000,000
//                 DT_DOUBLE values (a TS_ValueSeq with a double[] in Java)
//                 beside ValueMatrix_GetValueVector with its sequence
//                 deleted;
//   GetInstances  ApplElemAccess.getInstances of 100,000 rows of a DT_LONG,
//                 a DT_DOUBLE, a DT_STRING and a DT_LONGLONG column (the
//                 element result sets built in Java) beside
//                 ApplElemAccess_GetInstances with its sequence deleted.
//
// The Java calls go through the virtual machine as a client's do: the
// proxies' class loads libvarnekjava.so, which uses the program's own API
// and kernel libraries.  The Java query is built once by a small Java
// helper; the C side's query is the binding's conversion of the same object,
// made once, untimed.
//
// The virtual machine touches its whole heap at start (-XX:+AlwaysPreTouch),
// as the heap of a client that has run a while is, and one untimed round of
// each side runs first (classes loaded, caches filled, the store's values
// loaded).
//
// Counters: java_ms, c_ms, ratio (Java over C) by the clock; java_cpu_ms,
// c_cpu_ms, cpu_ratio by the calling thread's processor time, which other
// programs on a busy machine do not inflate; values.
#include <benchmark/benchmark.h>
#include <jni.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "binding.h"
#include "bench_support.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "odsqlite_store.h"
#include "varnek_appl_elem_access.h"
#include "varnek_column.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_ts_value.h"
#include "varnek_value_matrix.h"

namespace {

constexpr int32_t kPoints = 1000000;
constexpr int32_t kRows = 100000;

constexpr const char *kModel = R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 2 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element SubTest base AoSubTest id 3 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Mea base AoMeasurement id 4 table MEA
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to SubTest base test inverse children range 1 1
element Quantity base AoMeasurementQuantity id 5 table MQ
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute datatype type enum base datatype enum datatype_enum
  reference measurement to Mea base measurement inverse measurement_quantities range 1 1
element Sub base AoSubmatrix id 6 table SM
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute number_of_rows type long base number_of_rows
  reference measurement to Mea base measurement inverse submatrices range 1 1
element Column base AoLocalColumn id 7 table LC
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute independent type short base independent
  attribute sequence_representation type enum base sequence_representation enum seq_rep_enum
  attribute raw_datatype type enum base raw_datatype enum datatype_enum
  attribute values type ds_double base values
  reference submatrix to Sub base submatrix inverse local_columns range 1 1
  reference measurement_quantity to Quantity base measurement_quantity inverse local_columns range 1 1
element Row base AoAny id 8 table ROWS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute count type long
  attribute real type double
  attribute text type string length 20
  attribute big type longlong
)";

// The instances; the local column's 1,000,000 values are one row added to
// the parsed description (a description line holds no more than 4,096
// characters).
odsqlite::InstancesDesc instances()
{
    std::ostringstream out;
    out << "instances Env\n  row 1 name=bench\ninstances Test\n  row 1 name=t\ninstances SubTest\n"
           "  row 1 name=s parent_test=1\ninstances Mea\n  row 1 name=m test=1\ninstances Quantity\n"
           "  row 1 name=x datatype=7 measurement=1\ninstances Sub\n  row 1 name=sm number_of_rows="
        << kPoints << " measurement=1\ninstances Row\n";
    for (int32_t i = 1; i <= kRows; ++i)
        out << "  row " << i << " name=r" << i << " count=" << i << " real=" << i * 0.25 << " text=text" << i
            << " big=" << (int64_t{1} << 40) + i << "\n";
    odsqlite::InstancesDesc made = odsqlite::parse_instances(out.str(), "bench");
    std::string values;
    values.reserve(static_cast<size_t>(kPoints) * 9);
    for (int32_t i = 0; i < kPoints; ++i)
        values += (i ? "," : "") + std::to_string(i / 2) + (i % 2 ? ".5" : "");
    odsqlite::InstanceRow column;
    column.element = "Column";
    column.id = 1;
    column.values = {{"name", "x"},         {"independent", "1"}, {"sequence_representation", "0"},
                     {"raw_datatype", "7"}, {"submatrix", "1"},   {"measurement_quantity", "1"},
                     {"values", values}};
    made.rows.push_back(std::move(column));
    return made;
}

const std::filesystem::path &work_folder() { return bench::work_folder("java-data-bench"); }

std::string catalog()
{
    const std::string store = (work_folder() / "store.sqlite").string();
    odsqlite::write_store(odsqlite::parse_description(kModel), store, true, instances());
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
        options[2].optionString = const_cast<char *>("-Xms1g");
        options[3].optionString = const_cast<char *>("-Xmx1g");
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

// A global reference to a new proxy of the object, which takes a reference
// of its own.
jobject proxy(JNIEnv *env, const char *path, void *object)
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

// One session of the store as a client opens it: the measurement's value
// matrix with its column, the access object, the query of the rows, and
// Java proxies and objects of each.
struct Fixture {
    AoService *entry = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationStructure *structure = nullptr;
    ApplElemAccess *access = nullptr;
    InstanceElement *measurement = nullptr;
    ValueMatrix *matrix = nullptr;
    Column *column = nullptr;
    QueryStructure *query = nullptr;
    jobject javaMatrix = nullptr;
    jobject javaColumn = nullptr;
    jobject javaAccess = nullptr;
    jobject javaQuery = nullptr;

    Fixture()
    {
        entry = AoService_Create(("INIFILE=" + catalog()).c_str());
        factory = entry ? AoService_NewFactory(entry, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench") : nullptr;
        structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        access = session ? AoSession_GetApplElemAccess(session) : nullptr;
        ApplicationElement *mea = structure ? ApplicationStructure_GetElementByName(structure, "Mea") : nullptr;
        const T_LONGLONG one{1, 0};
        measurement = mea ? ApplicationElement_GetInstanceById(mea, &one) : nullptr;
        matrix = measurement ? Measurement_GetValueMatrix(measurement) : nullptr;
        ObjectList *columns = matrix ? ValueMatrix_GetColumns(matrix, "x") : nullptr;
        column = columns && columns->count == 1 ? static_cast<Column *>(ObjectListGet(columns, 0)) : nullptr;
        ObjectListDelete(columns);
        ApplicationElement *row = structure ? ApplicationStructure_GetElementByName(structure, "Row") : nullptr;
        T_LONGLONG *rowId = row ? ApplicationElement_GetId(row) : nullptr;
        JNIEnv *env = java();
        if (env && column && rowId) {
            javaMatrix = proxy(env, "com/quendrel/ods/ivrel/ValueMatrix", matrix);
            javaColumn = proxy(env, "com/quendrel/ods/ivrel/Column", column);
            javaAccess = proxy(env, "com/quendrel/ods/ivrel/ApplElemAccess", access);
            javaQuery = make_query(env, *rowId);
            if (javaQuery) {
                varnekjava::jnienter(env, nullptr);
                query = varnekjava::javaobject2querystructure(env, javaQuery);
                varnekjava::jnileave(env, nullptr);
            }
        }
        std::free(rowId);
        if (row)
            ApplicationElement_Delete(row);
        if (mea)
            ApplicationElement_Delete(mea);
    }
    ~Fixture()
    {
        // The proxies' references go with the process; the C side's own.
        QueryStructureDelete(query);
        if (column)
            Column_Delete(column);
        if (matrix)
            ValueMatrix_Delete(matrix);
        if (measurement)
            InstanceElement_Delete(measurement);
        if (access)
            ApplElemAccess_Delete(access);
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

    // The query of the four value columns of every row, built in Java.
    static jobject make_query(JNIEnv *env, const T_LONGLONG &aid)
    {
        jclass helper = env->FindClass("QueryOf");
        jmethodID build = helper ? env->GetStaticMethodID(helper, "attributes",
                                                          "(II[Ljava/lang/String;)Lorg/asam/ods/QueryStructure;")
                                 : nullptr;
        jclass stringClass = env->FindClass("java/lang/String");
        if (!build || !stringClass) {
            env->ExceptionDescribe();
            return nullptr;
        }
        const char *names[] = {"count", "real", "text", "big"};
        jobjectArray array = env->NewObjectArray(4, stringClass, nullptr);
        for (jsize i = 0; i < 4; ++i) {
            jstring name = env->NewStringUTF(names[i]);
            env->SetObjectArrayElement(array, i, name);
            env->DeleteLocalRef(name);
        }
        jobject made =
            env->CallStaticObjectMethod(helper, build, static_cast<jint>(aid.high), static_cast<jint>(aid.low), array);
        jobject global = made ? env->NewGlobalRef(made) : nullptr;
        env->DeleteLocalRef(made);
        env->DeleteLocalRef(array);
        env->DeleteLocalRef(stringClass);
        env->DeleteLocalRef(helper);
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

void report(benchmark::State &state, const Times &t, int64_t rounds, int64_t values)
{
    const auto n = static_cast<double>(rounds);
    state.counters["values"] = static_cast<double>(values);
    state.counters["java_ms"] = t.java * 1e3 / n;
    state.counters["c_ms"] = t.c * 1e3 / n;
    state.counters["ratio"] = t.java / t.c;
    state.counters["java_cpu_ms"] = t.javaCpu * 1e3 / n;
    state.counters["c_cpu_ms"] = t.cCpu * 1e3 / n;
    state.counters["cpu_ratio"] = t.javaCpu / t.cCpu;
}

/* Runs one untimed round, then the timed ones: each calls the Java side
 * (java: a new local reference, or NULL when it failed), then the C side
 * (c: the number of values read). */
template <typename J, typename C>
void compare(benchmark::State &state, JNIEnv *env, J java, C c)
{
    Times t;
    int64_t rounds = 0, values = 0;
    auto round = [&](bool timed) {
        const auto start = Clock::now();
        const double startCpu = thread_seconds();
        jobject result = java();
        const auto made = Clock::now();
        const double madeCpu = thread_seconds();
        values = c();
        const auto done = Clock::now();
        const double doneCpu = thread_seconds();
        if (!result || env->ExceptionCheck()) {
            env->ExceptionDescribe();
            state.SkipWithError("no result in Java");
            return false;
        }
        env->DeleteLocalRef(result);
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
    report(state, t, rounds, values);
}

void ValueVector(benchmark::State &state)
{
    Fixture &f = fixture();
    JNIEnv *env = java();
    if (!f.javaMatrix) {
        state.SkipWithError("no matrix");
        return;
    }
    jclass cls = env->GetObjectClass(f.javaMatrix);
    jmethodID method =
        env->GetMethodID(cls, "getValueVector", "(Lcom/quendrel/ods/ivrel/Column;II)Lorg/asam/ods/TS_ValueSeq;");
    compare(
        state, env, [&] { return env->CallObjectMethod(f.javaMatrix, method, f.javaColumn, 0, 0); },
        [&]() -> int64_t {
            TS_ValueSeq *read = ValueMatrix_GetValueVector(f.matrix, f.column, 0, 0);
            const int64_t n = read && read->u ? read->u->count : 0;
            TS_ValueSeq_Delete(read);
            return n;
        });
    env->DeleteLocalRef(cls);
}
BENCHMARK(ValueVector)->Unit(benchmark::kMillisecond)->Iterations(20);

void GetInstances(benchmark::State &state)
{
    Fixture &f = fixture();
    JNIEnv *env = java();
    if (!f.javaAccess || !f.query) {
        state.SkipWithError("no query");
        return;
    }
    jclass cls = env->GetObjectClass(f.javaAccess);
    jmethodID method =
        env->GetMethodID(cls, "getInstances", "(Lorg/asam/ods/QueryStructure;I)[Lorg/asam/ods/ElemResultSet;");
    compare(
        state, env,
        [&]() -> jobject {
            jobject result = env->CallObjectMethod(f.javaAccess, method, f.javaQuery, 0);
            return result && env->GetArrayLength(static_cast<jobjectArray>(result)) == 1 ? result : nullptr;
        },
        [&]() -> int64_t {
            ElemResultSetSequence *read = ApplElemAccess_GetInstances(f.access, f.query, 0);
            int64_t n = 0;
            if (read && read->count > 0) {
                const AttrResultSetSequence &columns = read->sequence[0].attrValues;
                for (int32_t c = 0; c < columns.count; ++c) {
                    const NameValueSeqUnitId *column = columns.sequence[c].attrValues;
                    n += column && column->value && column->value->u ? column->value->u->count : 0;
                }
            }
            ElemResultSetSequenceDelete(read);
            return n;
        });
    env->DeleteLocalRef(cls);
}
BENCHMARK(GetInstances)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
