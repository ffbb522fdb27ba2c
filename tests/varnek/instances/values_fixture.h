// What the value and creation tests share: a store made by odsqlite-init
// with units of two dimensions, a test tree (test, step, measurement,
// submatrix) and a test element whose attributes cover the kinds of value,
// and sessions of alice opened on it as a client opens them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../session/session_fixture.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_env_lookup.h"
#include "ivrel_environment.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "varnek_name_iterator.h"
#include "ivrel_error.h"
#include "ivrel_growable_array.h"
#include "support/store_sessions.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_name_value.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace valuestest {

using sessiontest::last_report;
using sessiontest::taken;

// Test, Step, Meas and Sub form a chain in which each lower element refers to exactly one parent
// (range 1 1), whereas a group may have any number of users (range 0 -1). Test carries the limits
// that value tests can run into: a unique name of at most 20 characters and a note of at most 10.
// Its attribute length names unit 2, which is the row m in kInstances.
inline constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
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
  attribute length type double unit 2
  attribute count type long
  attribute day type date
  attribute tags type ds_long
  attribute flag type boolean
  attribute note type string length 10
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent to Test base parent_test inverse children range 1 1
element Meas base AoMeasurement id 7 table MEAS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference step to Step base test inverse measurements range 1 1
element Sub base AoSubmatrix id 9 table SUB
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute rows type long base number_of_rows
  reference meas to Meas base measurement inverse submatrices range 1 1
)";

// mm and m share dimension 1, so their values convert through the factors: 1500 mm times 0.001 is
// 1.5 m. s has dimension 2 and does not convert to either. Test row 1 fills most attributes, while
// rows 2 and 3 leave out length, day and tags, and no row sets flag or note, which gives tests
// unset values to read. The name star* holds a pattern character.
inline constexpr const char *kInstances = R"(
instances Environment
  row 1 name=values
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Dimension
  row 1 name=length
  row 2 name=time
instances Unit
  row 1 name=mm factor=0.001 offset=0 dimension=1
  row 2 name=m factor=1 offset=0 dimension=1
  row 3 name=s factor=1 offset=0 dimension=2
instances Test
  row 1 name=first length=1.5 count=7 day=20240101 tags=1,2,3
  row 2 name=second count=8
  row 3 name=star* count=9
instances Step
  row 1 name=s1 parent=1
  row 2 name=s2 parent=2
instances Meas
  row 1 name=m1 step=1
instances Sub
  row 1 name=sub1 rows=0 meas=1
)";

// A record {name, value, unit} (one reference, the caller's).
inline NameValueUnit *record(const char *name, TS_Value *value, const char *unit = "")
{
    // The caller hands over its reference to value and must not delete it afterwards. This lets a
    // value be built within the call, as in record("count", value_of(DT_LONG, &n)).
    NameValueUnit *r = NameValueUnit_Create();
    NameValueUnit_SetName(r, name);
    NameValueUnit_SetValue(r, value);
    NameValueUnit_SetUnit(r, unit);
    // A null value makes a record without one; there is then no reference to give back.
    if (value)
        TS_Value_Delete(value);
    return r;
}

// The defaults suit a single value. For a sequence, length is the number of elements behind data:
// the tags 1,2,3 take DS_LONG with length 3. The result is the caller's to delete, unless it goes
// to record(), which does so.
inline TS_Value *value_of(int32_t type, const void *data, int16_t flag = 15, int32_t length = 1)
{
    // The order of arguments differs from the helper's: length stands before data here, and the
    // flag comes last.
    return TS_Value_CreateComplete(type, length, data, flag);
}

// Sessions of alice over the store; OPENMODE "w" unless asked otherwise.
class ValuesStore : public ivtest::StoreSessions<> {
protected:
    // A derived fixture can bring its own model and rows. They still need the user alice with the
    // same password, since open() always logs in as her.
    explicit ValuesStore(const char *model = kModel, const char *instances = kInstances)
        : StoreSessions(model, instances)
    {
    }

    void TearDown() override
    {
        // Gives back the structure references that element() gathered, before the base tears down
        // the sessions they came from.
        for (ApplicationStructure *s : structures_)
            ApplicationStructure_Delete(s);
        StoreSessions::TearDown();
    }

    // The argument replaces the default lines as a whole. A test that passes other settings and
    // still wants to write has to repeat OPENMODE = w.
    AoSession *open(const std::string &lines = "OPENMODE = w\n")
    {
        return open_session(lines, "USER=alice,PASSWORD=wonderland");
    }

