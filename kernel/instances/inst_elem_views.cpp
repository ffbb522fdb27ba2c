// Views of an instance's attribute values for writers that read many
// instances: one hold of the attribute collection, no references.
#include <cstdint>

#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "instances/stored_row.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"

namespace {

// Types whose values a writer takes from the attribute itself (encoded).
bool read_from_attribute(DataType type) { return type == DT_COMPLEX || type == DT_DCOMPLEX; }

// The views of an instance that keeps its stored row, from the row's cells
// without making the attributes: each view as the attribute made of the
// cell would give it, but without the attribute (none made).  False,
// nothing filled, when the attributes are made, or a view asked for is of
// a type whose writer reads the attribute itself.  The types are checked on
// the row's plan first (it never changes), so that each cell is read once.
bool row_views(InstElem *instance, const int32_t *positions, int32_t count, InstAttrValueView *views)
{
    if (!ivrel::attributes_deferred(instance))
        return false;
    if (count == 0)
        return true;
    const ivrel::RowPlan *plan = ivrel::stored_row_plan(instance);
    if (!plan)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t position = positions[i];
        if (position >= 0 && position < plan->count && read_from_attribute(plan->facts[position].dataType))
            return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        ivrel::RowCell cell{};
        InstAttrValueView &view = views[i];
        const ivrel::RowAnswer answer = ivrel::read_stored_cell(instance, positions[i], cell);
        // Another thread made the attributes meanwhile: they answer.
        if (answer == ivrel::RowAnswer::kNotKept)
            return false;
        if (answer == ivrel::RowAnswer::kOutside) {
            view = InstAttrValueView{nullptr, nullptr, 0, 0};
            continue;
        }
        view.attribute = nullptr;
        view.dataType = cell.dataType;
        view.flag = cell.defined ? ivrel::kValueDefined : 0;
        view.value = cell.value;
    }
    return true;
}

}  // namespace

extern "C" IVREL_API ivbool IE_ViewAttrValues(InstElem *instance, const int32_t *positions, int32_t count,
                                              InstAttrValueView *views) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (count < 0 || (count > 0 && (!positions || !views))) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "IE_ViewAttrValues");
        return FALSE;
    }
    if (row_views(instance, positions, count, views))
        return TRUE;
    int32_t held = 0;
    void *const *members = nullptr;
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes && ivrel::attributes_deferred(instance)) {
        // A stored row whose attributes cannot be made now: no values to show.
        IVREL_EVENT();
        return FALSE;
    }
    bool anyBound = false;
    {
        // The collection keeps each member while the caller holds the
        // instance; the hold keeps other threads from changing the slots
        // meanwhile.
        ivrel::HeldCollection hold(attributes);
        if (attributes)
            members = ivrel::collection_members(attributes, held, true);
        for (int32_t i = 0; i < count; ++i) {
            InstAttrValueView &view = views[i];
            const int32_t position = positions[i];
            void *member = position >= 0 && position < held ? members[position] : nullptr;
            if (!member || ivrel::kind_of(member) != OBJ_INSTATTR) {
                view = InstAttrValueView{nullptr, nullptr, 0, 0};
                continue;
            }
            auto *attribute = static_cast<InstAttr *>(member);
            view.attribute = attribute;
            view.dataType = attribute->dataType;
            view.flag = attribute->valueFlags;
            // The cell of an attribute bound to a local column holds the
            // column, not the value: the column answers below.
            anyBound = anyBound || ivrel::bound_column(attribute);
            view.value =
                attribute->valueFlags && !ivrel::bound_column(attribute) ? ivrel::value_pointer(attribute) : nullptr;
        }
    }
    // Out of the hold: the column may load its values to answer.
    for (int32_t i = 0; anyBound && i < count; ++i) {
        InstAttrValueView &view = views[i];
        if (view.attribute && ivrel::bound_column(view.attribute)) {
            view.flag = IA_GetFlag(view.attribute);
            view.value = view.flag ? IA_GetValue(view.attribute) : nullptr;
        }
    }
    return TRUE;
}
