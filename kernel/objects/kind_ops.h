// The operations table: what the foundation asks of an object kind that it
// does not know itself (ownership, names, the element order, environments).
//
// Each kind fills one KindOps record with what it has and registers it while
// the library (or a test program linking the kernel's objects) is loaded:
//
//     constexpr ivrel::KindOps kOps{
//         .type = OBJ_LOCALCOLUMN,
//         .owner = [](void *o) noexcept { return LC_GetUsedByThread(static_cast<LocalColumn *>(o)); },
//         ...
//     };
//     IVREL_REGISTER_KIND(kOps)
//
// The registration stands in the kind's own file, beside its create
// routine: a program that can make an object of the kind registers it, also
// when it takes the kernel's files from an archive.
//
// The foundation looks a kind up with kind_ops(type) and calls only the
// entries it finds.  A kind that is not built has no record, and an entry a
// kind leaves empty is a routine it does not have yet: the foundation then
// does without (no owner, no name, equal levels, no unit conversion), as its
// own comments say where it asks.
#pragma once

#include <cstdint>

#include "ivrel_base.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"

namespace ivrel {

struct KindOps {
    uint32_t type = 0;  // the kind's type code

    // Ownership between threads: the kinds that belong to one thread at a
    // time have both.  The owner's thread id, 0 when free.
    uint32_t (*owner)(void *object) noexcept = nullptr;
    void (*set_owner)(void *object, uint32_t threadId) noexcept = nullptr;

    // The object's own name text, not to be freed; nullptr after the kind's
    // own report when it has none.
    const char *(*name)(void *object) noexcept = nullptr;
    // 0 when the name matches the key in a mode of StringCompare; the kind's
    // report and STRCMP_NO_COMPARISON when there is nothing to compare.
    int32_t (*compare_name)(void *object, const char *key, int32_t mode) noexcept = nullptr;

    // Instances: their application element (with a reference for the caller,
    // none when they have none) and their id.
    void *(*element)(void *instance) noexcept = nullptr;
    T_LONGLONG (*id)(void *instance) noexcept = nullptr;

    // Application elements: their level in the element tree and a list of
    // their own references (each entry with a reference).
    int32_t (*level)(void *element) noexcept = nullptr;
    ObjectList *(*references)(void *element) noexcept = nullptr;
    // Application references: their attribute and their target element (each
    // with a reference for the caller).
    void *(*attribute)(void *reference) noexcept = nullptr;
    void *(*target)(void *reference) noexcept = nullptr;
    // Application attributes: whether the attribute is virtual.
    bool (*is_virtual)(void *attribute) noexcept = nullptr;

    // Environments: the root element and the element pool, each with a
    // reference for the caller (none when absent), and the factor and offset
    // that convert values between two units (false: no conversion known).
    void *(*root_element)(void *environment) noexcept = nullptr;
    void *(*element_pool)(void *environment) noexcept = nullptr;
    ivbool (*unit_convert)(void *environment, T_LONGLONG from, T_LONGLONG to, double *factor,
                           double *offset) noexcept = nullptr;
};

// The record of a kind; nullptr when none is registered for the type code.
const KindOps *kind_ops(uint32_t type) noexcept;

// Registers the record of its kind, in place of an earlier one; the record
// must live as long as the process.  False for a type code outside the
// kernel's kinds (OBJ_APPLATTR ... + 63), the API library's objects
// (OBJ_API_FIRST ... + 63) and its value structures (OBJ_TS_UNION ... + 63).
bool register_kind(const KindOps &ops) noexcept;

// The registration of a kind's record while the library is loaded: before
// the library's own start-up runs, whatever the order of its files.  It goes
// through the kernel's exported entry, so that the API library, which
// includes this header too, registers its kinds in the kernel's one table.
struct KindRegistration {
    explicit KindRegistration(const KindOps &ops) noexcept { IVREL_RegisterKind(&ops); }
};

}  // namespace ivrel

#define IVREL_KIND_JOIN2(a, b) a##b
#define IVREL_KIND_JOIN(a, b) IVREL_KIND_JOIN2(a, b)
#define IVREL_REGISTER_KIND(ops)                                                                                       \
    namespace {                                                                                                        \
    const ::ivrel::KindRegistration IVREL_KIND_JOIN(kind_registration_, __LINE__)                                      \
        __attribute__((init_priority(200))){ops};                                                                      \
    }
