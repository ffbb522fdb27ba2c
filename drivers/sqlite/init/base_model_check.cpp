// The check of a model description against the base model, through the
// kernel's base-model reader and its own rules for base attributes and base
// references (AA_SetDataType, AR_SetRelationRange), so that the check and
// the open of a store agree.
#include "base_model_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"

namespace odsqlite {

namespace {

// Checks a model description against a base model by asking the kernel itself, and throws Error at
// the first mismatch. check_against_base_model loads the base-model file into a temporary kernel
// root and hands that root to a Checker. The Checker first looks for a second environment element,
// then takes the elements in order: members that name a base are looked up, recorded as used and
// tried out on throwaway application objects, and obligatory base attributes left unused are
// reported last. Kernel objects sit in owning pointers, so a throw releases them before the root
// goes.
struct Release {
    void operator()(void *object) const noexcept
    {
        if (object)
            releaseRef(object);
    }
};
// Owns one reference to a kernel object and gives it back at the end of the scope, also when
// fail() throws.
template <typename T>
using Held = std::unique_ptr<T, Release>;

// The root ends through AC_Delete instead of releaseRef, so it cannot be kept in a Held.
struct RootDelete {
    void operator()(AsamC *root) const noexcept { AC_Delete(root); }
};

struct ListDelete {
    void operator()(ObjectList *list) const noexcept { ObjectListDelete(list); }
};

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A negative maximum is unbounded: 0 and -1 give "0..many".
std::string range_text(int32_t min, int32_t max)
{
    return std::to_string(min) + ".." + (max < 0 ? std::string("many") : std::to_string(max));
}

std::string word_text(uint16_t word) { return word == 0xFFFF ? std::string("many") : std::to_string(word); }

// The range word the driver stores for a description's bound: -1 (or
// anything beyond 16 bits) is many.
uint16_t range_word(int32_t value)
{
    // 65535 joins the negatives because the word 0xFFFF itself means many; 65534 is the largest
    // bound kept as a number.
    if (value < 0 || value >= 0xFFFF)
        return 0xFFFF;
    return static_cast<uint16_t>(value);
}

std::string type_text(int32_t type)
{
    // A code without a name is shown as its number.
    const char *name = DataTypeToName(static_cast<DataType>(type));
    return name ? name : std::to_string(type);
}

// Borrows the root, which must outlive it. Errors are thrown, not collected, so a model with
// several of them shows the first one met.
class Checker {
public:
    Checker(AsamC *root, std::string_view source) : root_(root), source_(source.empty() ? "description" : source) {}

    [[noreturn]] void fail(int line, const std::string &message) const
    {
        std::string where = source_;
        if (line > 0)
            where += ":" + std::to_string(line);
        throw Error(where + ": " + message, line);
    }

    void check(const ModelDesc &model)
    {
        // This pass covers all elements before the detailed checks, so a second environment is
        // reported ahead of other errors.
        const ElementDesc *environment = nullptr;
        for (const ElementDesc &el : model.elements) {
            if (el.base_id == 1) {
                if (environment) {
                    fail(el.line, "element '" + el.name + "' is a second AoEnvironment (the first is '" +
                                      environment->name + "', line " + std::to_string(environment->line) +
                                      "); a model has one environment");
                }
                environment = &el;
            }
        }
        for (const ElementDesc &el : model.elements)
            check_element(model, el);
    }

private:
    // Ignores ASCII case; if two names match, the first in the model wins, and null means that no
    // element has the name.
    const ElementDesc *element_named(const ModelDesc &model, const std::string &name) const
    {
        for (const ElementDesc &el : model.elements) {
            if (lower(el.name) == lower(name))
                return &el;
        }
        return nullptr;
    }

