// The pools' table of instances by id: a run of cells while the ids lie
// close together, the hashed table once one lies far from the others.  Every
// sequence of inserts and erasures answers as a plain map of the same
// entries would.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "instances/instance_id_table.h"

namespace instance_id_table_test {

namespace {

// Stand-ins for instances: only their addresses are kept.
InstElem *instance_of(uint64_t key) { return reinterpret_cast<InstElem *>(static_cast<uintptr_t>(key * 16 + 8)); }

// One call on the table under test: an erase of the key, or an insert of the instance derived from
// it.
struct Step {
    bool erase;
    uint64_t key;
};

// A negative step counts down through unsigned wraparound: from 1000 with step -1, i = 3 adds 2^64
// - 3 and gives 997. The caller keeps a descending run above 0.
std::vector<Step> inserts(uint64_t from, uint64_t count, int64_t step)
{
    std::vector<Step> steps;
    for (uint64_t i = 0; i < count; ++i)
        steps.push_back({false, from + i * static_cast<uint64_t>(step)});
    return steps;
}

// Keys that were never inserted may be among these: erasures(1, 300, 3) reaches 898 although its
// case inserts only 1 to 300, so erasing an absent key is exercised too.
std::vector<Step> erasures(uint64_t from, uint64_t count, int64_t step)
{
    std::vector<Step> steps = inserts(from, count, step);
    for (Step &s : steps)
        s.erase = true;
    return steps;
}

std::vector<Step> joined(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(InstanceIdTable, AnswersAsAMapOfTheSameEntries)
{
    const uint64_t far = uint64_t{1} << 40;
    // Large ids alone do not force hashing: the case around 2^32 keeps its ids close together and
    // ends as a run, while one id at 2^40 beside small ones does not.
    const uint64_t high = uint64_t{1} << 32;
    const struct {
        const char *name;
        std::vector<Step> steps;
        bool hashed;  // how the table ends
    } cases[] = {
        {"coming up", inserts(1, 1000, 1), false},
        {"coming down", inserts(1000, 1000, -1), false},
        {"down to the lowest id", inserts(40, 40, -1), false},
        {"every second, up and down", joined({inserts(500, 300, 2), inserts(499, 200, -2)}), false},
        {"beyond 2^32", joined({inserts(high + 10, 200, 1), inserts(high + 9, 9, -1)}), false},
        {"again after erasures",
         joined({inserts(1, 300, 1), erasures(1, 300, 3), inserts(1, 300, 1), erasures(2, 299, 1)}), false},
        {"emptied, then elsewhere", joined({inserts(1, 100, 1), erasures(1, 100, 1), inserts(5000, 100, -1)}), false},
        {"a far one among close ones", joined({inserts(1, 500, 1), inserts(far, 3, 1), inserts(501, 500, 1)}), true},
        {"a far one first", joined({inserts(far, 1, 1), inserts(1, 10, 1)}), true},
        {"spread too thin", inserts(1, 100, 1000), true},
        {"the greatest key", joined({inserts(1, 10, 1), inserts(UINT64_MAX, 1, 1)}), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ivrel::IdTable table;
        std::map<uint64_t, InstElem *> model;
        for (const Step &step : c.steps) {
            if (step.erase) {
                table.erase(step.key);
                model.erase(step.key);
                continue;
            }
            // A second insert of a key keeps the first entry.
            const bool fresh = model.emplace(step.key, instance_of(step.key)).second;
            ASSERT_EQ(table.insert(step.key, instance_of(step.key)), fresh) << step.key;
            // Offers another address under a key that is now present; the lookups below would show
            // it if it had replaced the first one.
            EXPECT_FALSE(table.insert(step.key, instance_of(step.key + 1))) << step.key;
        }
        EXPECT_EQ(table.hashed(), c.hashed);
        EXPECT_EQ(table.empty(), model.empty());
        for (const Step &step : c.steps) {
            // The neighbours probe the edges of a run, and the far key a place well outside it.
            // The sums may wrap, as UINT64_MAX + 1 gives 0, and may hit a stored key, so the map
            // decides what is expected.
            for (const uint64_t key : {step.key - 1, step.key, step.key + 1, step.key + far}) {
                const auto entry = model.find(key);
                InstElem **found = table.find(key);
                if (entry == model.end()) {
                    EXPECT_EQ(found, nullptr) << key;
                } else {
                    ASSERT_NE(found, nullptr) << key;
                    EXPECT_EQ(*found, entry->second) << key;
                }
            }
        }
        // No case inserts key 0, so it has to be missing in both forms of the table.
        EXPECT_EQ(table.find(0), nullptr);
        // Clearing also takes a hashed table back to the run form.
        table.clear();
        EXPECT_TRUE(table.empty());
        EXPECT_FALSE(table.hashed());
        EXPECT_EQ(table.find(1), nullptr);
    }
}

}  // namespace

}  // namespace instance_id_table_test
