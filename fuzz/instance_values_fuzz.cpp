// Values from the input set on an instance through the API, on attributes
// of every data type, outside a transaction (so written through to the
// store at once): a value is either refused with a report, the instance in
// memory and in the store then as before, or read back equal, from memory
// and again from the store after the element's instances were dropped and
// loaded afresh.
//
// The input: option bytes from its end choose the attribute (one per data
// type), the value's data type (mostly the attribute's, now and then
// another), the count of a sequence, the value flag and the unit (none,
// the attribute's, one of another dimension, an unknown name); the value's
// bytes are the rest of the input (texts cut at their first NUL).
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"
#include "ivrel_value_compare.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_name_value.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_ts_union.h"
#include "varnek_ts_value.h"

namespace {

constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Dimension base AoPhysicalDimension id 4 table DIM
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute length_exp type long base length_exp
  attribute mass_exp type long base mass_exp
  attribute time_exp type long base time_exp
  attribute current_exp type long base current_exp
  attribute temperature_exp type long base temperature_exp
  attribute molar_amount_exp type long base molar_amount_exp
  attribute luminous_intensity_exp type long base luminous_intensity_exp
element Unit base AoUnit id 8 table UNIT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute factor type double base factor
  attribute offset type double base offset
  reference dimension to Dimension base phys_dimension range 1 1
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 20 unique
  attribute s type string length 40
  attribute d type date
  attribute sh type short unit 2
  attribute l type long unit 2
  attribute ll type longlong
  attribute f type float unit 2
  attribute db type double unit 2
  attribute b type boolean
  attribute by type byte
  attribute sl type ds_long unit 2
  attribute sd type ds_double unit 2
  attribute ss type ds_short
  attribute sb type ds_byte
  attribute bs type bytestr
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=fuzz
instances Dimension
  row 1 name=length
  row 2 name=time
instances Unit
  row 1 name=mm factor=0.001 offset=0 dimension=1
  row 2 name=m factor=1 offset=0 dimension=1
  row 3 name=s factor=1 offset=0 dimension=2
instances Test
  row 1 name=one s=text d=20240101 sh=1 l=2 ll=3 f=4 db=5 b=true by=6 sl=1,2 sd=1.5 ss=1 sb=2
  row 2 name=two
)";

struct Attribute {
    const char *name;
    int32_t type;
};

constexpr Attribute kAttributes[] = {
    {"name", DT_STRING}, {"s", DT_STRING},  {"d", DT_DATE},    {"sh", DT_SHORT},  {"l", DT_LONG},
    {"ll", DT_LONGLONG}, {"f", DT_FLOAT},   {"db", DT_DOUBLE}, {"b", DT_BOOLEAN}, {"by", DT_BYTE},
    {"sl", DS_LONG},     {"sd", DS_DOUBLE}, {"ss", DS_SHORT},  {"sb", DS_BYTE},   {"bs", DT_BYTESTR},
};

constexpr const char *kUnits[] = {"", "m", "mm", "s", "furlong"};

AsamC *g_keeper = nullptr;
AoService *g_service = nullptr;
AoFactory *g_factory = nullptr;
ApplicationStructure *g_structure = nullptr;
AoSession *g_session = nullptr;
ApplicationElement *g_element = nullptr;

void set_up()
{
    fuzz::quiet_kernel();
    const std::string folder = fuzz::temporary_folder();
    const std::string store = folder + "/values.sqlite";
    try {
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true, odsqlite::parse_instances(kInstances));
    } catch (...) {
        std::abort();
    }
    const std::string catalog = folder + "/values.ini";
    FILE *out = std::fopen(catalog.c_str(), "w");
    if (!out)
        std::abort();
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "DATABASE = %s\nRUN_SINGLETHREADED = yes\nOPENMODE = w\nIGNORE_SECURITY = yes\n",
                 IVREL_DATA, store.c_str());
    std::fclose(out);
    g_keeper = AC_Create(catalog.c_str());
    if (!g_keeper || !AC_SetDriver(g_keeper, odsqlite_driver_table()))
        std::abort();
    g_service = AoService_Create(("INIFILE=" + catalog).c_str());
    g_factory = g_service ? AoService_NewFactory(g_service, "Fuzz", nullptr) : nullptr;
    g_session = g_factory ? AoFactory_NewSession(g_factory, "USER=fuzz,PASSWORD=none") : nullptr;
    g_structure = g_session ? AoSession_GetApplicationStructure(g_session) : nullptr;
    g_element = g_structure ? ApplicationStructure_GetElementByName(g_structure, "Test") : nullptr;
    if (!g_element)
        std::abort();
}

