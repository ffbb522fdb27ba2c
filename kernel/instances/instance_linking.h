// The linking of reference attributes to candidate instances, shared by the
// linking of one attribute (IE_LinkInstance, inst_elem_relations.cpp) and
// the linking of a whole pool (AE_LinkInstElems, instance_linking.cpp), and
// the listing of the instances that hold one of a set of ids (also for the
// targets of a reference attribute, inst_attr_target.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"

namespace ivrel {

// Finds, among the candidates, the first one (in candidate order) that a
// reference value names.
class LinkCandidates {
public:
    virtual ~LinkCandidates() = default;
    // The candidate whose id is `id` (its low word only with `lowWord`), not
    // counted; nullptr when none.
    virtual InstElem *by_id(uint64_t id, bool lowWord) const noexcept = 0;
    // The candidate whose name attribute holds the text byte for byte.
    virtual InstElem *by_name(const char *name) const noexcept = 0;
    // No candidate at all.
    virtual bool empty() const noexcept = 0;
};

inline uint64_t whole_id(T_LONGLONG id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The text of the candidate's attribute at the position (its name
// attribute), or nullptr.
inline const char *candidate_name(InstElem *candidate, int32_t position) noexcept
{
    if (position < 0)
        return nullptr;
    InstAttr *attribute = IE_GetInstAttrByPos(candidate, position);
    const char *text = attribute && IA_GetDataType(attribute) == DT_STRING
                           ? static_cast<const char *>(IA_GetValue(attribute))
                           : nullptr;
    releaseRef(attribute);  // the instance keeps the attribute, and so the text
    return text;
}

// The position of the name attribute (base name "name") in the element of
// the list's first candidate; -1 when there is none.
inline int32_t name_position(ObjectList *candidates) noexcept
{
    if (!candidates || candidates->count < 1 || !candidates->objects[0])
        return -1;
    ApplElem *element = IE_GetApplElem(static_cast<InstElem *>(candidates->objects[0]));
    const int32_t position = element ? AE_GetApplAttrPosByBaseAttrName(element, "name", 1) : -1;
    releaseRef(element);
    return position;
}

// The candidates walked in their order for each value: for the linking of
// one instance.
class ListedCandidates final : public LinkCandidates {
public:
    explicit ListedCandidates(ObjectList *list) noexcept : list_(list), namePos_(name_position(list)) {}
    InstElem *by_id(uint64_t id, bool lowWord) const noexcept override
    {
        for (int32_t i = 0; list_ && i < list_->count; ++i) {
            auto *candidate = static_cast<InstElem *>(list_->objects[i]);
            if (!candidate)
                continue;
            const T_LONGLONG own = IE_GetId(candidate);
            if (lowWord ? own.low == static_cast<uint32_t>(id) : whole_id(own) == id)
                return candidate;
        }
        return nullptr;
    }
    InstElem *by_name(const char *name) const noexcept override
    {
        for (int32_t i = 0; list_ && i < list_->count; ++i) {
            auto *candidate = static_cast<InstElem *>(list_->objects[i]);
            const char *text = candidate ? candidate_name(candidate, namePos_) : nullptr;
            if (text && name && std::strcmp(text, name) == 0)
                return candidate;
        }
        return nullptr;
    }
    bool empty() const noexcept override { return !list_ || list_->count == 0; }

private:
    ObjectList *list_;
    int32_t namePos_;
};

// The candidates indexed once by id, low word and name, so that each value
// is found in logarithmic time: for the linking of a whole pool.  The first
// candidate in list order wins among equal keys, as in the walk.
class IndexedCandidates final : public LinkCandidates {
public:
    explicit IndexedCandidates(ObjectList *list) noexcept : list_(list), namePos_(name_position(list)) {}

    // Builds the indexes (names only with `byName`); false when memory runs
    // out.
    bool build(bool byName) noexcept
    {
        try {
            const int32_t count = list_ ? list_->count : 0;
            ids_.reserve(static_cast<size_t>(count));
            lows_.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                auto *candidate = static_cast<InstElem *>(list_->objects[i]);
                if (!candidate)
                    continue;
                const T_LONGLONG id = IE_GetId(candidate);
                ids_.emplace_back(whole_id(id), i);
                lows_.emplace_back(id.low, i);
                if (byName) {
                    if (const char *text = candidate_name(candidate, namePos_))
                        names_.emplace_back(std::string_view(text), i);
                }
            }
            std::sort(ids_.begin(), ids_.end());
            std::sort(lows_.begin(), lows_.end());
            std::sort(names_.begin(), names_.end());
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    InstElem *by_id(uint64_t id, bool lowWord) const noexcept override
    {
        const auto &index = lowWord ? lows_ : ids_;
        const uint64_t key = lowWord ? static_cast<uint32_t>(id) : id;
        auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(key, int32_t{-1}));
        if (it == index.end() || it->first != key)
            return nullptr;
        return static_cast<InstElem *>(list_->objects[it->second]);
    }
    InstElem *by_name(const char *name) const noexcept override
    {
        if (!name)
            return nullptr;
        const std::string_view key(name);
        auto it = std::lower_bound(names_.begin(), names_.end(), std::make_pair(key, int32_t{-1}));
        if (it == names_.end() || it->first != key)
            return nullptr;
        return static_cast<InstElem *>(list_->objects[it->second]);
    }
    bool empty() const noexcept override { return !list_ || list_->count == 0; }

private:
    ObjectList *list_;
    int32_t namePos_;
    std::vector<std::pair<uint64_t, int32_t>> ids_, lows_;
    std::vector<std::pair<std::string_view, int32_t>> names_;
};

// Links the reference attribute at the position of the instance to the
// candidates its value names (IE_LinkInstance without the argument checks).
bool link_instance(InstElem *instance, int32_t position, int32_t relationship,
                   const LinkCandidates &candidates) noexcept;

// The instances of the element whose attribute of that name holds one of
// the ids (`count` ids of `type`, DT_LONG or DT_LONGLONG), listed under a
// selection state of that item alone: the element's own state is put aside
// and comes back afterwards.  nullptr when none is listed; `failed` is set
// when that follows a failure (a listing that only found nothing is none).
ObjectList *list_in_set(ApplElem *element, const char *attrName, DataType type, const void *ids, int32_t count,
                        bool &failed) noexcept;

}  // namespace ivrel
