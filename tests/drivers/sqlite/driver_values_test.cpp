// Values of every data type and relations kept in link tables through the
// SQLite driver: put through the kernel, the store closed and opened again,
// loaded and compared; the encoding on disk; stored bytes that are no value.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>

#include "driver_test_support.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_instances.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"
#include "ivrel_value_compare.h"
#include "ivrel_stream.h"

namespace driver_values_test {

namespace {

using namespace sqdrvtest;

// Thing carries one attribute for each data type under test: the plain types hold one value, the
// ds_ types a sequence of them. Its three relations differ in their targets: Other has 64-bit ids,
// peers lead back to Thing itself, and Small has a 32-bit id. The tests read the link tables as
// Thing_others, Thing_peers and Thing_smalls, so renaming the element or a relation here breaks
// their SQL.
constexpr const char *kValuesModel = R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50

element Thing base AoAny id 2 table THING
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute v_bytestr type bytestr
  attribute v_blob type blob
  attribute v_complex type complex
  attribute v_dcomplex type dcomplex
  attribute v_extref type externalreference
  attribute v_string type ds_string
  attribute v_short type ds_short
  attribute v_float type ds_float
  attribute v_boolean type ds_boolean
  attribute v_byte type ds_byte
  attribute v_long type ds_long
  attribute v_double type ds_double
  attribute v_longlong type ds_longlong
  attribute v_dscomplex type ds_complex
  attribute v_dsdcomplex type ds_dcomplex
  attribute v_date type ds_date
  attribute v_dsbytestr type ds_bytestr
  attribute v_dsextref type ds_externalreference
  attribute v_enum type ds_enum enum datatype_enum
  reference others to Other inverse things range 0 many
  reference peers to Thing inverse peered range 0 many
  reference smalls to Small inverse holders range 0 many

element Other base AoAny id 3 table OTHER
  attribute id type longlong base id column ID
  attribute name type string base name length 50

element Small base AoAny id 4 table SMALL
  attribute id type long base id column ID
  attribute name type string base name length 50
)";

// Targets for the relation others, which have to be rows of their own before a pair can lead to
// them. Tests that need rows in SMALL insert them themselves.
constexpr const char *kOthers = R"sql(
INSERT INTO OTHER (ID, name) VALUES (11, 'o11'), (12, 'o12'), (13, 'o13');
)sql";

// Low 32 bits first, then the high ones; targets() joins them again. The id 5000000000 is 1 *
// 4294967296 + 705032704 and gives {705032704, 1}. The shift is done on the unsigned value so that
// a negative id does not drag its sign along.
T_LONGLONG split(int64_t id)
{
    return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
}

// The position of the attribute (or reference, by its relation name) in
// the element; -1 when it has none.
int32_t position_of(ApplElem *element, const std::string &name)
{
    // The list is released on the one way out, and its objects are used only before that. The loop
    // ends at the first match because found is then no longer negative, and a null list leaves -1.
    ObjectList *list = AE_ListAttributes(element);
    int32_t found = -1;
    for (int32_t i = 0; list && i < list->count && found < 0; ++i) {
        auto *attribute = static_cast<ApplAttr *>(list->objects[i]);
        Held<ApplRef> ref{AA_GetReference(attribute)};
        // An attribute that stands for a relation is known to the tests by the relation's name, so
        // that name is compared instead of the attribute's own, which may differ.
        if (text(ref ? AR_GetName(ref.get(), 1) : AA_GetName(attribute, 1)) == name)
            found = i;
    }
    ObjectListDelete(list);
    return found;
}

// A misspelt name reaches IE_GetInstAttrByPos as position -1, so callers that cannot be sure of
// the name check the result before they use it.
Held<InstAttr> attribute_of(InstElem *instance, const std::string &name)
{
    Held<ApplElem> element{IE_GetApplElem(instance)};
    return Held<InstAttr>(IE_GetInstAttrByPos(instance, position_of(element.get(), name)));
}

// Sets `count` values from the packed bytes (the kernel's layout).
bool set_packed(InstAttr *attribute, int32_t count, const std::string &packed)
{
    // The length goes first because IA_SetValue is given no count of its own. With a count of 0
    // the pointer is null, which makes a defined value without entries, not an undefined one.
    return IA_SetLength(attribute, count) && IA_SetValue(attribute, count ? packed.data() : nullptr);
}

// Makes a setter for types of fixed size. The setter keeps its own copy of the vector, since it
// runs long after the case table was built and more than once. Four int16_t values become 8 bytes
// in this machine's byte order, with a count of 4.
template <typename T>
std::function<bool(InstAttr *)> values(std::vector<T> v)
{
    return [v](InstAttr *a) {
        return set_packed(a, static_cast<int32_t>(v.size()),
                          std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T)));
    };
}

// For types whose entries differ in size: count is the number of values, not of bytes, and the two
// have to agree. Two external references, for example, are a count of 2 with six texts, each ended
// by a NUL.
std::function<bool(InstAttr *)> packed(int32_t count, std::string bytes)
{
    return [count, bytes](InstAttr *a) { return set_packed(a, count, bytes); };
}

// A packed byte string entry: native length, bytes.
std::string byte_entry(const std::string &bytes)
{
    // The length is what allows NUL bytes inside an entry: the three bytes a, NUL, b become the
    // int32_t 3 followed by these three bytes. An empty entry is the length 0 alone.
    const auto length = static_cast<int32_t>(bytes.size());
    return std::string(reinterpret_cast<const char *>(&length), sizeof length) + bytes;
}

using namespace std::string_literals;

