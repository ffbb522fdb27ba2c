// The operations of a kind registered by a test for its scope: a kind that
// is not built yet (environments, references, attributes) or a built kind
// with routines it does not have yet.  At the end of the scope the kind's
// earlier record comes back, or an empty one when it had none.
#pragma once

#include "objects/kind_ops.h"
#include "ivrel_object.h"

namespace kindtest {

class ScopedKind {
public:
    explicit ScopedKind(const ivrel::KindOps &ops) : ops_(ops), saved_(ivrel::kind_ops(ops.type))
    {
        ivrel::register_kind(ops_);
    }
    ~ScopedKind() { ivrel::register_kind(saved_ ? *saved_ : empty(ops_.type)); }
    ScopedKind(const ScopedKind &) = delete;
    ScopedKind &operator=(const ScopedKind &) = delete;

private:
    // A record without any entry: the kind as if it were not built.  It stays
    // registered after the scope, so it lives as long as the process.
    static const ivrel::KindOps &empty(uint32_t type)
    {
        static ivrel::KindOps records[64];
        ivrel::KindOps &record = records[(type - OBJ_APPLATTR) % 64];
        record.type = type;
        return record;
    }

    const ivrel::KindOps ops_;
    const ivrel::KindOps *saved_;
};

}  // namespace kindtest
