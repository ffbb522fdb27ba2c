// The base-model file reader (BE_LoadFromFile).
//
// The input is written to a file of this process and loaded into a root
// without catalog.  The model is then walked: the element of id 1, every
// element found by name below it (the searches must end on circular CHILD
// references), every element's attributes and references with their targets
// and inverses, and the enumerations by name.  What the reader promises is
// checked on the way: an inverse, once set, answers with its partner (no
// pairing was replaced), and a reference's inverse points back at the
// reference's own element.  The root is deleted again, so that the leak check
// sees what the load left.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;

std::string g_path;

void check_reference(BaseElem *element, BaseRef *reference)
{
    BaseRef *inverse = BR_GetInvReference(reference);
    BaseElem *target = BR_GetTargetBaseElem(reference);
    if (inverse) {
        FUZZ_CHECK(target != nullptr, "an inverse without target");
        BaseRef *back = BR_GetInvReference(inverse);
        FUZZ_CHECK(back == reference, "inverse of the inverse is another reference");
        releaseRef(back);
        BaseElem *inverseTarget = BR_GetTargetBaseElem(inverse);
        FUZZ_CHECK(inverseTarget == element, "inverse does not point back at the element");
        releaseRef(inverseTarget);
        BaseElem *inverseOwner = BR_GetBaseElem(inverse);
        FUZZ_CHECK(inverseOwner == target, "inverse does not start at the target");
        releaseRef(inverseOwner);
    }
    std::free(BR_GetInvName(reference, FALSE));
    BR_GetRelationRange(reference);
    releaseRef(target);
    releaseRef(inverse);
}

void walk_element(BaseElem *element)
{
    ObjectList *attributes = BE_ListAttributes(element);
    for (int32_t i = 0; attributes && i < attributes->count; ++i) {
        auto *attribute = static_cast<BaseAttr *>(attributes->objects[i]);
        std::free(BA_GetName(attribute, FALSE));
        BA_GetDataType(attribute);
    }
    ObjectListDelete(attributes);
    ObjectList *references = BE_ListReferences(element);
    for (int32_t i = 0; references && i < references->count; ++i)
        check_reference(element, static_cast<BaseRef *>(references->objects[i]));
    ObjectListDelete(references);
}

void walk(AsamC *root, BaseElem *environment)
{
    BaseElem *byId = AC_GetBaseElemById(root, 1);
    FUZZ_CHECK(!environment || byId, "the loaded environment element is not found by id");
    releaseRef(byId);
    ObjectList *elements = AC_ListBaseElemsByName(root, "*", 2);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<BaseElem *>(elements->objects[i]);
        walk_element(element);
        const std::string name = fuzz::take(BE_GetName(element, FALSE));
        BaseElem *found = AC_GetBaseElemByName(root, name.c_str());
        releaseRef(found);
        if (environment) {
            releaseRef(BE_GetBaseElemByName(environment, name.c_str(), 1));
            releaseRef(BE_GetBaseElemById(environment, BE_GetId(element)));
            ObjectListDelete(BE_ListBaseElemsByName(environment, "*", 2));
        }
    }
    ObjectListDelete(elements);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    for (const char *name : {"IVREL_ROOT", "BASE_MODEL_URL", "MULTITHREADABLE", "DEBUGLEVEL"})
        unsetenv(name);
    const char *folder = std::getenv("TMPDIR");
    g_path = std::string(folder && *folder == '/' ? folder : "/tmp") + "/ivrel-base-model-fuzz-" +
             std::to_string(getpid()) + ".htm";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    FILE *file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    AsamC *root = AC_Create(nullptr);
    FUZZ_CHECK(root != nullptr, "");
    BaseElem *environment = BE_LoadFromFile(g_path.c_str(), root);
    if (environment)
        FUZZ_CHECK(BE_GetId(environment) == 1, "the result is not the element of id 1");
    walk(root, environment);
    releaseRef(environment);
    FUZZ_CHECK(AC_Delete(root), "");

    std::remove(g_path.c_str());
    return 0;
}