// The value's bytes: a number of the type from the input (zero-filled), a
// text cut at its first NUL, a byte string, a sequence of count numbers.
struct Built {
    std::vector<unsigned char> block;
    std::string text;
    ByteStream bytes{};
    const void *pointer = nullptr;
};

size_t element_size(int32_t type)
{
    switch (type) {
    case DT_SHORT:
    case DS_SHORT: return 2;
    case DT_LONG:
    case DS_LONG:
    case DT_FLOAT: return 4;
    case DT_LONGLONG:
    case DT_DOUBLE:
    case DS_DOUBLE: return 8;
    default: return 1;
    }
}

void build(int32_t type, int32_t count, const std::string &data, Built &out)
{
    if (type == DT_STRING || type == DT_DATE) {
        out.text = data.c_str();
        out.pointer = out.text.c_str();
        return;
    }
    if (type == DT_BYTESTR) {
        out.block.assign(data.begin(), data.end());
        out.bytes.length = static_cast<int32_t>(out.block.size());
        out.bytes.stream = out.block.data();
        out.pointer = &out.bytes;
        return;
    }
    const size_t size = element_size(type) * static_cast<size_t>(type >= DS_STRING ? count : 1);
    out.block.assign(size + 1, 0);
    std::memcpy(out.block.data(), data.data(), std::min(size, data.size()));
    if (type == DT_BOOLEAN)
        out.block[0] = out.block[0] & 1;
    out.pointer = out.block.data();
}

// Two unions hold the same value: type, length and the bytes of the value
// (a real compared bit for bit, not a number included).
bool same(const TS_Union *a, const TS_Union *b)
{
    if (!a || !b)
        return a == b;
    if (a->dataType != b->dataType || a->length != b->length)
        return false;
    switch (a->dataType) {
    case DT_STRING:
    case DT_DATE:
        return std::strcmp(a->value.stringVal ? a->value.stringVal : "",
                           b->value.stringVal ? b->value.stringVal : "") == 0;
    case DT_BYTESTR:
        return a->value.bytestrVal.length == b->value.bytestrVal.length &&
               (a->value.bytestrVal.length == 0 || std::memcmp(a->value.bytestrVal.stream, b->value.bytestrVal.stream,
                                                               static_cast<size_t>(a->value.bytestrVal.length)) == 0);
    case DT_SHORT: return a->value.shortVal == b->value.shortVal;
    case DT_LONG: return a->value.longVal == b->value.longVal;
    case DT_LONGLONG: return std::memcmp(&a->value.longlongVal, &b->value.longlongVal, sizeof(T_LONGLONG)) == 0;
    case DT_FLOAT: return std::memcmp(&a->value.floatVal, &b->value.floatVal, sizeof(float)) == 0;
    case DT_DOUBLE: return std::memcmp(&a->value.doubleVal, &b->value.doubleVal, sizeof(double)) == 0;
    case DT_BOOLEAN: return (a->value.booleanVal != 0) == (b->value.booleanVal != 0);
    case DT_BYTE: return a->value.byteVal == b->value.byteVal;
    default: {
        const size_t size = element_size(a->dataType) * static_cast<size_t>(a->length);
        return size == 0 || std::memcmp(a->value.block, b->value.block, size) == 0;
    }
    }
}

