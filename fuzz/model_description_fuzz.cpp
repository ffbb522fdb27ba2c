// The odsqlite store's model description reader (odsqlite::parse_description).
//
// The whole input is one description.  The reader either throws its own
// Error, whose line lies within the text (0: the whole model), or gives a model that keeps what
// the writer relies on: every table and column name a plain identifier,
// element and enum ids above 0 and unique, every reference's target an
// element of the model, every enumeration attribute naming its enumeration;
// and the model read passes the checks again unchanged (completing it is
// idempotent).  Nothing else may escape: no other exception, no crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "ivrel_datatypes.h"
#include "odsqlite_store.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;

std::string lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool same_model(const odsqlite::ModelDesc &a, const odsqlite::ModelDesc &b)
{
    if (a.elements.size() != b.elements.size() || a.enums.size() != b.enums.size())
        return false;
    for (size_t i = 0; i < a.elements.size(); ++i) {
        const auto &x = a.elements[i];
        const auto &y = b.elements[i];
        if (x.id != y.id || x.table != y.table || x.attributes.size() != y.attributes.size())
            return false;
        for (size_t j = 0; j < x.attributes.size(); ++j) {
            if (x.attributes[j].column != y.attributes[j].column)
                return false;
        }
    }
    for (size_t i = 0; i < a.enums.size(); ++i) {
        if (a.enums[i].id != b.enums[i].id)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    odsqlite::ModelDesc model;
    try {
        model = odsqlite::parse_description(text, "fuzz");
    } catch (const odsqlite::Error &e) {
        FUZZ_CHECK(e.line() >= 0 && e.line() <= lines, e.what());
        return 0;
    }

    std::set<int32_t> element_ids;
    for (const auto &element : model.elements) {
        FUZZ_CHECK(element.id > 0 && element_ids.insert(element.id).second, element.name);
        FUZZ_CHECK(odsqlite::is_identifier(element.table), fuzz::show(element.table));
        FUZZ_CHECK(odsqlite::base_element_name(element.base_id) != nullptr, element.name);
    }
    std::set<int32_t> enum_ids;
    for (const auto &e : model.enums)
        FUZZ_CHECK(e.id > 0 && enum_ids.insert(e.id).second && !e.items.empty(), e.name);
    for (const auto &element : model.elements) {
        for (const auto &a : element.attributes) {
            FUZZ_CHECK(odsqlite::is_identifier(a.column), fuzz::show(a.column));
            FUZZ_CHECK(a.data_type != DT_UNKNOWN, a.name);
            if (a.is_reference) {
                const bool known = std::any_of(model.elements.begin(), model.elements.end(),
                                               [&](const auto &t) { return lower(t.name) == lower(a.target); });
                FUZZ_CHECK(known, fuzz::show(a.target));
            }
            if (a.data_type == DT_ENUM || a.data_type == DS_ENUM)
                FUZZ_CHECK(!a.enum_name.empty(), a.name);
        }
    }
    try {
        FUZZ_CHECK(same_model(odsqlite::completed_model(model), model), "completing a read model changed it");
    } catch (const odsqlite::Error &e) {
        FUZZ_CHECK(false, std::string("a read model fails the checks: ") + e.what());
    }
    return 0;
}