// One value put and read back: the attribute and how it is set.
struct RoundTrip {
    // Shown through SCOPED_TRACE, so that a failure inside the loop names its case.
    const char *what;
    const char *attribute;
    // Runs on the instance that is put and again on the attribute that holds the expected value,
    // so each call has to set the same value.
    std::function<bool(InstAttr *)> set;
};

// Built at the first call and kept for the whole run, so the reference stays valid. Several cases
// may use the same attribute, because the test gives each case an instance of its own.
const std::vector<RoundTrip> &round_trips()
{
    static const std::vector<RoundTrip> cases = {
        {"byte string with NUL and high bytes", "v_bytestr",
         [](InstAttr *a) {
             // With a NUL in front, code that took the bytes for text would store nothing; 0xFF
             // and 0x80 show up any change of sign or character set.
             unsigned char bytes[] = {0, 1, 2, 0xFF, 0x80};
             ByteStream value{5, bytes};
             return IA_SetValue(a, &value) != 0;
         }},
        {"empty byte string", "v_bytestr",
         [](InstAttr *a) {
             // A length of 0 with no pointer is still a value: the round trip expects it back as
             // defined, unlike an attribute that was not set.
             ByteStream value{0, nullptr};
             return IA_SetValue(a, &value) != 0;
         }},
        {"blob with header", "v_blob",
         [](InstAttr *a) {
             char header[] = "header text";
             unsigned char bytes[] = {9, 0, 8};
             // The header's length of 11 counts the characters of the text without its closing
             // NUL.
             BlobRecord value{11, header, 3, bytes};
             return IA_SetValue(a, &value) != 0;
         }},
        {"blob without header", "v_blob",
         [](InstAttr *a) {
             unsigned char bytes[] = {0, 0, 7, 7};
             // No header means length 0 and a null pointer. The round trip checks both after
             // loading, so a header that came back as an empty text would fail.
             BlobRecord value{0, nullptr, 4, bytes};
             return IA_SetValue(a, &value) != 0;
         }},
        {"complex", "v_complex",
         [](InstAttr *a) {
             const IvrelComplex value{1.5f, -FLT_MAX};
             return IA_SetValue(a, &value) != 0;
         }},
        {"double complex", "v_dcomplex",
         [](InstAttr *a) {
             // The imaginary part is the smallest denormal double with its sign turned; it
             // survives only if all the bits are kept.
             const IvrelDComplex value{3.141592653589793, -4.9e-324};
             return IA_SetValue(a, &value) != 0;
         }},
        {"external reference", "v_extref", packed(1, "a description\0text/plain\0file:///data/x.bin\0"s)},
        {"external reference with empty texts", "v_extref", packed(1, "\0\0\0"s)},
        {"texts", "v_string",
         packed(3,
                "first\0\0\xC3\xBC"
                "ber\0"s)},
        {"shorts", "v_short", values<int16_t>({SHRT_MIN, -1, 0, SHRT_MAX})},
        {"floats", "v_float", values<float>({1.5f, -0.0f, FLT_MIN, FLT_MAX})},
        {"booleans", "v_boolean", values<uint8_t>({1, 0, 1})},
        {"bytes", "v_byte", values<uint8_t>({0, 127, 128, 255})},
        {"longs", "v_long", values<int32_t>({INT_MIN, 0x01020304, INT_MAX})},
        {"doubles", "v_double", values<double>({DBL_MAX, 4.9e-324, -2.5})},
        {"long longs", "v_longlong", values<int64_t>({LLONG_MIN, 0x0102030405060708LL, LLONG_MAX})},
        {"complex values", "v_dscomplex", values<IvrelComplex>({{1, 2}, {-3.5f, 0}})},
        {"double complex values", "v_dsdcomplex", values<IvrelDComplex>({{1e300, -1e-300}, {0, 7}})},
        {"dates", "v_date",
         packed(2,
                "20240101\0"
                "20251231235959\0"s)},
        {"byte strings", "v_dsbytestr", packed(3, byte_entry("a\0b"s) + byte_entry("") + byte_entry("\xFF"))},
        {"external references", "v_dsextref", packed(2, "d1\0m1\0l1\0d2\0\0l2\0"s)},
        {"enumeration items", "v_enum", values<int32_t>({0, 5, 31})},
        {"a sequence without values", "v_long", packed(0, "")},
        {"a sequence without values of texts", "v_string", packed(0, "")},
    };
    return cases;
}

// Each test runs on a fresh fixture, so on a store and a catalog of its own in a new temporary
// directory; no test sees rows left by another.
class SqliteDriverValues : public testing::Test {
protected:
    // The store has to exist with its tables before the rows of OTHER go in by SQL. The driver
    // takes no part here, so a fault in its put cannot spoil the starting state.
    void SetUp() override
    {
        make_store(store, kValuesModel);
        store_sql(store, kOthers);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    }

    // Every call makes a new session, and the tests use that to read values from the store instead
    // of from instances still held in memory. A failed open is recorded by EXPECT and the session
    // returned all the same, as ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<Session> open()
    {
        auto session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
        EXPECT_TRUE(session->connect_and_open("w"));
        return session;
    }

    // A new Thing with its id and name.
    static Held<InstElem> new_thing(Session &session, int64_t id)
    {
        // The instance exists only in memory until it is put. Its other attributes stay untouched,
        // which the tests of undefined values and of relations without pairs rely on.
        Held<InstElem> instance{AE_CreateInstElem(session.element("Thing"))};
        IE_SetId(instance.get(), split(id));
        IE_SetName(instance.get(), ("thing " + std::to_string(id)).c_str());
        return instance;
    }

