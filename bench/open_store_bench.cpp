// Opening a store whose application model has 100, 1,000 and 10,000
// elements of about twenty attributes each, with references between them.
// Three cases per size, so that one run gives the kernel's share and the
// driver's SQLite share side by side:
//
//   KernelOpen   the kernel alone: the model built through the kernel's
//                constructors as the SQLite driver builds it, then linked
//                (ENV_LinkApplElems) and checked (ENV_CheckRelations);
//                deleting the environment is timed apart;
//   StoreOpen    the whole open through the SQLite driver: AC_Create,
//                SRV_Connect, SRV_OpenEnvironment (NOSECURITYACTIVE=YES),
//                SRV_Disconnect, of a store written once per size; giving
//                the root and its model back afterwards is timed apart;
//   StoreQueries the driver's SQLite time alone: the store opened and the
//                queries of the driver's open stepped through, every column
//                read, no kernel call.
//
// Each reports the time per element ("per_element"); the first two also
// the time per element of giving the model back ("teardown_per_element").  The time per element
// of the kernel must not grow with the model beyond a log factor.
#include "bench_support.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"

#include "odsqlite_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- the model -----------------------------------------------------------------

constexpr uint16_t kMany = 0xFFFF;

uint16_t range_word(int32_t value) { return value < 0 || value >= kMany ? kMany : static_cast<uint16_t>(value); }

odsqlite::AttrDesc plain(const std::string &name, int32_t type, const char *base = "")
{
    odsqlite::AttrDesc a;
    a.name = name;
    a.base = base;
    a.data_type = type;
    if (type == DT_STRING)
        a.length = 50;
    return a;
}

odsqlite::AttrDesc reference(const std::string &name, const std::string &target, const char *inverse, int32_t min,
                             int32_t max)
{
    odsqlite::AttrDesc a;
    a.name = name;
    a.base = name;  // the relation names are the base relations' names
    a.is_reference = true;
    a.target = target;
    a.inverse = inverse;
    a.min = min;
    a.max = max;
    return a;
}