    void check_element(const ModelDesc &model, const ElementDesc &el)
    {
        const char *base_name_text = base_element_name(el.base_id);
        const std::string base_name = base_name_text ? base_name_text : std::to_string(el.base_id);
        Held<BaseElem> base{AC_GetBaseElemById(root_, el.base_id)};
        if (!base)
            fail(el.line, "base element " + base_name + " of element '" + el.name + "' is not in the base model");
        std::map<std::string, const AttrDesc *> attributes;  // lower base attribute name -> its user
        // Kept apart from `attributes`, so a reference never counts as the user of an obligatory
        // base attribute below.
        std::map<std::string, const AttrDesc *> references;
        for (const AttrDesc &a : el.attributes) {
            // A member without a base has no counterpart in the base model to be compared with.
            if (a.base.empty())
                continue;
            if (a.is_reference)
                check_reference(model, el, base.get(), base_name, a, references);
            else
                check_attribute(el, base.get(), base_name, a, attributes);
        }
        // Needs `attributes` complete, so it has to follow the loop above.
        std::unique_ptr<ObjectList, ListDelete> all{BE_ListAttributes(base.get())};
        for (int32_t i = 0; i < ObjectListGetCount(all.get()); ++i) {
            // Each object taken from the list is released at the end of its round, separately from
            // the list.
            Held<BaseAttr> attribute{static_cast<BaseAttr *>(ObjectListGet(all.get(), i))};
            if (!attribute || !BA_IsObligatory(attribute.get()))
                continue;
            const char *name = BA_GetName(attribute.get(), 1);
            // The key is lowered as in check_attribute; a different folding here would report used
            // attributes as missing.
            if (name && !attributes.count(lower(name))) {
                fail(el.line, "element '" + el.name + "' lacks an attribute of the base attribute '" + name +
                                  "', which " + base_name + " makes obligatory");
            }
        }
    }

    void check_attribute(const ElementDesc &el, BaseElem *base, const std::string &base_name, const AttrDesc &a,
                         std::map<std::string, const AttrDesc *> &used)
    {
        Held<BaseAttr> attribute{BE_GetBaseAttrByName(base, a.base.c_str(), 1)};
        if (!attribute) {
            // This second lookup only serves the message: it tells a base given on the wrong kind
            // of line from an unknown one.
            Held<BaseRef> reference{BE_GetBaseRefByName(base, a.base.c_str(), 1)};
            if (reference) {
                fail(a.line, "base '" + a.base + "' of attribute '" + a.name + "' is a base reference of " + base_name +
                                 ": give it on a reference line");
            }
            fail(a.line, base_name + " has no base attribute '" + a.base + "' (attribute '" + a.name + "')");
        }
        const char *own = BA_GetName(attribute.get(), 1);
        // The kernel's spelling comes first, so the key and the messages do not depend on how the
        // description wrote the name.
        const std::string name = own ? own : a.base;
        auto [it, fresh] = used.emplace(lower(name), &a);
        if (!fresh) {
            fail(a.line, "base attribute '" + name + "' of element '" + el.name + "' is taken by attribute '" +
                             it->second->name + "' (line " + std::to_string(it->second->line) + ") already");
        }
        // Exists only so that the kernel can judge the data type; it is released on return and
        // joins no model.
        Held<ApplAttr> trial{AA_Create(a.name.c_str(), attribute.get())};
        if (!trial)
            throw Error("out of memory");
        if (!AA_SetDataType(trial.get(), static_cast<DataType>(a.data_type))) {
            fail(a.line, "attribute '" + a.name + "' cannot be of type " + type_text(a.data_type) +
                             ": its base attribute '" + name + "' of " + base_name + " is " +
                             type_text(BA_GetDataType(attribute.get())));
        }
    }