    // Takes the way through the kernel, while the commit test calls DRV_PutObject itself. The
    // modes used with it are 2 to insert, 8 to update and 1 to delete.
    static bool put(Session &session, InstElem *instance, int32_t mode)
    {
        return ENV_PutInstElem(session.environment(), instance, mode) != 0;
    }

    // The ids a relation's value holds, in order; empty with a failure
    // when it is undefined.
    static std::vector<int64_t> targets(InstElem *instance, const std::string &relation)
    {
        std::vector<int64_t> ids;
        Held<InstAttr> attribute = attribute_of(instance, relation);
        // A flag of 0 means undefined and is reported as a failure. A defined value with no ids
        // returns the same empty vector but without a failure, so tests can expect an instance
        // without pairs.
        if (!attribute || !IA_GetFlag(attribute.get())) {
            ADD_FAILURE() << relation << " has no value";
            return ids;
        }
        ValueStruct *held = IA_GetValueStruct(attribute.get());
        for (int32_t i = 0; held && i < held->count; ++i) {
            // The value itself tells how wide its ids are. Anything but DS_LONGLONG is read as
            // unsigned 32 bits, so that 4000000000 does not turn into -294967296.
            if (held->dataType == DS_LONGLONG) {
                const T_LONGLONG id = static_cast<const T_LONGLONG *>(held->values)[i];
                // The high word is widened before the shift, because shifting a 32-bit number by
                // 32 is undefined.
                ids.push_back(static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low));
            } else {
                ids.push_back(static_cast<const uint32_t *>(held->values)[i]);
            }
        }
        // IA_GetValueStruct hands its result over to the caller, who releases it with free; by now
        // the ids have been copied out.
        free(held);
        return ids;
    }

    // Counterpart of targets(): gives the relation these ids in the width its data type asks for.
    // An empty list sets a defined value of length 0, and putting that removes the stored pairs,
    // whereas leaving the relation unset keeps them.
    static bool set_targets(InstElem *instance, const std::string &relation, const std::vector<int64_t> &ids)
    {
        Held<InstAttr> attribute = attribute_of(instance, relation);
        if (!attribute || !IA_SetLength(attribute.get(), static_cast<int32_t>(ids.size())))
            return false;
        if (IA_GetDataType(attribute.get()) == DS_LONG) {
            // Ids are cut to 32 unsigned bits here, so a caller must not pass one above 4294967295
            // for such a relation.
            std::vector<uint32_t> values(ids.begin(), ids.end());
            return IA_SetValue(attribute.get(), values.empty() ? nullptr : values.data()) != 0;
        }
        std::vector<T_LONGLONG> values;
        for (int64_t id : ids)
            values.push_back(split(id));
        // Any data type other than the two id types answers false, so that pairs of words are not
        // written into a value of another layout.
        return IA_GetDataType(attribute.get()) == DS_LONGLONG &&
               IA_SetValue(attribute.get(), values.empty() ? nullptr : values.data());
    }

    // Gives each pair as "IID1|IID2", the Thing's id before the target's. Sorting by rowid shows
    // the order in which the pairs were written, which the tests compare as well. The rows are
    // read by the store's path, apart from any session that is open.
    std::vector<std::string> pairs(const std::string &table)
    {
        return store_rows(store, "SELECT IID1, IID2 FROM " + table + " ORDER BY rowid");
    }

    // Has to stay above store, whose initializer uses it; members are initialized in the order of
    // their declaration.
    TempDir dir;
    fs::path store = dir / "store.db";
};

// Each value is inserted with an instance, then written again by an update
// over another value of the same attribute; after each the store is opened
// anew and the loaded value equals the one set, defined, with its count.
TEST_F(SqliteDriverValues, EveryDataTypeComesBackAsPut)
{
    // Raised before its first use, so the cases take the ids 101, 102 and so on, each with a row
    // of its own.
    int64_t id = 100;
    for (const RoundTrip &c : round_trips()) {
        SCOPED_TRACE(c.what);
        ++id;
        // The order matters: mode 2 inserts the row that mode 8 then fetches by id and updates.
        for (int32_t mode : {2, 8}) {
            SCOPED_TRACE(mode);
            {
                // This session lives only in the inner block, so it is closed before the next
                // open() and the comparison below cannot be answered from its memory.
                auto session = open();
                Held<InstElem> thing = mode == 2
                                           ? new_thing(*session, id)
                                           : Held<InstElem>(AE_GetInstElemById(session->element("Thing"), split(id)));
                ASSERT_TRUE(thing);
                if (mode == 8) {
                    // Something else first, so that the update changes it.
                    Held<InstAttr> attribute = attribute_of(thing.get(), c.attribute);
                    // Flag 0 makes the value undefined, and the put has to turn the column into
                    // NULL. Without this step the row would still hold the value from the insert,
                    // and an update that wrote nothing would pass.
                    ASSERT_TRUE(IA_SetFlag(attribute.get(), 0));
                    ASSERT_TRUE(put(*session, thing.get(), 8));
                    ASSERT_EQ(store_rows(store, "SELECT " + std::string(c.attribute) +
                                                    " IS NULL FROM THING WHERE ID = " + std::to_string(id)),
                              (std::vector<std::string>{"1"}));
                }
                Held<InstAttr> attribute = attribute_of(thing.get(), c.attribute);
                ASSERT_TRUE(attribute);
                ASSERT_TRUE(c.set(attribute.get()));
                ASSERT_TRUE(put(*session, thing.get(), mode))
                    << std::hex << last_report().code << " " << last_report().parameter;
            }
            auto session = open();
            ApplElem *element = session->element("Thing");
            Held<InstElem> loaded{AE_GetInstElemById(element, split(id))};
            ASSERT_TRUE(loaded);
            Held<InstAttr> value = attribute_of(loaded.get(), c.attribute);
            ASSERT_TRUE(value);
            // 15 is the flag these tests expect of a defined value, including sequences of length
            // 0; an undefined one has 0.
            EXPECT_EQ(IA_GetFlag(value.get()), 15);
            // The expected value: the same setter on an attribute of the
            // element just opened.
            Held<ApplAttr> model{AE_GetApplAttrByPos(element, position_of(element, c.attribute))};
            // Made from the attribute's model alone, with no instance. The data type is set from
            // the model before the setter runs, since the setter says nothing of the type.
            Held<InstAttr> expected{IA_Create(nullptr, model.get())};
            ASSERT_TRUE(IA_SetDataType(expected.get(), AA_GetDataType(model.get())));
            ASSERT_TRUE(c.set(expected.get()));
            EXPECT_EQ(IA_Compare(expected.get(), value.get()), 0) << last_report().parameter;
            EXPECT_EQ(IA_GetLength(value.get()), IA_GetLength(expected.get()));
            // The headers are looked at separately so that a missing one is told apart from an
            // empty one: both have length 0, but only the missing one has a null pointer.
            if (IA_GetDataType(value.get()) == DT_BLOB) {
                const auto *got = static_cast<const BlobRecord *>(IA_GetValue(value.get()));
                const auto *want = static_cast<const BlobRecord *>(IA_GetValue(expected.get()));
                EXPECT_EQ(got->headerLength, want->headerLength);
                EXPECT_EQ(got->header == nullptr, want->header == nullptr);
            }
        }
    }
}

