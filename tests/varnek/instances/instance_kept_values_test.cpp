// What a commit answers true for is in the store afterwards, read by a new
// session as a client reads it: reals that are not a number, bit for bit;
// byte strings, also when a value read is set back; the submatrix of a
// measurement removed in the same commit.
#include "values_fixture.h"

#include <cmath>
#include <cstring>

#include "ivrel_object_list.h"
#include "ivrel_stream.h"

namespace instance_kept_values_test {

namespace {

using namespace valuestest;

// The test element with a single-precision real, a sequence of reals and
// a byte string besides.
const std::string &kept_model()
{
    static const std::string model = [] {
        std::string text = kModel;
        const std::string note = "  attribute note type string length 10\n";
        text.replace(text.find(note), note.size(),
                     note +
                         "  attribute ratio type float\n  attribute reals type ds_double\n"
                         "  attribute bytes type bytestr\n");
        return text;
    }();
    return model;
}

template <typename T, typename Bits>
T from_bits(Bits bits)
{
    static_assert(sizeof(T) == sizeof(Bits));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <typename T>
std::string bits_of(const T *values, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &values[i], sizeof(T));
        char text[4];
        for (size_t b = sizeof(T); b-- > 0;) {
            std::snprintf(text, sizeof text, "%02x", bytes[b]);
            out += text;
        }
        out += i + 1 < count ? "," : "";
    }
    return out;
}

// The value of a record as the bits of its numbers or the bytes of its
// byte string, with the data type and flag.
std::string raw(NameValueUnit *r)
{
    if (!r)
        return "<none>: " + last_report().parameter;
    std::string out;
    if (!r->value || !r->value->u) {
        out = "<no union>";
    } else {
        const TS_Union *u = r->value->u;
        out = "type " + std::to_string(u->dataType) + " flag " + std::to_string(r->value->flag) + ": ";
        switch (u->dataType) {
        case DT_FLOAT: out += bits_of(&u->value.floatVal, 1); break;
        case DT_DOUBLE: out += bits_of(&u->value.doubleVal, 1); break;
        case DS_DOUBLE: out += bits_of(u->value.doubleSeq, u->length); break;
        case DT_BYTESTR:
            out += bits_of(u->value.bytestrVal.stream, u->value.bytestrVal.length) + " (" +
                   std::to_string(u->value.bytestrVal.length) + ")";
            break;
        default: out += "?"; break;
        }
    }
    NameValueUnit_Delete(r);
    return out;
}

class Kept : public ValuesStore {
protected:
    Kept() : ValuesStore(kept_model().c_str()) {}

    // The value of instance `first` in a new session (as the store holds
    // it), shown by raw().
    std::string stored(const char *name)
    {
        AoSession *session = open();
        InstanceElement *first = instance(session, "Test", "first");
        const std::string value = first ? raw(InstanceElement_GetValue(first, name)) : "<no instance>";
        if (first)
            InstanceElement_Delete(first);
        return value;
    }