// Ten elements a block: a test with two levels of sub-tests (the lower one
// of the same base element as its father), a measurement with a measured
// quantity, its unit, quantity and physical dimension, and a unit under test
// with a part; one enumeration a block.  Each element has an id, a name,
// fifteen plain attributes, an enumeration attribute and its references
// (one of them, from the measurement to the unit under test, many-to-many).
odsqlite::ModelDesc make_model(int32_t size)
{
    struct Kind {
        const char *name;
        const char *base;
    };
    static constexpr Kind kKinds[10] = {{"Test", "AoTest"},
                                        {"SubTest", "AoSubTest"},
                                        {"Step", "AoSubTest"},
                                        {"Meas", "AoMeasurement"},
                                        {"MeaQ", "AoMeasurementQuantity"},
                                        {"Unit", "AoUnit"},
                                        {"Quant", "AoQuantity"},
                                        {"Dim", "AoPhysicalDimension"},
                                        {"Uut", "AoUnitUnderTest"},
                                        {"UutPart", "AoUnitUnderTestPart"}};
    odsqlite::ModelDesc model;
    odsqlite::ElementDesc environment;
    environment.name = "Env";
    environment.base_id = odsqlite::base_element_id("AoEnvironment");
    environment.attributes = {plain("id", DT_LONGLONG, "id"), plain("name", DT_STRING, "name")};
    environment.attributes[0].column = "ID";
    model.elements.push_back(environment);

    const int32_t blocks = (size - 1 + 9) / 10;
    for (int32_t b = 0; b < blocks; ++b) {
        const std::string block = std::to_string(b);
        odsqlite::EnumDesc states;
        states.name = "state" + block;
        states.items = {{0, "off"}, {1, "on"}, {2, "broken"}};
        model.enums.push_back(states);
        auto name = [&](int kind) { return kKinds[kind].name + block; };
        for (int kind = 0; kind < 10 && static_cast<int32_t>(model.elements.size()) < size; ++kind) {
            odsqlite::ElementDesc e;
            e.name = name(kind);
            e.base_id = odsqlite::base_element_id(kKinds[kind].base);
            e.attributes.push_back(plain("id", DT_LONGLONG, "id"));
            e.attributes.back().column = "ID";
            e.attributes.push_back(plain("name", DT_STRING, "name"));
            e.attributes.back().flags = odsqlite::kObligatory;
            for (int i = 0; i < 15; ++i) {
                static constexpr int32_t kTypes[3] = {DT_LONG, DT_DOUBLE, DT_STRING};
                e.attributes.push_back(plain("value" + std::to_string(i), kTypes[i % 3]));
            }
            odsqlite::AttrDesc state = plain("state", DT_ENUM);
            state.enum_name = states.name;
            e.attributes.push_back(state);
            switch (kind) {
            case 1: e.attributes.push_back(reference("parent_test", name(0), "children", 1, 1)); break;
            case 2: e.attributes.push_back(reference("parent_test", name(1), "children", 1, 1)); break;
            case 3:
                e.attributes.push_back(reference("test", name(2), "children", 1, 1));
                e.attributes.push_back(reference("units_under_test", name(8), "measurements", 0, -1));
                break;
            case 4: {
                // An enumeration attribute of the base model's enumeration.
                odsqlite::AttrDesc datatype = plain("datatype", DT_ENUM, "datatype");
                datatype.enum_name = "datatype_enum";
                e.attributes.push_back(datatype);
                e.attributes.push_back(reference("measurement", name(3), "measurement_quantities", 1, 1));
                e.attributes.push_back(reference("quantity", name(6), "measurement_quantities", 0, 1));
                e.attributes.push_back(reference("unit", name(5), "measurement_quantities", 0, 1));
                break;
            }
            case 5: e.attributes.push_back(reference("phys_dimension", name(7), "units", 1, 1)); break;
            case 6: e.attributes.push_back(reference("default_unit", name(5), "quantities", 0, 1)); break;
            case 9: e.attributes.push_back(reference("parent_unit_under_test", name(8), "children", 1, 1)); break;
            default: break;
            }
            model.elements.push_back(e);
        }
    }
    return odsqlite::completed_model(model);
}

// The model of each size, made once.
const odsqlite::ModelDesc &model_of(int32_t size)
{
    static std::map<int32_t, odsqlite::ModelDesc> models;
    auto it = models.find(size);
    if (it == models.end())
        it = models.emplace(size, make_model(size)).first;
    return it->second;
}

// ---- the kernel's share ------------------------------------------------------------

void set_flags(ApplAttr *attribute, int32_t flags)
{
    AA_SetObligatory(attribute, (flags & odsqlite::kObligatory) != 0);
    AA_SetUnique(attribute, (flags & odsqlite::kUnique) != 0);
    AA_SetAutogenerate(attribute, (flags & odsqlite::kAutogenerated) != 0);
}