// Only id and name are set before the put. The columns must then be NULL, and not the empty blob
// that stands for a sequence without values, and loading must give the flag 0 for single values
// and sequences alike.
TEST_F(SqliteDriverValues, UndefinedValuesStayUndefined)
{
    {
        auto session = open();
        Held<InstElem> thing = new_thing(*session, 5);
        ASSERT_TRUE(put(*session, thing.get(), 2));
    }
    EXPECT_EQ(store_rows(store, "SELECT v_long IS NULL, v_blob IS NULL, v_extref IS NULL FROM THING"),
              (std::vector<std::string>{"1|1|1"}));
    auto session = open();
    Held<InstElem> loaded{AE_GetInstElemById(session->element("Thing"), split(5))};
    ASSERT_TRUE(loaded);
    for (const char *name : {"v_long", "v_blob", "v_extref", "v_complex", "v_dsbytestr"}) {
        Held<InstAttr> value = attribute_of(loaded.get(), name);
        EXPECT_EQ(IA_GetFlag(value.get()), 0) << name;
    }
}

// The bytes on disk are the documented little-endian encoding.
TEST_F(SqliteDriverValues, TheStoredBytesAreTheDocumentedEncoding)
{
    {
        auto session = open();
        Held<InstElem> thing = new_thing(*session, 7);
        struct Set {
            const char *attribute;
            std::function<bool(InstAttr *)> set;
        };
        // All the values go into one instance and are written by one put, so one SELECT shows
        // every encoding. The numbers are chosen so that a wrong byte order shows: 0x01020304 must
        // be stored as 04030201.
        const Set sets[] = {
            {"v_long", values<int32_t>({1, 0x01020304})},
            {"v_short", values<int16_t>({-2})},
            {"v_dsdcomplex", values<IvrelDComplex>({{1.0, -2.0}})},
            {"v_string", packed(2, "ab\0\0"s)},
            {"v_extref", packed(1, "d\0m\0l\0"s)},
            {"v_bytestr",
             [](InstAttr *a) {
                 // The closing 0 belongs to the value and must be on disk: AB00, with no length in
                 // front, as the column's own size gives it.
                 unsigned char bytes[] = {0xAB, 0};
                 ByteStream value{2, bytes};
                 return IA_SetValue(a, &value) != 0;
             }},
            {"v_blob",
             [](InstAttr *a) {
                 char header[] = "h";
                 unsigned char bytes[] = {0x55};
                 BlobRecord value{1, header, 1, bytes};
                 return IA_SetValue(a, &value) != 0;
             }},
            {"v_complex",
             [](InstAttr *a) {
                 const IvrelComplex value{1.0f, -1.0f};
                 return IA_SetValue(a, &value) != 0;
             }},
            {"v_dsbytestr", packed(0, "")},
        };
        for (const Set &s : sets) {
            Held<InstAttr> attribute = attribute_of(thing.get(), s.attribute);
            ASSERT_TRUE(s.set(attribute.get())) << s.attribute;
        }
        ASSERT_TRUE(put(*session, thing.get(), 2));
    }
    // Texts carry a 32-bit length and no NUL: "ab" and an empty text are 02000000 6162 00000000.
    // An external reference is three such texts in a row. In the blob, two 32-bit fields come
    // first, then the header 68 and the data 55. The empty sequence is checked with typeof and
    // length because hex gives an empty text for NULL and for an empty blob alike.
    EXPECT_EQ(store_rows(store,
                         "SELECT hex(v_long), hex(v_short), hex(v_dsdcomplex), hex(v_string), hex(v_extref), "
                         "hex(v_bytestr), hex(v_blob), hex(v_complex), typeof(v_dsbytestr), length(v_dsbytestr) "
                         "FROM THING"),
              (std::vector<std::string>{"0100000004030201|FEFF|000000000000F03F00000000000000C0|"
                                        "02000000616200000000|0100000064010000006D010000006C|AB00|"
                                        "01000000010000006855|0000803F000080BF|blob|0"}));
}