    void check_reference(const ModelDesc &model, const ElementDesc &el, BaseElem *base, const std::string &base_name,
                         const AttrDesc &a, std::map<std::string, const AttrDesc *> &used)
    {
        Held<BaseRef> reference{BE_GetBaseRefByName(base, a.base.c_str(), 1)};
        if (!reference) {
            Held<BaseAttr> attribute{BE_GetBaseAttrByName(base, a.base.c_str(), 1)};
            if (attribute) {
                fail(a.line, "base '" + a.base + "' of reference '" + a.name + "' is a base attribute of " + base_name +
                                 ": give it on an attribute line");
            }
            fail(a.line, base_name + " has no base reference '" + a.base + "' (reference '" + a.name + "')");
        }
        const char *own = BR_GetName(reference.get(), 1);
        const std::string name = own ? own : a.base;
        auto [it, fresh] = used.emplace(lower(name), &a);
        if (!fresh) {
            fail(a.line, "base reference '" + name + "' of element '" + el.name + "' is taken by reference '" +
                             it->second->name + "' (line " + std::to_string(it->second->line) + ") already");
        }
        // The comparison below is skipped when the model has no element of this name or the base
        // reference gives no target.
        const ElementDesc *target = element_named(model, a.target);
        Held<BaseElem> target_base{BR_GetTargetBaseElem(reference.get())};
        if (target && target_base) {
            const int32_t wanted = BE_GetId(target_base.get());
            // An id of 0 sets no limit on the target's base element.
            if (wanted != 0 && wanted != target->base_id) {
                const char *wanted_name = base_element_name(wanted);
                const char *given_name = base_element_name(target->base_id);
                fail(a.line, "base reference '" + name + "' of " + base_name + " leads to " +
                                 (wanted_name ? wanted_name : std::to_string(wanted)) + ", but '" + target->name +
                                 "' is " + (given_name ? given_name : std::to_string(target->base_id)));
            }
        }
        Held<ApplRef> trial{AR_Create(a.name.c_str(), a.target.c_str())};
        // The base reference has to be set before the range, because the kernel judges the range
        // against it.
        if (!trial || !AR_SetBaseRef(trial.get(), reference.get()))
            throw Error("out of memory");
        // A described range of 0 to -1 becomes the words 0 and 0xFFFF.
        const RelationRange range{range_word(a.min), range_word(a.max)};
        if (!AR_SetRelationRange(trial.get(), &range)) {
            // Stays empty when the base reference gives no range, and the message then ends
            // without one.
            std::string allowed;
            if (const RelationRange *own_range = BR_GetRelationRange(reference.get()))
                allowed = " (" + word_text(own_range->minimum) + ".." + word_text(own_range->maximum) + ")";
            fail(a.line, "range " + range_text(a.min, a.max) + " of reference '" + a.name +
                             "' lies outside the range of its base reference '" + name + "'" + allowed);
        }
    }

    AsamC *root_;
    // A copy, so the view given to the constructor need not outlive the call.
    std::string source_;
};

}  // namespace

void check_against_base_model(const ModelDesc &model, const std::string &base_model_file, std::string_view source)
{
    // Opened only to find out whether the file can be read, while errno can still tell the reason;
    // the kernel opens it again by name.
    if (std::FILE *file = std::fopen(base_model_file.c_str(), "rb")) {
        std::fclose(file);
    } else {
        throw Error("the base model " + base_model_file + " cannot be read: " + std::strerror(errno));
    }
    // Declared ahead of the kernel objects below, so it is destroyed after them.
    std::unique_ptr<AsamC, RootDelete> root{AC_Create(nullptr)};
    if (!root)
        throw Error("the kernel cannot start (out of memory)");
    Held<BaseElem> loaded{BE_LoadFromFile(base_model_file.c_str(), root.get())};
    // Id 1 is AoEnvironment; its presence in the root shows that the load brought in a base model.
    // After a failed load the lookup is skipped and the same error follows.
    Held<BaseElem> top{loaded ? AC_GetBaseElemById(root.get(), 1) : nullptr};
    if (!top)
        throw Error("the base model " + base_model_file + " holds no base model (its AoEnvironment is missing)");
    Checker(root.get(), source).check(model);
}

}  // namespace odsqlite