// Builds the model in the environment with the calls the SQLite driver makes
// for the rows of its tables, in the same order.
void build_model(AsamC *root, Environment *environment, const odsqlite::ModelDesc &model)
{
    for (const odsqlite::EnumDesc &e : model.enums) {
        EnumDef *definition = ED_Create(e.name.c_str());
        for (const odsqlite::EnumItem &item : e.items)
            ED_AddItemValue(definition, item.name.c_str(), item.value);
        ENV_AddEnumDef(environment, definition);
        releaseRef(definition);
    }
    struct Built {
        ApplElem *element;
        BaseElem *base;
    };
    std::unordered_map<std::string, Built> built;
    std::unordered_map<int32_t, BaseElem *> bases;
    for (const odsqlite::ElementDesc &e : model.elements) {
        BaseElem *&base = bases[e.base_id];
        if (!base)
            base = AC_GetBaseElemById(root, e.base_id);
        ApplElem *element = AE_Create(e.name.c_str(), base);
        AE_SetId(element, e.id);
        AE_SetSecurityLevel(element, e.security);
        ENV_AddApplElem(environment, element);
        built[e.name] = {element, base};
    }
    auto add_reference = [&](const Built &element, const odsqlite::AttrDesc &a, DataType type) {
        const Built &target = built.at(a.target);
        ApplAttr *attribute = AA_Create(nullptr, nullptr);
        ApplRef *ref = AR_Create(a.name.c_str(), a.target.c_str());
        if (type != DT_UNKNOWN)
            AA_SetDataType(attribute, type);
        set_flags(attribute, a.flags);
        AR_SetTargetId(ref, AE_GetId(target.element));
        if (!a.inverse.empty())
            AR_SetInvName(ref, a.inverse.c_str());
        AA_SetReference(attribute, ref);
        AE_AddAttribute(element.element, attribute, TRUE);
        if (BaseRef *base = BE_GetBaseRefByName(element.base, a.base.c_str(), 1)) {
            AR_SetBaseRef(ref, base);
            releaseRef(base);
        }
        const RelationRange range{range_word(a.min), range_word(a.max)};
        AR_SetRelationRange(ref, &range);
        releaseRef(ref);
        releaseRef(attribute);
    };
    // SVCATTR in element order, then the many-to-many relations of SVCREF.
    for (const odsqlite::ElementDesc &e : model.elements) {
        const Built &element = built.at(e.name);
        for (const odsqlite::AttrDesc &a : e.attributes) {
            if (a.is_reference) {
                if (a.max == 1)
                    add_reference(element, a, static_cast<DataType>(a.data_type));
                continue;
            }
            BaseAttr *base = a.base.empty() ? nullptr : BE_GetBaseAttrByName(element.base, a.base.c_str(), 1);
            ApplAttr *attribute = AA_Create(a.name.c_str(), base);
            AA_SetDataType(attribute, static_cast<DataType>(a.data_type));
            if (a.length > 0)
                AA_SetLength(attribute, a.length);
            set_flags(attribute, a.flags);
            if (!a.enum_name.empty())
                AA_SetEnumDefName(attribute, a.enum_name.c_str());
            AE_AddAttribute(element.element, attribute, TRUE);
            releaseRef(attribute);
            if (base)
                releaseRef(base);
        }
    }
    for (const odsqlite::ElementDesc &e : model.elements)
        for (const odsqlite::AttrDesc &a : e.attributes)
            if (a.is_reference && a.max != 1)
                add_reference(built.at(e.name), a, DT_UNKNOWN);
    for (auto &[name, b] : built)
        releaseRef(b.element);
    for (auto &[id, base] : bases)
        if (base)
            releaseRef(base);
}