// Stored bytes that are no value of the attribute's type refuse the load
// of the instance with a report naming the attribute, and the element's
// load with it.
TEST_F(SqliteDriverValues, BytesThatAreNoValueRefuseTheLoad)
{
    struct Bad {
        const char *attribute;
        const char *bytes;  // SQL literal
    };
    // Each literal breaks one rule of the encoding. In x'0500000061' a length of 5 is followed by
    // a single byte; in x'03000000610062' the length fits its three bytes, but the middle one is
    // NUL; the external reference ends after its second text.
    const Bad bad[] = {
        {"v_long", "x'010203'"},                                  // no whole number of values
        {"v_complex", "x'00000000000000'"},                       // 7 of 8 bytes
        {"v_dcomplex", "x'0000000000000000000000000000000000'"},  // 17 of 16
        {"v_string", "x'0500000061'"},                            // a length past the end
        {"v_string", "x'03000000610062'"},                        // a text holding a NUL
        {"v_extref", "x'01000000610100000062'"},                  // two texts, not three
        {"v_blob", "x'00000000'"},                                // no header size
        {"v_blob", "x'0000000009000000616263'"},                  // a header past the end
        {"v_dsbytestr", "x'FFFFFFFF'"},                           // a length past the end
    };
    // A single row serves all the cases; each case overwrites its columns by SQL, past the
    // driver's own encoding.
    store_sql(store, "INSERT INTO THING (ID, name) VALUES (9, 'bad')");
    for (const Bad &b : bad) {
        SCOPED_TRACE(std::string(b.attribute) + " = " + b.bytes);
        // The columns of earlier cases are emptied first. Otherwise one of them could refuse the
        // load, and the report would name the wrong attribute.
        store_sql(store,
                  "UPDATE THING SET v_long = NULL, v_complex = NULL, v_dcomplex = NULL, v_string = NULL, "
                  "v_extref = NULL, v_blob = NULL, v_dsbytestr = NULL");
        store_sql(store, "UPDATE THING SET " + std::string(b.attribute) + " = " + b.bytes);
        auto session = open();
        ApplElem *element = session->element("Thing");
        // The instance is made in memory with only its id and load mode and passed straight to the
        // driver, so the refusal and its report can be seen for this one row.
        Held<InstElem> instance{AE_CreateInstElem(element)};
        IE_SetId(instance.get(), split(9));
        IE_SetLoadMode(instance.get(), IE_LOAD_ALL);
        Held<Driver> driver{ENV_GetDriver(session->environment())};
        EXPECT_FALSE(DRV_GetObject(driver.get(), session->environment(), instance.get()));
        // Copied before the element is loaded below, as that load may leave a report of its own.
        const Report report = last_report();
        EXPECT_EQ(report.code, AO_SVCTABLE_ERROR);
        EXPECT_NE(report.parameter.find(b.attribute), std::string::npos) << report.parameter;
        // One row that cannot be read makes the load of the whole element fail; it is not passed
        // over.
        EXPECT_FALSE(AE_LoadInstances(element, 0));
    }
}

// A select item on a value in the stored encoding or on a relation kept in
// a link table admits what the kernel's own filter admits, whether the
// driver filters (the default word) or the kernel (DRIVER_SELECTION 1).
TEST_F(SqliteDriverValues, SelectItemsOnStoredValuesAdmitWhatTheKernelAdmits)
{
    {
        auto session = open();
        for (int64_t id : {1, 2, 3}) {
            Held<InstElem> thing = new_thing(*session, id);
            // Things 1 and 2 get a point and one target each, 11 and 12; Thing 3 gets neither. No
            // blob is set on any of them, hence the empty result expected for that select.
            if (id != 3) {
                Held<InstAttr> point = attribute_of(thing.get(), "v_complex");
                const IvrelComplex value{static_cast<float>(id), 0.5f};
                ASSERT_TRUE(IA_SetValue(point.get(), &value));
                ASSERT_TRUE(set_targets(thing.get(), "others", {10 + id}));
            }
            ASSERT_TRUE(put(*session, thing.get(), 2));
        }
    }
    struct Select {
        const char *what;
        std::function<bool(ApplElem *)> select;
        std::vector<int64_t> ids;
    };
    const Select selects[] = {
        {"complex is not null",
         [](ApplElem *e) { return AE_SelectInstElem(e, "v_complex", SELCOND_IS_NOT_NULL, nullptr) != 0; },
         {1, 2}},
        {"complex is null",
         [](ApplElem *e) { return AE_SelectInstElem(e, "v_complex", SELCOND_IS_NULL, nullptr) != 0; },
         {3}},
        {"blob is not null",
         [](ApplElem *e) { return AE_SelectInstElem(e, "v_blob", SELCOND_IS_NOT_NULL, nullptr) != 0; },
         {}},
        {"relation is not null",
         [](ApplElem *e) {
             // position_of finds the relation by its relation name, but the select item is given
             // the name of the attribute that stands for it, so that name is fetched first.
             Held<ApplAttr> others{AE_GetApplAttrByPos(e, position_of(e, "others"))};
             return AE_SelectInstElem(e, AA_GetName(others.get(), 1), SELCOND_IS_NOT_NULL, nullptr) != 0;
         },
         {1, 2}},
    };
    for (const char *setting : {"", "DRIVER_SELECTION = 1\n"}) {
        SCOPED_TRACE(setting);
        // Written before the sessions of this round are opened, so that they find the setting in
        // the catalog.
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), setting}});
        for (const Select &c : selects) {
            SCOPED_TRACE(c.what);
            // Select items belong to the session's element. A new session for each case keeps the
            // items of one from narrowing the next.
            auto session = open();
            ApplElem *element = session->element("Thing");
            ASSERT_TRUE(c.select(element));
            ObjectList *list = AE_ListInstElems(element);
            std::vector<int64_t> ids;
            // The low word is enough, since the ids here are 1 to 3.
            for (int32_t i = 0; list && i < list->count; ++i)
                ids.push_back(IE_GetId(static_cast<InstElem *>(list->objects[i])).low);
            ObjectListDelete(list);
            // Only which instances are admitted is compared; the order in which they are listed is
            // left open.
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, c.ids);
        }
    }
}

