// The fixture the allocation walks over the store double share: base
// attributes "id" and "name" for the elements they make, and the double
// emptied before and after each test.
#pragma once

#include <tuple>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "kernel/instances/store_double.h"
#include "support/test_support.h"

namespace ivtest {

class StoreDoubleWalk : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        StoreDouble::reset();
    }
    void TearDown() override
    {
        StoreDouble::reset();
        releaseRef(names_);
        releaseRef(ids_);
    }

    // An element with the attributes Id, Name, Value and Owner, not held by
    // the calling thread.
    ApplElem *element(const char *name)
    {
        ApplElem *e = AE_Create(name, nullptr);
        for (auto [attrName, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING},
                                            std::tuple{"Value", static_cast<BaseAttr *>(nullptr), DT_DOUBLE},
                                            std::tuple{"Owner", static_cast<BaseAttr *>(nullptr), DT_LONGLONG}}) {
            ApplAttr *a = AA_Create(attrName, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(e, a, TRUE);
            releaseRef(a);
        }
        DetachObject(e);
        return e;
    }

    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
};

}  // namespace ivtest