    // The element object of the named element (one reference, the test's).
    ApplicationElement *element(AoSession *session, const char *name)
    {
        ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
        EXPECT_NE(structure, nullptr);
        if (!structure)
            return nullptr;
        // Stored before the lookup, so that TearDown gives the reference back even when the
        // element is not found.
        structures_.push_back(structure);
        // Held just until the API object has been fetched, then released below.
        ApplElem *kernel = ENV_GetApplElemByName(structure->env, name);
        EXPECT_NE(kernel, nullptr) << name;
        // Unlike a missing kernel element, a null object is not reported here; callers check the
        // result themselves, as instance() does.
        ApplicationElement *object =
            kernel ? ApplicationStructure_GetElementByIvrelApplElem(structure, kernel) : nullptr;
        if (kernel)
            releaseRef(kernel);
        return object;
    }

    // The instance of that name (one reference, the test's).
    InstanceElement *instance(AoSession *session, const char *elementName, const char *name)
    {
        ApplicationElement *e = element(session, elementName);
        // Without an element the search is skipped and found stays null, so a wrong element name
        // fails the check below instead of crashing.
        InstanceElement *found = e ? ApplicationElement_GetInstanceByName(e, name) : nullptr;
        // The text after << is evaluated on failure alone, and then adds the parameter of the last
        // error report to the name that was sought.
        EXPECT_NE(found, nullptr) << name << ": " << last_report().parameter;
        // The element object was needed for the search alone. Its structure stays referenced in
        // structures_ until TearDown.
        if (e)
            ApplicationElement_Delete(e);
        return found;
    }

    // -1 stands for a session without a log, which keeps it apart from a log with 0 entries.
    static int32_t log_count(AoSession *session) { return session->log ? session->log->count : -1; }

    // One reference for each call of element() that got a structure, including the calls made by
    // instance(). Nothing is merged, so TearDown deletes once per entry.
    std::vector<ApplicationStructure *> structures_;
};

// A value read back as text, for comparisons of any type ("<none>" for no
// record, "<no union>" for a record without union).
inline std::string shown(NameValueUnit *r)
{
    // A null record is answered at once, as there is nothing to delete. Any other record is used
    // up by this function, so a getter's result can be passed straight in.
    if (!r)
        return "<none>";
    std::string out;
    // This case does not return early: the unit is still appended and the record still deleted
    // below.
    if (!r->value || !r->value->u) {
        out = "<no union>";
    } else {
        TS_Union *u = r->value->u;
        // The union's own dataType picks the field to read; reading another one would misinterpret
        // its bytes. A type without a case shows as "type " and its number, so a comparison fails
        // with a readable text.
        switch (u->dataType) {
        case DT_STRING:
        // Dates are kept as text, like strings. A null pointer shows as an empty text, so the two
        // cannot be told apart in a comparison.
        case DT_DATE: out = u->value.stringVal ? u->value.stringVal : ""; break;
        case DT_LONG: out = std::to_string(u->value.longVal); break;
        case DT_SHORT: out = std::to_string(u->value.shortVal); break;
        case DT_DOUBLE: {
            char text[64];
            // %g keeps six significant digits and drops trailing zeros: 1.5 shows as 1.5, 1234567
            // as 1.23457e+06. Expected texts have to be written in that form, and differences
            // beyond the sixth digit do not show.
            std::snprintf(text, sizeof text, "%g", u->value.doubleVal);
            out = text;
            break;
        }
        case DT_LONGLONG:
            // Joins the words as an unsigned number: high 1 and low 2 show as 4294967298. A
            // negative id would show as a large positive one.
            out = std::to_string((static_cast<uint64_t>(u->value.longlongVal.high) << 32) | u->value.longlongVal.low);
            break;
        case DT_BOOLEAN: out = u->value.booleanVal ? "true" : "false"; break;
        case DS_LONG:
            // The comma goes before each element but the first, so three elements give "1,2,3" and
            // a sequence of length 0 gives an empty text.
            for (int32_t i = 0; i < u->length; ++i)
                out += (i ? "," : "") + std::to_string(u->value.longSeq[i]);
            break;
        default: out = "type " + std::to_string(u->dataType);
        }
    }
    // The value 1.5 with unit m becomes "1.5 m". A null or empty unit adds nothing, not even the
    // space.
    if (r->unit && r->unit[0])
        out += std::string(" ") + r->unit;
    // Comes last because the value and unit texts belong to the record; out already holds copies
    // of them.
    NameValueUnit_Delete(r);
    return out;
}

}  // namespace valuestest