// ---- values from an instance description --------------------------------------------

// The values an instance description gives are stored in the same
// encoding, and the driver loads them.
TEST_F(SqliteDriverValues, InstanceDescriptionValuesAreStoredInTheEncoding)
{
    // A store of its own, with its rows coming only from the description: sequences are parted by
    // commas, complex values by semicolons, and "" gives a value of length 0. The links of Thing 1
    // lead to rows that are described further down in the same text.
    const fs::path made = dir / "made.db";
    odsqlite::write_store(odsqlite::parse_description(kValuesModel), made.string(), false,
                          odsqlite::parse_instances(R"(instances Thing
  row 1 name=a v_bytestr=00aBff v_complex=1,-1 v_dcomplex=1e300,0 v_short=-2,7 v_byte=0,255
  row 2 name=b v_boolean=true,0,1 v_long=1,16909060 v_enum=5,6 v_longlong=-1 v_float=1.5
  row 3 name=c v_double=2.5,-0 v_dscomplex="1,2;3.5,-4" v_dsdcomplex=0,1 v_bytestr="" v_long=""
  link others 1 11
  link others 1 12
instances Other
  row 11 name=o11
  row 12 name=o12
)",
                                                    "values.txt"));
    // An attribute that was not given and one given as "" both show as an empty field in hex.
    // 16909060 is 0x01020304 and so appears as 04030201, and -0 keeps its sign in the last byte,
    // 80.
    EXPECT_EQ(
        store_rows(made,
                   "SELECT ID, hex(v_bytestr), hex(v_complex), hex(v_dcomplex), hex(v_short), "
                   "hex(v_byte), hex(v_boolean), hex(v_long), hex(v_enum), hex(v_longlong), "
                   "hex(v_float), hex(v_double), hex(v_dscomplex), hex(v_dsdcomplex) FROM THING ORDER BY ID"),
        (std::vector<std::string>{"1|00ABFF|0000803F000080BF|9C7500883CE4377E0000000000000000|FEFF0700|00FF||||||||",
                                  "2||||||010001|0100000004030201|0500000006000000|FFFFFFFFFFFFFFFF|0000C03F|||",
                                  "3|||||||||||00000000000004400000000000000080|0000803F0000004000006040000080C0|"
                                  "0000000000000000000000000000F03F"}));
    write_catalog(dir / "made.ini", {{"Made", made.string(), ""}});
    Session session(dir / "made.ini", "Made", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("r"));
    Held<InstElem> two{AE_GetInstElemById(session.element("Thing"), split(2))};
    ASSERT_TRUE(two);
    Held<InstAttr> longs = attribute_of(two.get(), "v_long");
    // ASSERT, because the next line reads the second entry and needs it to be there.
    ASSERT_EQ(IA_GetLength(longs.get()), 2);
    EXPECT_EQ(static_cast<const int32_t *>(IA_GetValue(longs.get()))[1], 0x01020304);
    Held<InstElem> one{AE_GetInstElemById(session.element("Thing"), split(1))};
    EXPECT_EQ(targets(one.get(), "others"), (std::vector<int64_t>{11, 12}));
    Held<InstElem> three{AE_GetInstElemById(session.element("Thing"), split(3))};
    Held<InstAttr> none = attribute_of(three.get(), "v_long");
    // Here the "" of row 3 is told apart from an attribute not given: it is defined, with a length
    // of 0.
    EXPECT_EQ(IA_GetFlag(none.get()), 15);
    EXPECT_EQ(IA_GetLength(none.get()), 0);
}

// Each description must be refused with the line and a hint of what was expected, and no store may
// be left behind. The first cases are malformed or out of range: abc has an odd number of digits,
// 40000 exceeds 32767, and 1e39 exceeds the largest float, about 3.4e38. The last five name types
// for which a description cannot give values at all.
TEST_F(SqliteDriverValues, InstanceDescriptionValuesOfEncodedTypesAreChecked)
{
    struct Case {
        const char *value;
        const char *says;
    };
    const Case cases[] = {
        {"v_bytestr=abc", "hexadecimal"},
        {"v_bytestr=zz", "hexadecimal"},
        {"v_complex=1", "RE,IM"},
        {"v_complex=1,2,3", "RE,IM"},
        {"v_complex=1e39,0", "single precision"},
        {"v_dscomplex=\"1,2;3\"", "RE,IM"},
        {"v_short=1,40000", "whole number from -32768 to 32767"},
        {"v_byte=-1", "whole number from 0 to 255"},
        {"v_boolean=yes", "true or false"},
        {"v_long=1,,2", "whole number"},
        {"v_float=1e40", "single precision"},
        {"v_double=1,x", "real number"},
        {"v_blob=00", "does not give"},
        {"v_extref=x", "does not give"},
        {"v_string=a", "does not give"},
        {"v_date=20240101", "does not give"},
        {"v_dsbytestr=00", "does not give"},
    };
    const odsqlite::ModelDesc model = odsqlite::parse_description(kValuesModel);
    const fs::path made = dir / "refused.db";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        try {
            // Parsing the instances and writing the store both stand inside the try, so the error
            // may come from either.
            odsqlite::write_store(
                model, made.string(), false,
                odsqlite::parse_instances("instances Thing\n  row 1 " + std::string(c.value) + "\n", "i.txt"));
            ADD_FAILURE() << "accepted";
        } catch (const odsqlite::Error &error) {
            EXPECT_EQ(error.line(), 2) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // Also a condition for the next case, which uses the same path.
        EXPECT_FALSE(fs::exists(made));
    }
}