// A temporary folder for the catalog and the stores, removed at exit.
const std::filesystem::path &work_folder()
{
    static const struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "open-store-bench-XXXXXX").string();
            path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::temp_directory_path();
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// A catalog naming the base model, and for a store the service "Bench" of
// the SQLite driver with security off.
std::string write_catalog(const std::string &name, const std::string &store)
{
    const std::string path = (work_folder() / name).string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    if (!store.empty())
        out << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
            << "\nNOSECURITYACTIVE = YES\n";
    return path;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Giving the model back, timed apart (seconds per element).
void teardown_per_element(benchmark::State &state, int32_t size, double seconds)
{
    state.counters["teardown_per_element"] =
        benchmark::Counter(seconds / static_cast<double>(state.iterations()) / size);
}

void per_element(benchmark::State &state, int32_t size)
{
    state.SetItemsProcessed(state.iterations() * size);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(size), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void KernelOpen(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    const odsqlite::ModelDesc &model = model_of(size);
    AsamC *root = AC_Create(write_catalog("kernel.ini", "").c_str());
    Service *service = SRV_Create("Bench", root);
    if (!root || !service) {
        state.SkipWithError("no root object");
        return;
    }
    SRV_SetInfo(service, "NOSECURITYACTIVE", "YES");
    int32_t linked = 0;
    double teardown = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Environment *environment = ENV_Create("Env", service);
        build_model(root, environment, model);
        ENV_SetOpenMode(environment, "r", TRUE);
        linked = ENV_LinkApplElems(environment);
        ENV_CheckRelations(environment);
        const auto checked = Clock::now();
        ENV_Delete(environment);
        state.SetIterationTime(seconds(start, checked));
        teardown += seconds(checked, Clock::now());
    }
    if (!linked)
        state.SkipWithError("the model was not linked");
    per_element(state, size);
    teardown_per_element(state, size, teardown);
    releaseRef(service);
    AC_Delete(root);
}

// ---- the whole open through the driver -----------------------------------------------

// The store of each size, written once.
const std::string &store_of(int32_t size)
{
    static std::map<int32_t, std::string> stores;
    auto it = stores.find(size);
    if (it == stores.end()) {
        const std::string path = (work_folder() / ("model" + std::to_string(size) + ".sqlite")).string();
        odsqlite::write_store(model_of(size), path, true);
        it = stores.emplace(size, path).first;
    }
    return it->second;
}

void StoreOpen(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    std::string catalog;
    try {
        catalog = write_catalog("store" + std::to_string(size) + ".ini", store_of(size));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    bool opened = true;
    double teardown = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        AsamC *root = AC_Create(catalog.c_str());
        Service *service = root ? AC_GetService(root, "Bench", TRUE) : nullptr;
        opened = service && SRV_Connect(service) && SRV_OpenEnvironment(service, "Bench", "r");
        if (service)
            SRV_Disconnect(service);
        const auto opened_at = Clock::now();
        releaseRef(service);
        AC_Delete(root);
        state.SetIterationTime(seconds(start, opened_at));
        teardown += seconds(opened_at, Clock::now());
        if (!opened)
            break;
    }
    if (!opened) {
        char *parameter = ERR_GetLastParameter();
        state.SkipWithError(("the store did not open: " + std::string(parameter ? parameter : "")).c_str());
        std::free(parameter);
        return;
    }
    per_element(state, size);
    teardown_per_element(state, size, teardown);
}

// ---- the driver's SQLite time ---------------------------------------------------------

// The queries of the driver's open, in its order.
constexpr const char *kOpenQueries[] = {
    "SELECT ENUMID, ENUMNAME, ITEM, ITEMNAME FROM SVCENUM ORDER BY ENUMID, ITEM",
    "SELECT AID, ANAME, BID, DBTNAME, SECURITY FROM SVCENT ORDER BY AID",
    "SELECT AID, ATTRNR, AANAME, BANAME, FAID, FUNIT, ADTYPE, AFLEN, DBCNAME, ENUMNAME, INVNAME, RELMIN, RELMAX, "
    "FLAGS FROM SVCATTR ORDER BY AID, ATTRNR",
    "SELECT AID1, AID2, REFNAME, INVNAME, BANAME, TABLENAME, RELMIN, RELMAX FROM SVCREF ORDER BY AID1, REFNAME",
};

void StoreQueries(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    std::string store;
    try {
        store = store_of(size);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    int64_t cells = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            state.SkipWithError("the store did not open");
            return;
        }
        for (const char *query : kOpenQueries) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(statement);
                for (int c = 0; c < columns; ++c) {
                    if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                        benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                    else
                        benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    ++cells;
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(cells);
    per_element(state, size);
}

void open_sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(KernelOpen)->Apply(open_sizes)->UseManualTime();
BENCHMARK(StoreOpen)->Apply(open_sizes)->UseManualTime();
BENCHMARK(StoreQueries)->Apply(open_sizes);

}  // namespace
