// A storage driver double for the instance tests: a store of rows of the
// element "Test" (Id, Name, Value, Owner), answered as a driver answers.
// An element load pools the rows that the element's selection state admits
// (the select item on Id with conditions 1 and 4, the select-by-reference
// instance through Owner, a user group hiding the rows marked hidden); an
// instance load in load mode 8 gives the next id.  The Nth get or put
// (counted from 1, 0: none) fails; a failing element load first pools half
// of what it would pool, as a driver that breaks off in the middle does.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/application/appl_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"

namespace ivtest {

struct StoreDouble {
    struct Row {
        int64_t id;
        std::string name;
        int64_t owner;  // id of the owning instance, 0: none
        bool hidden;    // not readable by a user group
    };
    static inline std::vector<Row> rows;
    static inline int gets = 0, puts = 0;
    static inline int failGetAt = 0, failPutAt = 0;
    static inline int64_t nextId = 1000;
    static inline std::vector<InstElemLoadMode> modesSeen;
    static inline bool valueLists = false;
    static inline std::function<void(ApplElem *)>
        onGet;  // sees each element load  // element loads with a selection fill its value lists
    static inline std::vector<std::pair<int64_t, int32_t>> stored;  // id and put mode of each accepted put

    static void reset()
    {
        rows.clear();
        gets = puts = failGetAt = failPutAt = 0;
        nextId = 1000;
        modesSeen.clear();
        stored.clear();
        valueLists = false;
        onGet = nullptr;
    }

    static int64_t as_number(void *value)
    {
        auto *g = static_cast<Generic *>(value);
        const void *v = GEN_GetValue(g);
        if (GEN_GetDataType(g) == DT_LONG)
            return *static_cast<const int32_t *>(v);
        return *static_cast<const int64_t *>(v);
    }

    static bool admitted(ApplElem *element, const Row &row)
    {
        const ElemSelectItem &item = element->selectItem;
        if (item.attrName && std::string(item.attrName) == "Id") {
            const int64_t value = as_number(item.value);
            if ((item.condition == 1 && row.id != value) || (item.condition == 4 && row.id <= value))
                return false;
        }
        if (auto *owner = static_cast<InstElem *>(element->selectByRefInstance)) {
            const T_LONGLONG id = IE_GetId(owner);
            if (row.owner != LongLongToAO_Id(id.low, id.high))
                return false;
        }
        return !(element->userGroup && row.hidden);
    }

    // A value-list load: one column "Id" of the ids of every row.
    static ivbool fill_value_lists(ApplElem *element)
    {
        std::vector<int64_t> ids;
        for (const Row &row : rows)
            ids.push_back(row.id);
        Sequence *values = SEQ_Create(DT_LONGLONG, static_cast<int32_t>(ids.size()), ids.data(), nullptr, 10);
        const ivbool appended = values && SEL_AppendSelectedAttrValue(static_cast<Selection *>(element->selection), 0,
                                                                      0, values, "Id", DT_LONGLONG, nullptr);
        releaseRef(values);
        return appended;
    }

    static bool pool(ApplElem *element, const Row &row)
    {
        InstElem *instance = AE_CreateInstElem(element);
        if (!instance)
            return false;
        const T_LONGLONG id{static_cast<uint32_t>(row.id), static_cast<uint32_t>(static_cast<uint64_t>(row.id) >> 32)};
        bool made = IE_SetId(instance, id) && IE_SetName(instance, row.name.c_str()) && IE_SetStored(instance, TRUE);
        if (made) {
            InstAttr *idValue = IE_GetInstAttrByPos(instance, 0);
            made = idValue && IA_SetValue(idValue, &row.id);
            releaseRef(idValue);
        }
        if (made && row.owner) {
            InstAttr *owner = IE_GetInstAttrByPos(instance, 3);
            made = owner && IA_SetValue(owner, &row.owner);
            releaseRef(owner);
        }
        uint8_t added = 0;
        made = made && AE_AddInstElemReq(element, instance, TRUE, &added);
        releaseRef(instance);
        return made;
    }

    // A driver that runs out of memory refuses the call.
    static ivbool get_object(Environment *environment, void *object)
    {
        try {
            return answer_get(environment, object);
        } catch (const std::bad_alloc &) {
            return FALSE;
        }
    }

    static ivbool put_object(Environment *environment, void *object, int32_t mode)
    {
        try {
            return answer_put(environment, object, mode);
        } catch (const std::bad_alloc &) {
            return FALSE;
        }
    }

    static ivbool answer_get(Environment *, void *object)
    {
        const bool fail = ++gets == failGetAt;
        if (getObjType(object) == OBJ_INSTELEM) {
            auto *instance = static_cast<InstElem *>(object);
            modesSeen.push_back(IE_GetLoadMode(instance));
            if (fail)
                return FALSE;
            if (IE_GetLoadMode(instance) == IE_LOAD_NEXT_ID) {
                const int64_t id = nextId++;
                return IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(id), 0});
            }
            return TRUE;
        }
        auto *element = static_cast<ApplElem *>(object);
        if (onGet)
            onGet(element);
        if (fail && (element->flags & ivrel::kAeInstancesLoaded) && element->selection)
            return FALSE;
        if (valueLists && element->selection)
            return fill_value_lists(element);
        std::vector<const Row *> wanted;
        for (const Row &row : rows) {
            if (admitted(element, row))
                wanted.push_back(&row);
        }
        const size_t count = fail ? wanted.size() / 2 : wanted.size();
        for (size_t i = 0; i < count; ++i) {
            if (!pool(element, *wanted[i]))
                return FALSE;
        }
        return fail ? FALSE : TRUE;
    }

    static ivbool answer_put(Environment *, void *object, int32_t mode)
    {
        if (++puts == failPutAt)
            return FALSE;
        if (getObjType(object) == OBJ_INSTELEM) {
            const T_LONGLONG id = IE_GetId(static_cast<InstElem *>(object));
            stored.emplace_back(LongLongToAO_Id(id.low, id.high), mode);
        }
        return TRUE;
    }

    static const DriverTable *table()
    {
        static const DriverTable driverTable{
            "store double", {}, nullptr, nullptr, &StoreDouble::get_object, &StoreDouble::put_object, nullptr, nullptr};
        return &driverTable;
    }
};

}  // namespace ivtest