// ---- relations kept in link tables ---------------------------------------------------

TEST_F(SqliteDriverValues, RelationValuesKeepTheLinkTableRight)
{
    {
        auto session = open();
        Held<InstElem> one = new_thing(*session, 1);
        // Set in descending order, so that the checks below can tell the order given from a sorted
        // one.
        ASSERT_TRUE(set_targets(one.get(), "others", {12, 11}));
        ASSERT_TRUE(put(*session, one.get(), 2));
        Held<InstElem> two = new_thing(*session, 2);
        ASSERT_TRUE(put(*session, two.get(), 2));
    }
    EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{"1|12", "1|11"}));
    {
        auto session = open();
        Held<InstElem> one{AE_GetInstElemById(session->element("Thing"), split(1))};
        ASSERT_TRUE(one);
        EXPECT_EQ(targets(one.get(), "others"), (std::vector<int64_t>{12, 11}));
        Held<InstElem> two{AE_GetInstElemById(session->element("Thing"), split(2))};
        // Thing 2 was put without touching the relation. Once loaded, it is still defined, only
        // empty; targets() would report a failure if it were not.
        EXPECT_EQ(targets(two.get(), "others"), (std::vector<int64_t>{})) << "no pairs: a value without ids";
        // The other side reads the pairs too.
        Held<InstElem> eleven{AE_GetInstElemById(session->element("Other"), split(11))};
        ASSERT_TRUE(eleven);
        EXPECT_EQ(targets(eleven.get(), "things"), (std::vector<int64_t>{1}));

        // An update replaces the instance's pairs; a duplicate target is
        // kept once.
        ASSERT_TRUE(set_targets(one.get(), "others", {11, 13, 11}));
        ASSERT_TRUE(put(*session, one.get(), 8));
        EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{"1|11", "1|13"}));

        // A value never loaded nor set leaves the stored pairs alone.
        Held<InstElem> unloaded{AE_CreateInstElem(session->element("Thing"))};
        IE_SetId(unloaded.get(), split(1));
        IE_SetName(unloaded.get(), "renamed");
        ASSERT_TRUE(put(*session, unloaded.get(), 8));
        EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{"1|11", "1|13"}));

        // The side the store does not keep reads the pairs only.
        ASSERT_TRUE(set_targets(eleven.get(), "things", {}));
        // The put itself succeeds; the value given for this side just does not reach the link
        // table.
        ASSERT_TRUE(put(*session, eleven.get(), 8));
        EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{"1|11", "1|13"}));

        // A value without ids takes them all out.
        ASSERT_TRUE(set_targets(one.get(), "others", {}));
        ASSERT_TRUE(put(*session, one.get(), 8));
        EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{}));
    }
}

// Ids of 32 bits: the relation's values are DS_LONG on the side whose
// targets have them, and both sides read them back.
TEST_F(SqliteDriverValues, RelationsToElementsOf32BitIdsComeBack)
{
    // 4000000000 lies above the largest signed 32-bit number, 2147483647, but fits an unsigned
    // one, so any signed step on the way would show as a negative id.
    store_sql(store, "INSERT INTO SMALL (ID, name) VALUES (4000000000, 's'), (5, 't')");
    {
        auto session = open();
        Held<InstElem> one = new_thing(*session, 1);
        ASSERT_TRUE(set_targets(one.get(), "smalls", {4000000000LL, 5}));
        ASSERT_TRUE(put(*session, one.get(), 2));
    }
    EXPECT_EQ(pairs("Thing_smalls"), (std::vector<std::string>{"1|4000000000", "1|5"}));
    auto session = open();
    Held<InstElem> one{AE_GetInstElemById(session->element("Thing"), split(1))};
    ASSERT_TRUE(one);
    EXPECT_EQ(targets(one.get(), "smalls"), (std::vector<int64_t>{4000000000LL, 5}));
    Held<InstElem> small{AE_GetInstElemById(session->element("Small"), split(5))};
    ASSERT_TRUE(small);
    EXPECT_EQ(targets(small.get(), "holders"), (std::vector<int64_t>{1}));
    Held<InstAttr> holders = attribute_of(small.get(), "holders");
    // Small's side has 32-bit values too, although the ids of Thing are longlong. This is why a
    // Thing with an id above 4294967295 cannot be held here, as the next step shows with
    // 5000000000.
    EXPECT_EQ(IA_GetDataType(holders.get()), DS_LONG);

    // A pair whose id the 32-bit side cannot hold refuses that side's load.
    store_sql(store,
              "INSERT INTO THING (ID, name) VALUES (5000000000, 'far');"
              "INSERT INTO Thing_smalls VALUES (5000000000, 5)");
    // A new session is needed to meet the pair just inserted, since the first one has already
    // loaded Small 5.
    auto again = open();
    Held<InstElem> refused{AE_CreateInstElem(again->element("Small"))};
    IE_SetId(refused.get(), split(5));
    IE_SetLoadMode(refused.get(), IE_LOAD_ALL);
    Held<Driver> driver{ENV_GetDriver(again->environment())};
    EXPECT_FALSE(DRV_GetObject(driver.get(), again->environment(), refused.get()));
    EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
}