// Instance 1 (by id: its name is one of the values set).
InstanceElement *instance_one()
{
    const T_LONGLONG id{1, 0};
    InstanceElement *one = ApplicationElement_GetInstanceById(g_element, &id);
    FUZZ_CHECK(one != nullptr, "instance one not found");
    return one;
}

NameValueUnit *read(InstanceElement *instance, const char *name)
{
    NameValueUnit *value = InstanceElement_GetValue(instance, name);
    FUZZ_CHECK(value != nullptr, std::string("no value of ") + name);
    return value;
}

// The instance as the store holds it: the element's instances dropped and
// loaded again.
InstanceElement *from_store()
{
    ApplElem *kernel = ApplicationElement_GetAoApplElem(g_element);
    AE_ReLoadInstances(kernel, FALSE);
    releaseRef(kernel);
    return instance_one();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz::Input input(data, size);
    const Attribute &attribute = kAttributes[input.option() % std::size(kAttributes)];
    const uint8_t choice = input.option();
    int32_t type = attribute.type;
    if (choice % 8 == 7)
        type = kAttributes[input.option() % std::size(kAttributes)].type;
    const int32_t count = type >= DS_STRING ? input.option() % 6 : 1;
    const int16_t flag = (input.option() & 1) ? 15 : 0;
    const char *unit = kUnits[input.option() % std::size(kUnits)];
    Built built;
    build(type, count, input.rest(), built);

    InstanceElement *instance = instance_one();
    NameValueUnit *before = read(instance, attribute.name);
    NameValueUnit *record = NameValueUnit_Create();
    TS_Value *value = TS_Value_CreateComplete(type, type >= DS_STRING ? count : 1, built.pointer, flag);
    FUZZ_CHECK(record && value, "records");
    NameValueUnit_SetName(record, attribute.name);
    NameValueUnit_SetValue(record, value);
    NameValueUnit_SetUnit(record, unit);
    ERR_Reset();
    const ivbool set = InstanceElement_SetValue(instance, record);
    if (!set) {
        FUZZ_CHECK(ERR_GetLast() != ERR_NO_LAST_CODE && ERR_GetLast() != AO_EVENT, "refused without a report");
        NameValueUnit *now = read(instance, attribute.name);
        FUZZ_CHECK(same(now->value->u, before->value->u), std::string("refused value changed ") + attribute.name);
        NameValueUnit_Delete(now);
        InstanceElement_Delete(instance);
        instance = from_store();
        now = read(instance, attribute.name);
        FUZZ_CHECK(same(now->value->u, before->value->u), std::string("refused value stored ") + attribute.name);
        NameValueUnit_Delete(now);
    } else if (!unit[0] || (std::strcmp(unit, "m") == 0 && attribute.type != DT_LONGLONG)) {
        // Stored as given (no unit, or the attribute's own): read back equal,
        // from memory and from the store.
        const bool defined = flag == 15;
        NameValueUnit *now = read(instance, attribute.name);
        if (defined)
            FUZZ_CHECK(same(now->value->u, value->u), std::string("value not kept ") + attribute.name);
        InstanceElement_Delete(instance);
        instance = from_store();
        NameValueUnit *stored = read(instance, attribute.name);
        if (defined)
            FUZZ_CHECK(same(stored->value->u, now->value->u), std::string("value not stored ") + attribute.name);
        NameValueUnit_Delete(stored);
        NameValueUnit_Delete(now);
    }
    if (set) {
        // Back to the first value for the next input.
        NameValueUnit *back = NameValueUnit_Copy(before);
        const ivbool again = InstanceElement_SetValue(instance, back);
        FUZZ_CHECK(again, std::string("first value not set again ") + attribute.name + ": " +
                              fuzz::take(ERR_GetLastParameter()));
        NameValueUnit_Delete(back);
    }
    TS_Value_Delete(value);
    NameValueUnit_Delete(record);
    NameValueUnit_Delete(before);
    InstanceElement_Delete(instance);
    return 0;
}