    // The names of the element's instances in a new session.
    std::vector<std::string> stored_names(const char *elementName)
    {
        AoSession *session = open();
        ApplicationElement *e = element(session, elementName);
        NameIterator *it = ApplicationElement_ListInstances(e, "*");
        std::vector<std::string> out;
        const int32_t n = NameIterator_GetCount(it);
        for (int32_t i = 0; i < n; ++i)
            out.push_back(taken(NameIterator_NextOne(it)));
        NameIterator_Delete(it);
        ApplicationElement_Delete(e);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Not-a-number values of each real type, quiet and signalling, of either
// sign, alone and inside a sequence: committed, they read back with the
// very bits given; a number set over one later is stored again as a number.
TEST_F(Kept, NotANumberIsStoredBitForBit)
{
    const double quiet = from_bits<double>(uint64_t{0x7ff8000000000123});
    const double signalling = from_bits<double>(uint64_t{0xfff0000000000001});
    const float single = from_bits<float>(uint32_t{0x7fc00123});
    const float negative = from_bits<float>(uint32_t{0xffc00000});
    const double sequence[] = {1.5, quiet, -2.0, signalling};
    struct Case {
        const char *attribute;
        int32_t type;
        const void *value;
        int32_t length;
    };
    const Case cases[] = {
        {"length", DT_DOUBLE, &quiet, 1},  {"length", DT_DOUBLE, &signalling, 1}, {"ratio", DT_FLOAT, &single, 1},
        {"ratio", DT_FLOAT, &negative, 1}, {"reals", DS_DOUBLE, sequence, 4},
    };
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    for (const Case &c : cases) {
        NameValueUnit *given = record(c.attribute, value_of(c.type, c.value, 15, c.length));
        const std::string want = raw(NameValueUnit_Copy(given));
        SCOPED_TRACE(std::string(c.attribute) + " " + want);
        ASSERT_TRUE(AoSession_StartTransaction(session));
        EXPECT_TRUE(InstanceElement_SetValue(first, given)) << last_report().parameter;
        NameValueUnit_Delete(given);
        ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
        EXPECT_EQ(raw(InstanceElement_GetValue(first, c.attribute)), want);
        EXPECT_EQ(stored(c.attribute), want);
    }
    // A number over the stored NaN.
    const double number = 0.25;
    NameValueUnit *again = record("length", value_of(DT_DOUBLE, &number));
    const std::string want = raw(NameValueUnit_Copy(again));
    EXPECT_TRUE(InstanceElement_SetValue(first, again)) << last_report().parameter;
    NameValueUnit_Delete(again);
    EXPECT_EQ(stored("length"), want);
    InstanceElement_Delete(first);
}

// A byte string set, committed, read back by a new session and that very
// record set again and committed: the same bytes each time, NUL bytes and
// the empty string included; outside a transaction as well.
TEST_F(Kept, ByteStringsReadBackAreSetAgain)
{
    unsigned char bytes[] = {0x00, 0xff, 'a', 0x00, 0x7f};
    for (const int32_t length : {5, 0}) {
        SCOPED_TRACE("length " + std::to_string(length));
        ByteStream stream{length, length ? bytes : nullptr};
        AoSession *session = open();
        InstanceElement *first = instance(session, "Test", "first");
        ASSERT_NE(first, nullptr);
        NameValueUnit *given = record("bytes", value_of(DT_BYTESTR, &stream));
        const std::string want = raw(NameValueUnit_Copy(given));
        ASSERT_TRUE(AoSession_StartTransaction(session));
        EXPECT_TRUE(InstanceElement_SetValue(first, given)) << last_report().parameter;
        NameValueUnit_Delete(given);
        ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
        InstanceElement_Delete(first);
        EXPECT_EQ(stored("bytes"), want);

        // The value read is set back, in a transaction and outside one.
        for (const bool transaction : {true, false}) {
            SCOPED_TRACE(transaction ? "in a transaction" : "written through");
            AoSession *reader = open();
            InstanceElement *reread = instance(reader, "Test", "first");
            ASSERT_NE(reread, nullptr);
            NameValueUnit *read = InstanceElement_GetValue(reread, "bytes");
            ASSERT_NE(read, nullptr) << last_report().parameter;
            if (transaction) {
                ASSERT_TRUE(AoSession_StartTransaction(reader));
            }
            EXPECT_TRUE(InstanceElement_SetValue(reread, read)) << last_report().parameter;
            NameValueUnit_Delete(read);
            if (transaction) {
                EXPECT_TRUE(AoSession_CommitTransaction(reader)) << last_report().parameter;
            }
            InstanceElement_Delete(reread);
            EXPECT_EQ(stored("bytes"), want);
        }
    }
}

// A byte string the store holds, read and copied as a client copies a
// record (NameValueUnit_Copy), is set back from the copy: the same bytes.
TEST_F(Kept, ACopiedByteStringIsSetBack)
{
    unsigned char bytes[] = {0x0a, 0x00, 0x0b};
    ByteStream stream{3, bytes};
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    NameValueUnit *given = record("bytes", value_of(DT_BYTESTR, &stream));
    const std::string want = raw(NameValueUnit_Copy(given));
    EXPECT_TRUE(InstanceElement_SetValue(first, given)) << last_report().parameter;
    NameValueUnit_Delete(given);
    InstanceElement_Delete(first);

    AoSession *reader = open();
    InstanceElement *reread = instance(reader, "Test", "first");
    ASSERT_NE(reread, nullptr);
    NameValueUnit *read = InstanceElement_GetValue(reread, "bytes");
    ASSERT_NE(read, nullptr) << last_report().parameter;
    NameValueUnit *copy = NameValueUnit_Copy(read);
    NameValueUnit_Delete(read);
    ASSERT_NE(copy, nullptr) << last_report().parameter;
    EXPECT_EQ(raw(NameValueUnit_Copy(copy)), want);
    ASSERT_TRUE(AoSession_StartTransaction(reader));
    EXPECT_TRUE(InstanceElement_SetValue(reread, copy)) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(reader)) << last_report().parameter;
    NameValueUnit_Delete(copy);
    InstanceElement_Delete(reread);
    EXPECT_EQ(stored("bytes"), want);
}

// A measurement removed with its submatrix, alone or with the test above
// it: the submatrix's row leaves the store too.
class KeptRemoval : public Kept {
protected:
    void remove(const char *elementName, const char *name)
    {
        AoSession *session = open();
        ApplicationElement *e = element(session, elementName);
        InstanceElement *top = instance(session, elementName, name);
        ASSERT_NE(top, nullptr);
        T_LONGLONG *id = InstanceElement_GetId(top);
        ASSERT_NE(id, nullptr);
        const T_LONGLONG whole = *id;
        std::free(id);
        InstanceElement_Delete(top);
        ASSERT_TRUE(AoSession_StartTransaction(session));
        EXPECT_TRUE(ApplicationElement_RemoveInstance(e, &whole, TRUE)) << last_report().parameter;
        EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
        ApplicationElement_Delete(e);
        EXPECT_EQ(stored_names("Meas"), (std::vector<std::string>{}));
        EXPECT_EQ(stored_names("Sub"), (std::vector<std::string>{}));
    }
};

TEST_F(KeptRemoval, ASubmatrixRemovedWithItsMeasurementLeavesTheStore) { remove("Meas", "m1"); }

TEST_F(KeptRemoval, ASubmatrixRemovedWithItsTestLeavesTheStore) { remove("Test", "first"); }

}  // namespace

}  // namespace instance_kept_values_test