// Puts with 0x200 added to their mode belong to a commit that is ended by putting the Env instance
// with 0x100. When one of them fails, the rows and link pairs put before it in the same commit
// must be gone as well.
TEST_F(SqliteDriverValues, ACommitThatFailsTakesItsPairsBack)
{
    auto session = open();
    // Serves only as the object put with the end mark; it gets no id or name.
    Held<InstElem> env{AE_CreateInstElem(session->element("Env"))};
    Held<InstElem> one = new_thing(*session, 1);
    ASSERT_TRUE(set_targets(one.get(), "others", {11}));
    Held<Driver> driver{ENV_GetDriver(session->environment())};
    ASSERT_TRUE(DRV_PutObject(driver.get(), session->environment(), one.get(), 0x202));
    Held<InstElem> ghost = new_thing(*session, 99);
    // An update of Thing 99, which has no row, is what makes the commit fail.
    EXPECT_FALSE(DRV_PutObject(driver.get(), session->environment(), ghost.get(), 0x208));
    // Checked before the end mark is put: neither the pair nor the row of Thing 1 is in the store
    // by then.
    EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{}));
    EXPECT_EQ(store_rows(store, "SELECT count(*) FROM THING"), (std::vector<std::string>{"0"}));
    // The failed commit's mark answers false and ends it.
    EXPECT_FALSE(DRV_PutObject(driver.get(), session->environment(), env.get(), 0x100));
    // A whole commit keeps row and pairs.
    ASSERT_TRUE(DRV_PutObject(driver.get(), session->environment(), one.get(), 0x202));
    ASSERT_TRUE(DRV_PutObject(driver.get(), session->environment(), env.get(), 0x100));
    EXPECT_EQ(pairs("Thing_others"), (std::vector<std::string>{"1|11"}));
}

// A relation of an element with itself: both sides read their pairs, and a
// deleted instance leaves no pair behind on either side.
TEST_F(SqliteDriverValues, ARelationWithItselfIsCleanedOnBothSides)
{
    auto session = open();
    for (int64_t id : {1, 2, 3}) {
        Held<InstElem> thing = new_thing(*session, id);
        // Thing 1 leads to 2 and 3, and Thing 2 back to 1, so Thing 2 stands in both columns of
        // the link table. Thing 3 has no targets of its own.
        if (id == 1) {
            ASSERT_TRUE(set_targets(thing.get(), "peers", {2, 3}));
        } else if (id == 2) {
            ASSERT_TRUE(set_targets(thing.get(), "peers", {1}));
        }
        ASSERT_TRUE(put(*session, thing.get(), 2));
    }
    EXPECT_EQ(pairs("Thing_peers"), (std::vector<std::string>{"1|2", "1|3", "2|1"}));
    {
        auto reopened = open();
        Held<InstElem> two{AE_GetInstElemById(reopened->element("Thing"), split(2))};
        ASSERT_TRUE(two);
        // Both relations read the same table: peers takes the rows with 2 in IID1, peered those
        // with 2 in IID2. Each finds Thing 1, through 2|1 and 1|2.
        EXPECT_EQ(targets(two.get(), "peers"), (std::vector<int64_t>{1}));
        EXPECT_EQ(targets(two.get(), "peered"), (std::vector<int64_t>{1}));
        ASSERT_TRUE(put(*reopened, two.get(), 1));
    }
    // Deleting Thing 2 took out 1|2 and 2|1; the pair between the two remaining instances stays.
    EXPECT_EQ(pairs("Thing_peers"), (std::vector<std::string>{"1|3"}));
}

// Many instances load their relations in one pass over the link table.
TEST_F(SqliteDriverValues, AnElementLoadGivesEveryInstanceItsTargets)
{
    std::string sql;
    for (int id = 1; id <= 40; ++id) {
        sql += "INSERT INTO THING (ID, name) VALUES (" + std::to_string(id) + ", 't');";
        for (int other = 11; other <= 13; ++other) {
            // Every instance gets two targets: an odd id has 11 and 13, an even one 12 and 13. The
            // neighbours thus differ in their first target, and a pair given to the wrong instance
            // shows.
            if ((id + other) % 2 == 0 || other == 13)
                sql += "INSERT INTO Thing_others VALUES (" + std::to_string(id) + ", " + std::to_string(other) + ");";
        }
    }
    store_sql(store, sql);
    auto session = open();
    ApplElem *element = session->element("Thing");
    // Loads all the instances at once; the list is then taken from the element's pool and not
    // fetched id by id.
    ASSERT_TRUE(AE_LoadInstances(element, 0));
    Held<Collection> pool{AE_GetPool(element)};
    ObjectList *list = COL_GetObjectList(pool.get(), 0, 0);
    // ASSERT keeps the loop from passing over a list that is empty or too short.
    ASSERT_EQ(ObjectListGetCount(list), 40);
    for (int32_t i = 0; i < list->count; ++i) {
        auto *instance = static_cast<InstElem *>(list->objects[i]);
        const T_LONGLONG id = IE_GetId(instance);
        // Follows the rule by which the pairs were inserted: id 7 expects {11, 13}, id 8 expects
        // {12, 13}.
        const int64_t first = (id.low % 2 == 1) ? 11 : 12;
        EXPECT_EQ(targets(instance, "others"), (std::vector<int64_t>{first, 13})) << id.low;
    }
    ObjectListDelete(list);
}

}  // namespace

}  // namespace driver_values_test
