// Application attributes: an attribute of an application element with its
// name, data type and length, base attribute, enumeration, unit, rights,
// flags, the reference part of a reference attribute and the driver's cards.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/application/appl_attr_facts.h"
#include "model/application/appl_elem.h"
#include "model/application/appl_ref.h"
#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "objects/held_reference.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "model/application/model_generation.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "model/application/unit_instances.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

// What the attribute fills on first use (name, enumeration definition and
// name, unit name and id) is published with one atomic exchange from empty:
// a getter that loses the race gives up what it made and answers the
// winner's, so no text a getter handed out is ever freed by another fill.
struct ApplAttr {
    ObjectHeader header;
    ApplElem *element;               // counted reference, may be absent
    // This name and the definition below can each be filled from the other: AA_GetEnumDef looks
    // the definition up by this name, and AA_GetEnumDefName takes the name from the definition
    // when this one is empty.
    std::atomic<char *> enumName;    // owned
    std::atomic<EnumDef *> enumDef;  // counted reference, may be absent
    // The name: a text of its own (nameText) until a caller asks for the
    // name generic (AA_GetNameObject), which is then made from it and holds
    // the name from then on; the text is kept until the attribute goes, so
    // that a shared name handed out before stays valid.  Both absent while
    // unnamed.
    std::atomic<Generic *> name;       // string generic, counted
    // While the generic is empty this text is the name. Once the generic exists, AA_SetName
    // changes only the generic, so readers must ask for the generic first and take this text
    // second.
    std::atomic<char *> nameText;      // owned
    DataType dataType;                 // DT_UNKNOWN until set
    BaseAttr *baseAttr;                // counted reference, may be absent
    // A non-null part is what makes this a reference attribute: it allows a generated name and
    // changes what AA_GetFields fills in. The part points back to the attribute, so the two form a
    // cycle that internal_references and teardown_attribute have to break.
    ApplRef *reference;                // counted reference; reference attributes only
    // Each card maps a name to a generic: DT_LONG for a number from AA_SetCard, DT_LONGLONG for an
    // address from AA_SetCardAddress.
    Collection *cards;                 // "aaCardObj" of Variables, made by the first card
    AccessControlList *accessControl;  // counted reference, may be absent
    // Both halves share one atomic word, so a reader cannot see the low half of one id with the
    // high half of another. The name and the id describe the same unit: setting one clears the
    // other, and the getters look the missing one up.
    std::atomic<uint64_t> unitId;      // low word | high word << 32; 0 unknown
    std::atomic<char *> unitName;      // owned
    int32_t cardinalityN;
    int32_t cardinalityM;
    // 0 means not set yet: AA_SetDataType puts in a default length only then.
    int32_t length;
    std::atomic<uint32_t> flags;
    // Absent until AA_SetCardAddress takes over a first block. The blocks are given back with
    // free, so they must come from malloc or a relative of it.
    std::vector<void *> *ownedBlocks;  // the blocks of the address cards the attribute owns
};

namespace {

constexpr uint32_t kDeleting = 0x1;
constexpr uint32_t kUnique = 0x2;
constexpr uint32_t kObligatory = 0x4;
constexpr uint32_t kAutogenerate = 0x8;
constexpr uint32_t kVirtual = 0x10;
// AA_Create and AA_Copy set this on the record they make, whatever the source of a copy had.
constexpr uint32_t kSelected = 0x40;
constexpr uint32_t kCardsOwnValues = 0x80;

constexpr const char *kMissing = "Application attribute";
constexpr const char *kShortMissing = "ApplAttr";
constexpr const char *kWrong = "expected: AA, input: %d";
constexpr const char *kWrongCapital = "Expected: AA, input: %d";
constexpr const char *kCardCollection = "aaCardObj";
// The value of the environment's option that asks for names of the form target@relation; it also
// stands in when there is no environment to ask.
constexpr int32_t kJoinedRefName = 2;
constexpr size_t kNameRoom = 256;  // a generated name has at most 255 characters

// Both %s and appending to a std::string need a real pointer, so an absent text becomes an empty
// one here.
const char *shown(const char *text) { return text ? text : ""; }

// A report whose parameter is a formatted text (names are short: a longer
// text is cut).
#define AA_REPORT(code, ...)                                                                                           \
    do {                                                                                                               \
        char reportText_[512];                                                                                         \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

// The check of the routines that name the attribute "ApplAttr" or write
// "Expected: ...".
#define AA_CHECK(attribute, missing, wrong, failure)                                                                   \
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_APPLATTR, missing, wrong, failure)

// Widened before the shift, because shifting a 32-bit value by 32 is undefined. Low 5 and high 1
// give 0x100000005, and the same packing carries card addresses.
uint64_t id_word(T_LONGLONG id) { return static_cast<uint64_t>(id.low) | (static_cast<uint64_t>(id.high) << 32); }
T_LONGLONG id_record(uint64_t word)
{
    // The inverse of id_word: 0x100000005 gives low 5 and high 1 again.
    return T_LONGLONG{static_cast<uint32_t>(word & 0xffffffffu), static_cast<uint32_t>(word >> 32)};
}

// The name text as it stands, without generating one; nullptr while unnamed.
const char *current_name(ApplAttr *attribute)
{
    // The generic goes before the text, which may be older than the last AA_SetName. The acquire
    // load pairs with the release in publish, so the content of a generic made by another thread
    // is visible here.
    Generic *name = attribute->name.load(std::memory_order_acquire);
    return name ? static_cast<const char *>(GEN_GetValue(name)) : attribute->nameText.load(std::memory_order_acquire);
}

// The text AA_CompareName compares a key with (exact mode: strcmp) when the
// attribute has a name of its own; nullptr when it has none, or a name
// generic that it does not compare as text.
const char *compared_name(ApplAttr *attribute)
{
    // The type is checked before the cast, since the value of a generic of another type is not a
    // character string.
    if (Generic *name = attribute->name.load(std::memory_order_acquire))
        return GEN_GetDataType(name) == DT_STRING ? static_cast<const char *>(GEN_GetValue(name)) : nullptr;
    return attribute->nameText.load(std::memory_order_acquire);
}

// Whether the attribute has a name of its own: a name generic or a name text.
bool has_name(ApplAttr *attribute)
{
    // Asks without generating a name, so a caller can tell an attribute that was named already
    // from one that name_text has just named.
    return attribute->name.load(std::memory_order_acquire) || attribute->nameText.load(std::memory_order_acquire);
}

// Declared ahead because the kind below calls it, while its body stands after the helpers.
void teardown_attribute(ApplAttr *attribute) noexcept;

// The traits from which ivrel::Kind builds ApplAttrs: the record, its type code and report words,
// the number of references the attribute holds on itself through its parts, the trace hooks and
// the teardown.
struct ApplAttrKind {
    using Record = ApplAttr;
    using Operations = ivrel::Operations<AA_Copy, AA_Delete, AA_Print, AA_IncreaseRef>;
    static constexpr uint32_t type = OBJ_APPLATTR;
    static constexpr const char *shortWord = "AA";
    static constexpr const char *missing = kMissing;

    // The reference part of a reference attribute holds one reference back
    // to its attribute, as long as it names this attribute as its owner (a
    // reference part another attribute has taken over holds none here).
    static int32_t internal_references(ApplAttr *attribute) noexcept
    {
        // With one outside holder and a reference part of its own the count is 2. When the holder
        // lets go the count is 1, which equals this number, so nobody outside is left and the
        // attribute can go. Without this the cycle would keep both alive.
        return attribute->reference && attribute->reference->attr == attribute ? 1 : 0;
    }

    static void trace_increase(ApplAttr *attribute, int32_t count) noexcept
    {
        // The name is read with current_name, so tracing never generates a name for an unnamed
        // reference attribute.
        if (GetDebugLevel() >= 16)
            IVREL_Debug("AA_IncreaseRef application attribute %s (%p) refCnt %d\n", 0, shown(current_name(attribute)),
                        static_cast<void *>(attribute), static_cast<int>(count));
    }

    static void trace_release(ApplAttr *attribute, int32_t count, int32_t, bool last) noexcept
    {
        // Only the release that ends the attribute is traced, and one debug level earlier than the
        // increases.
        if (last && GetDebugLevel() >= 15)
            IVREL_Debug("AA_Delete deleting application attribute %s (%p) refCnt %d\n", 0,
                        shown(current_name(attribute)), static_cast<void *>(attribute), static_cast<int>(count));
    }

    static void teardown(ApplAttr *attribute) noexcept { teardown_attribute(attribute); }
};
using ApplAttrs = ivrel::Kind<ApplAttrKind>;

ApplAttr *attribute_of(void *object) { return static_cast<ApplAttr *>(object); }

// The hooks for code that handles objects without knowing their kind. The name hook lends the
// attribute's own text, so its caller must not free it, and through AA_GetName it may generate the
// name of an unnamed reference attribute.
constexpr ivrel::KindOps kApplAttrOps{
    .type = OBJ_APPLATTR,
    .name = [](void *attribute) noexcept -> const char * { return AA_GetName(attribute_of(attribute), TRUE); },
    .compare_name = [](void *attribute, const char *key,
                       int32_t mode) noexcept { return AA_CompareName(attribute_of(attribute), key, mode); },
    .is_virtual = [](void *attribute) noexcept { return AA_IsVirtual(attribute_of(attribute)) != FALSE; },
};

// Searches of attribute lists by name through AA_CompareName use the lists'
// name index; every change of a name is announced.
const ivrel::NameCompareRegistration kApplAttrNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AA_CompareName)), OBJ_APPLATTR,
     [](void *attribute) -> const char * { return current_name(attribute_of(attribute)); }}};

void set_bit(ApplAttr *attribute, uint32_t bit, ivbool flag)
{
    // Only the lowest bit of the argument counts: 1 and -1 set the flag, 0 and 2 clear it. The
    // change is one atomic operation, so two threads that change different flags do not undo each
    // other's work.
    if (flag & 1)
        attribute->flags.fetch_or(bit, std::memory_order_relaxed);
    else
        attribute->flags.fetch_and(~bit, std::memory_order_relaxed);
}

bool has_bit(ApplAttr *attribute, uint32_t bit)
{
    return (attribute->flags.load(std::memory_order_relaxed) & bit) != 0;
}

// A text copy for a field; false after AO_NO_MEMORY when it cannot be made.
bool copy_text(const char *text, char *&copy)
{
    copy = nullptr;
    // A null text succeeds with a null copy, so callers must go by the result and not by the copy
    // to notice a failure.
    if (text && !(copy = strclone(text))) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

// Publishes a value made by a first use: the value itself when the field was
// still empty, else the value another thread published first (the caller then
// gives up its own).
template <typename T>
T *publish(std::atomic<T *> &field, T *made, bool &won)
{
    T *expected = nullptr;
    // The exchange succeeds only from nullptr. If two threads made texts a and b and a came first,
    // the second thread finds a in expected, gets won as false and must free b. Release order on
    // success makes the content visible to whoever loads the pointer with acquire.
    won = field.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire);
    return won ? made : expected;
}

// The environment of the attribute's element, with a reference; nullptr when
// the attribute has no element or the element no environment.
Environment *environment_of(ApplAttr *attribute)
{
    return attribute->element ? AE_GetEnvironment(attribute->element) : nullptr;
}

const char *element_name(ApplAttr *attribute)
{
    // A lent text that belongs to the element; null for an attribute without an element, which the
    // reports pass through shown.
    return attribute->element ? AE_GetName(attribute->element, TRUE) : nullptr;
}

// The option USE_UNIQUE_REFNAME of the attribute's environment: 2 (joined
// names) when there is no environment.
int32_t unique_ref_name_option(ApplAttr *attribute)
{
    Environment *environment = environment_of(attribute);
    if (!environment)
        return kJoinedRefName;
    const int32_t option = ENV_GetUseUniqueRefName(environment);
    // The environment came with a reference of its own, which goes back once the option is read.
    releaseRef(environment);
    return option;
}

// The name text; an unnamed reference attribute first gets its generated
// name: joined of target element and relation name when `joined` or the
// environment's option asks for it, else the relation name alone.  nullptr
// for an unnamed plain attribute, and after AO_NO_MEMORY.
const char *name_text(ApplAttr *attribute, bool joined)
{
    // The order is generic, then text, then a generated name. As a generated name is stored as the
    // text, generation happens at most until one thread has published it.
    if (Generic *name = attribute->name.load(std::memory_order_acquire))
        return static_cast<const char *>(GEN_GetValue(name));
    char *text = attribute->nameText.load(std::memory_order_acquire);
    // A stored text is answered as it stands, whatever the caller wanted for joined: that argument
    // matters only while the attribute has no name.
    if (text || !attribute->reference)
        return text;
    ApplRef *reference = attribute->reference;
    const char *relation = AR_GetName(reference, TRUE);
    // The pieces joined and cut at kNameRoom - 1 characters.
    char joinedText[kNameRoom];
    size_t used = 0;
    auto append = [&](const char *piece) {
        // With 250 characters used, 255 - 250 leaves 5 for this piece. used can reach 255 but not
        // pass it, so the subtraction does not wrap and one byte stays free for the terminator.
        const size_t length = std::min(std::strlen(piece), kNameRoom - 1 - used);
        std::memcpy(joinedText + used, piece, length);
        used += length;
    };
    // With target Engine and relation tests the name is Engine@tests here and plain tests
    // otherwise. A missing target name still leaves the sign: @tests. When joined is true the
    // environment is not asked at all.
    if (joined || unique_ref_name_option(attribute) == kJoinedRefName) {
        append(shown(AR_GetTargetApplElemName(reference, TRUE)));
        append("@");
    }
    append(shown(relation));
    // append copies bare characters, so the terminator is written once, after the last piece.
    joinedText[used] = '\0';
    // The joined text lives on the stack; the field needs a heap copy that free can give back.
    char *made = strclone(joinedText);
    if (!made) {
        IVREL_REPORT(AO_NO_MEMORY, "AA_GetName");
        return nullptr;
    }
    bool won = false;
    // Another thread may have named the attribute meanwhile. The winner's text is answered to
    // both, and only the winner announces the change, since an index built while the attribute was
    // unnamed no longer fits.
    text = publish(attribute->nameText, made, won);
    if (won)
        ivrel::names_changed(OBJ_APPLATTR);
    else
        free(made);
    return text;
}

// The name generic, made from the name text at the first call (an unnamed
// reference attribute is named first, see name_text).  nullptr for an
// unnamed plain attribute, and after AO_NO_MEMORY.
Generic *name_generic(ApplAttr *attribute, bool joined)
{
    if (Generic *name = attribute->name.load(std::memory_order_acquire))
        return name;
    // This may name the attribute as a side effect. A name generated earlier as tests stays tests,
    // even when the caller now asks for the joined form.
    const char *text = name_text(attribute, joined);
    if (!text)
        return nullptr;
    // The text stays with the attribute; the generic holds a copy.
    Generic *made = GEN_Create(DT_STRING, text, nullptr);
    if (!made) {
        IVREL_REPORT(AO_NO_MEMORY, "AA_GetNameObject");
        return nullptr;
    }
    // No name change is announced here: the generic carries the same text as before.
    bool won = false;
    Generic *name = publish(attribute->name, made, won);
    if (!won)
        GEN_Delete(made);
    // Lent, not counted: the reference stays with the field, and name_object adds one for its
    // caller.
    return name;
}

// The card of that exact name with a reference; nullptr when there is none.
// The cards collection must be in use by the caller.
Variable *find_card(Collection *cards, const char *cardName)
{
    // Covers a missing collection, an empty one and a negative answer of the count.
    if (!cards || COL_GetCount(cards) <= 0)
        return nullptr;
    // VAR_CompareName gets the card name as its key and STRCMP_EXACT as its mode, which travels in
    // a pointer-sized argument. The caller owns the reference of the card found and gives it back
    // with VAR_Delete.
    return static_cast<Variable *>(
        COL_FindObjects(cards, const_cast<char *>(cardName),
                        reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName)),
                        reinterpret_cast<void *>(static_cast<intptr_t>(STRCMP_EXACT)), 1));
}

// The address an address card holds; nullptr for a number card or none.
void *card_address(Variable *card)
{
    // The value comes with a reference, which is given back below, after the word inside it has
    // been read.
    Generic *value = static_cast<Generic *>(VAR_GetValue(card, TRUE));
    if (!value)
        return nullptr;
    void *address = nullptr;
    // The object type is tested before the generic is asked anything. A number card is DT_LONG, so
    // it yields no address.
    if (getObjType(value) == OBJ_GENERIC && GEN_GetDataType(value) == DT_LONGLONG) {
        const auto *word = static_cast<const T_LONGLONG *>(GEN_GetValue(value));
        if (word)
            address = reinterpret_cast<void *>(static_cast<uintptr_t>(id_word(*word)));
    }
    releaseRef(value);
    return address;
}

bool owns_block(ApplAttr *attribute, void *block)
{
    // A null block is never owned, which lets drop_block be called with the nullptr that stands
    // for no earlier address.
    if (!attribute->ownedBlocks || !block)
        return false;
    for (void *owned : *attribute->ownedBlocks)
        if (owned == block)
            return true;
    return false;
}

// Frees an owned block that a card no longer holds.
void drop_block(ApplAttr *attribute, void *block)
{
    // A block that is not recorded belongs to somebody else and is left alone, so callers can pass
    // whatever address a card held before.
    if (!owns_block(attribute, block))
        return;
    // Taken off the list before it is freed; otherwise teardown_attribute would free it a second
    // time.
    std::erase(*attribute->ownedBlocks, block);
    free(block);
}

// Stores the value generic in the card of that name (made when missing);
// `replaced` is the address the card held before (nullptr for none or a
// number).  False after the report of the failing step.
bool store_card(ApplAttr *attribute, const char *cardName, Generic *value, void *&replaced)
{
    // Set first so that it has a defined value on the early returns. The callers look at it only
    // after a true result.
    replaced = nullptr;
    bool made = false;
    if (!attribute->cards) {
        if (!(attribute->cards = COL_Create(kCardCollection))) {
            IVREL_EVENT();
            return false;
        }
        // Tells the scope below whether this call created the collection.
        made = true;
    }
    // Must come before find_card, which needs the collection in use, and lasts until the card has
    // its new value.
    ivrel::CollectionInUse use(attribute->cards, made, ivrel::CollectionInUse::kModelList);
    Variable *card = find_card(attribute->cards, cardName);
    if (!card) {
        if (!(card = VAR_Create(cardName))) {
            IVREL_EVENT();
            return false;
        }
        // The new card joins the collection before it has a value. When that fails, the card is
        // still this function's alone and is deleted here.
        if (!COL_AppendObject(attribute->cards, card, TRUE)) {
            IVREL_EVENT();
            VAR_Delete(card);
            return false;
        }
    } else {
        // Read before VAR_SetValue overwrites it, because afterwards the card no longer tells
        // which block it held.
        replaced = card_address(card);
    }
    const ivbool stored = VAR_SetValue(card, value, TRUE);
    // On both paths the function holds one reference to the card, from VAR_Create or from
    // find_card. It goes back here, and the collection keeps the card alive.
    VAR_Delete(card);
    return stored != FALSE;
}

// The value generic of the card of that name with a reference; nullptr when
// there is no such card (the warning AO_NO_CARD unless the attribute is
// virtual) or it has no value (AO_EVENT).
Generic *card_value(ApplAttr *attribute, const char *cardName)
{
    Variable *card = nullptr;
    // A null card name is treated like a card that does not exist. The collection is in use only
    // for the search; afterwards the card's own reference keeps it alive.
    if (attribute->cards && cardName) {
        ivrel::CollectionInUse use(attribute->cards, false, ivrel::CollectionInUse::kModelList);
        card = find_card(attribute->cards, cardName);
    }
    if (!card) {
        if (!has_bit(attribute, kVirtual))
            IVREL_REPORT(AO_NO_CARD, cardName);
        return nullptr;
    }
    void *value = VAR_GetValue(card, TRUE);
    // The value has a reference of its own, so the card can go before the value is examined.
    VAR_Delete(card);
    // An object that is not a generic is given back and answered like a missing value, so callers
    // may use the GEN_ routines on any non-null result.
    if (!value || getObjType(value) != OBJ_GENERIC) {
        if (value)
            releaseRef(value);
        IVREL_EVENT();
        return nullptr;
    }
    return static_cast<Generic *>(value);
}

void teardown_attribute(ApplAttr *attribute) noexcept
{
    // Marked before the first release, because the calls below can reach other objects that know
    // this attribute.
    attribute->flags.fetch_or(kDeleting, std::memory_order_relaxed);
    // The atomic fields are emptied by exchange before their content is freed, so no field is left
    // pointing to freed memory while the rest is taken down.
    free(attribute->enumName.exchange(nullptr));
    if (EnumDef *enumDef = attribute->enumDef.exchange(nullptr))
        releaseRef(enumDef);
    // A failing release is only reported here and further down; the teardown goes on so that the
    // remaining parts are still given back.
    if (attribute->baseAttr && !releaseRef(attribute->baseAttr))
        IVREL_EVENT();
    if (ApplRef *reference = attribute->reference) {
        // Its hold on this attribute goes first: a no-op on the count, which
        // is already marked.  A part another attribute owns now keeps it.
        if (reference->attr == attribute)
            AR_SetApplAttr(reference, nullptr);
        if (!releaseRef(reference))
            IVREL_EVENT();
    }
    if (attribute->accessControl && !releaseRef(attribute->accessControl))
        IVREL_EVENT();
    free(attribute->unitName.exchange(nullptr));
    if (Generic *name = attribute->name.exchange(nullptr))
        GEN_Delete(name);
    free(attribute->nameText.exchange(nullptr));
    if (attribute->element) {
        // The element has to be alive for this call, so the attribute leaves it first and gives up
        // its reference afterwards.
        AE_RemoveAttribute(attribute->element, attribute);
        if (!releaseRef(attribute->element))
            IVREL_EVENT();
    }
    if (attribute->ownedBlocks) {
        // The cards hold these addresses as plain numbers, so the order of blocks and cards does
        // not matter to the cards.
        for (void *block : *attribute->ownedBlocks)
            free(block);
        delete attribute->ownedBlocks;
    }
    if (attribute->cards && !COL_Delete(attribute->cards))
        IVREL_EVENT();
}

}  // namespace

IVREL_REGISTER_KIND(kApplAttrOps)

// ---- life ---------------------------------------------------------------------

extern "C" IVREL_API ApplAttr *AA_Create(const char *name, BaseAttr *baseAttr) noexcept
{
    // Checked before the record is made, so a wrong object costs nothing to undo. A null base
    // attribute is allowed and leaves the type and the rule flags to the later setters.
    if (baseAttr)
        IVREL_CHECK_OBJ(baseAttr, OBJ_BASEATTR, "BaseAttr", "BA", nullptr);
    ApplAttr *attribute = ApplAttrs::create();
    if (!attribute) {
        IVREL_REPORT(AO_NO_MEMORY, "AA_Create");
        return nullptr;
    }
    attribute->flags = kSelected;
    if (name) {
        char *text = strclone(name);
        if (!text) {
            IVREL_REPORT(AO_NO_MEMORY, "AA_Create");
            ApplAttrs::destroy(attribute);
            return nullptr;
        }
        // Nothing is announced to the name index, since no list can hold the new attribute yet.
        attribute->nameText = text;
    }
    if (baseAttr) {
        // The field and its count are set together and before the first step that can fail, so
        // destroying the half-made attribute finds a reference that is really its own.
        attribute->baseAttr = baseAttr;
        increaseRef(baseAttr);
        // The base attribute gives the data type, the two rule flags and, for an enumeration, the
        // enumeration's name. The length is not derived here; AA_SetDataType does that.
        attribute->dataType = BA_GetDataType(baseAttr);
        if (attribute->dataType == DT_ENUM) {
            char *enumName = nullptr;
            if (!copy_text(BA_GetEnumDefName(baseAttr, TRUE), enumName)) {
                ApplAttrs::destroy(attribute);
                return nullptr;
            }
            attribute->enumName = enumName;
        }
        set_bit(attribute, kObligatory, BA_IsObligatory(baseAttr));
        set_bit(attribute, kUnique, BA_IsUnique(baseAttr));
    }
    return attribute;
}

extern "C" IVREL_API ApplAttr *AA_Copy(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    ApplAttr *copy = ApplAttrs::create();
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "AA_Copy");
        return nullptr;
    }
    // Failures after this point end here. What the copy has been given so far is stored in its
    // fields, so destroying it gives that back too.
    const auto fail = [copy]() -> ApplAttr * {
        IVREL_EVENT();
        ApplAttrs::destroy(copy);
        return nullptr;
    };
    // Only the four rule flags are taken over. Source flags 0x94 masked with 0x1e leave 0x14, and
    // with kSelected the copy gets 0x54. kCardsOwnValues is left out because the ownership of the
    // blocks stays with the source.
    copy->flags = kSelected | (attribute->flags.load() & (kObligatory | kUnique | kAutogenerate | kVirtual));
    // The copy keeps the form of the name, generic or text. An unnamed reference attribute stays
    // unnamed in the copy and gets its name there at first use.
    if (Generic *name = attribute->name.load(std::memory_order_acquire)) {
        Generic *generic = GEN_Copy(name);
        if (!generic)
            return fail();
        copy->name = generic;
    } else if (const char *name = attribute->nameText.load(std::memory_order_acquire)) {
        char *text = strclone(name);
        if (!text) {
            IVREL_REPORT(AO_NO_MEMORY, "AA_Copy");
            return fail();
        }
        copy->nameText = text;
    }
    char *text = nullptr;
    // Through the getter, so a unit known only by its id is turned into its name. The copy does
    // not take the id; AA_GetUnitId finds it again from the name.
    if (!copy_text(AA_GetUnit(attribute), text))
        return fail();
    copy->unitName = text;
    if (!copy_text(attribute->enumName.load(std::memory_order_acquire), text))
        return fail();
    // Only the name of the enumeration is carried over. The copy looks its definition up at the
    // first AA_GetEnumDef.
    copy->enumName = text;
    copy->dataType = attribute->dataType;
    copy->cardinalityN = attribute->cardinalityN;
    copy->cardinalityM = attribute->cardinalityM;
    copy->length = attribute->length;
    // The copy points to the same element and counts it, but it is not entered in the element's
    // attribute list here.
    if ((copy->element = attribute->element))
        increaseRef(copy->element);
    if ((copy->baseAttr = attribute->baseAttr))
        increaseRef(copy->baseAttr);
    if (attribute->reference) {
        // The reference part is copied as well, since a part names just one attribute as its
        // owner.
        ApplRef *reference = AR_Copy(attribute->reference);
        if (!reference)
            return fail();
        // Stored before the owner is set, so that a failure of the next call destroys the part
        // along with the copy.
        copy->reference = reference;
        if (!AR_SetApplAttr(reference, copy))
            return fail();
    }
    if (attribute->cards) {
        // Held over the copying and both counts, so that the comparison below looks at a list that
        // is in use by this thread.
        ivrel::CollectionInUse use(attribute->cards, false, ivrel::CollectionInUse::kModelList);
        Collection *cards = COL_Copy(attribute->cards);
        if (!cards)
            return fail();
        // A collection copy that could not copy every card still answers.
        const bool whole = COL_GetCount(cards) == COL_GetCount(attribute->cards);
        // The copy's own cards, not in use by the thread that made them.
        DetachObject(cards);
        // Stored before the check, so that an incomplete collection is freed with the copy. With 3
        // cards in the source and 2 in the copy, the copy as a whole fails.
        copy->cards = cards;
        if (!whole)
            return fail();
    }
    return copy;
}

extern "C" IVREL_API ivbool AA_Delete(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    // The attribute goes once no reference is left but the one its own reference part holds, see
    // internal_references.
    return ApplAttrs::release(attribute);
}

extern "C" IVREL_API ivbool AA_IncreaseRef(ApplAttr *attribute) noexcept
{
    AA_CHECK(attribute, kShortMissing, kWrong, FALSE);
    ApplAttrs::increase(attribute);
    return TRUE;
}

extern "C" IVREL_API ivbool AA_Print(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    // Building the string can throw, which must not leave a noexcept routine; the guard turns that
    // into FALSE.
    const ivbool written = ivrel::guarded<ivbool>(FALSE, "AA_Print", [&] {
        std::string line = "\n\tAPPLATTR ";
        if (Generic *name = attribute->name.load(std::memory_order_acquire)) {
            line += shown(GEN_StrPrint(name));
        } else if (const char *text = attribute->nameText.load(std::memory_order_acquire)) {
            // Printed as its name generic prints it.
            if (Generic *shownName = GEN_Create(DT_STRING, text, nullptr)) {
                // The printed text is appended to the line before the generic that produced it is
                // deleted.
                line += shown(GEN_StrPrint(shownName));
                GEN_Delete(shownName);
            }
        }
        line += "\n, DATATYPE ";
        // A data type of 0 is shown as Unknown without asking for its name.
        const char *typeName = attribute->dataType ? DataTypeToName(attribute->dataType) : nullptr;
        line += typeName ? typeName : "Unknown";
        if (attribute->dataType == DT_ENUM) {
            // May look the definition up and store it as a first use, and reports AO_NOT_FOUND
            // when there is none. The reference it returns is given back below.
            EnumDef *enumDef = AA_GetEnumDef(attribute);
            line += "[";
            line += enumDef ? shown(ED_GetName(enumDef, TRUE)) : "Unknown";
            line += "]";
            if (enumDef)
                releaseRef(enumDef);
        }
        if (attribute->baseAttr) {
            line += " base attribute = ";
            line += shown(BA_GetName(attribute->baseAttr, TRUE));
        }
        if (has_bit(attribute, kVirtual))
            line += " Virtual attribute";
        if (attribute->reference) {
            line += "\nReference: ";
            line += shown(AR_GetName(attribute->reference, TRUE));
        }
        IVREL_Debug("%s\n", 0, line.c_str());
        return TRUE;
    });
    // Outside the guard, so the reference part and the rights are printed even when the line above
    // could not be built.
    if (attribute->reference)
        AR_Print(attribute->reference);
    // With an access control list the answer of ACL_Print replaces that of the line; without one
    // the line decides.
    ivbool result = written;
    if (attribute->accessControl)
        result = ACL_Print(attribute->accessControl);
    // A null argument flushes every open output stream of the process.
    fflush(nullptr);
    return result;
}

// ---- name ---------------------------------------------------------------------

extern "C" IVREL_API char *AA_GetName(ApplAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    // Asked before name_text, which may give the attribute its name.
    const bool hadName = has_name(attribute);
    const char *text = name_text(attribute, false);
    // An unnamed reference attribute fails here only when its name could not be generated, and
    // name_text has reported that already. The report below is for the other cases.
    if (!text && !hadName && attribute->reference)
        return nullptr;
    if (!text) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    // A shared name belongs to the attribute and must not be freed. Otherwise the caller owns the
    // copy and frees it.
    return share ? const_cast<char *>(text) : strclone(text);
}

namespace {

Generic *name_object(ApplAttr *attribute, bool joined)
{
    Generic *name = name_generic(attribute, joined);
    if (!name) {
        // Failures for lack of memory were reported where they happened, so only an unnamed plain
        // attribute is reported here.
        if (!attribute->reference && !has_name(attribute))
            IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    // The attribute keeps its own reference and the caller gets one more, to be given back with
    // GEN_Delete.
    GEN_IncreaseRef(name);
    return name;
}

}  // namespace

extern "C" IVREL_API Generic *AA_GetNameObject(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    // An unnamed reference attribute gets the joined name here, whatever the environment's option
    // says.
    return name_object(attribute, true);
}

Generic *ivrel::appl_attr_model_name_object(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    // Here the environment's option decides how an unnamed reference attribute is named. A name it
    // already has is used as it is by both routines.
    return name_object(attribute, false);
}

void ivrel::appl_attr_for_instance(ApplAttr *attribute, Generic **name, DataType *dataType) noexcept
{
    // One type check serves for all three steps on the usual path.
    if (getObjType(attribute) != OBJ_APPLATTR) {
        // Each step reports as its routine does.
        AA_IncreaseRef(attribute);
        *name = appl_attr_model_name_object(attribute);
        *dataType = AA_GetDataType(attribute);
        return;
    }
    // The caller ends up with a reference to the attribute and one to the name generic, which may
    // be null, and has to give both back.
    ApplAttrs::increase(attribute);
    *name = name_object(attribute, false);
    *dataType = attribute->dataType;
}

extern "C" IVREL_API ivbool AA_SetName(ApplAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    ivbool result = FALSE;
    if (Generic *generic = attribute->name.load(std::memory_order_acquire)) {
        // The generic is changed in place, so whoever got it from AA_GetNameObject sees the new
        // name as well. The name text is left alone, as shared pointers to it may still be around.
        result = GEN_SetValue(generic, name);
    } else if (name) {
        // The text replaced; the old one is freed (a shared name handed out
        // is valid until the name changes).
        char *text = strclone(name);
        if (!text) {
            IVREL_REPORT(AO_NO_MEMORY, "AA_SetName");
            return FALSE;
        }
        // The copy is made before this exchange, so the old name survives when memory runs out.
        free(attribute->nameText.exchange(text, std::memory_order_acq_rel));
        result = TRUE;
    } else {
        // A null name has no text form, so it is kept as a generic. From then on has_name answers
        // true and a reference attribute no longer gets a generated name.
        Generic *made = GEN_Create(DT_STRING, name, nullptr);
        if (!made) {
            IVREL_EVENT();
            return FALSE;
        }
        bool won = false;
        Generic *kept = publish(attribute->name, made, won);
        // When another thread made the generic first, that one is kept and receives the value
        // instead.
        result = won ? TRUE : GEN_SetValue(kept, name);
        if (!won)
            GEN_Delete(made);
    }
    // The name index must not go on using the old name. The early returns above skip this because
    // they leave the name unchanged.
    ivrel::names_changed(OBJ_APPLATTR);
    return result;
}

extern "C" IVREL_API int32_t AA_CompareName(ApplAttr *attribute, const char *key, int32_t mode) noexcept
{
    AA_CHECK(attribute, kMissing, kWrongCapital, STRCMP_NO_COMPARISON);
    Generic *name = attribute->name.load(std::memory_order_acquire);
    if (!name) {
        // A name text compares as its name generic would.
        if (const char *text = attribute->nameText.load(std::memory_order_acquire))
            return key ? StringCompare(text, key, mode) : STRCMP_NO_COMPARISON;
        // An unnamed attribute matches a null key or the key *, while one with a name text answers
        // no comparison for a null key.
        if (!key || strcmp(key, "*") == 0)
            return 0;
        // An unnamed reference attribute is not an error, only one whose name nobody has asked for
        // yet. The comparison neither reports nor generates it, so a search by name does not find
        // it until then.
        if (!attribute->reference)
            IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    return GEN_CompareString(name, key, mode);
}

extern "C" IVREL_API int32_t AA_Compare(ApplAttr *a, ApplAttr *b) noexcept
{
    AA_CHECK(a, kMissing, kWrongCapital, STRCMP_NO_COMPARISON);
    AA_CHECK(b, kMissing, kWrongCapital, STRCMP_NO_COMPARISON);
    // The data type is compared first and the base attribute second. Names take no part: two
    // attributes with different names but the same type and base attribute compare as 0.
    if (a->dataType != b->dataType) {
        AA_REPORT(AO_FOUND_DIFFERENCE, "Application attribute %s datatype '%s' with '%s' (%s) at element %s",
                  shown(current_name(a)), shown(DataTypeToName(a->dataType)), shown(DataTypeToName(b->dataType)),
                  shown(current_name(b)), shown(element_name(a)));
        return a->dataType - b->dataType;
    }
    // Also covers two attributes without a base attribute.
    if (a->baseAttr == b->baseAttr)
        return 0;
    const int32_t result = BA_Compare(a->baseAttr, b->baseAttr);
    if (result != 0)
        AA_REPORT(AO_FOUND_DIFFERENCE, "Application atribute %s different base atrtibutes '%s' and '%s'",
                  shown(current_name(a)), shown(a->baseAttr ? BA_GetName(a->baseAttr, TRUE) : nullptr),
                  shown(b->baseAttr ? BA_GetName(b->baseAttr, TRUE) : nullptr));
    return result;
}

// ---- data type and length -------------------------------------------------------

ivrel::ApplAttrFacts ivrel::appl_attr_facts(const ApplAttr *attribute) noexcept
{
    // Reads the fields without checking the object, so the caller must already know that it has a
    // valid attribute. The base attribute is lent, not counted.
    return {attribute->dataType, attribute->length, attribute->baseAttr, attribute->reference != nullptr};
}

extern "C" IVREL_API ivbool AA_GetFields(ApplAttr *attribute, ApplAttrFields *fields) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (!fields)
        return FALSE;
    fields->hasReference = attribute->reference ? TRUE : FALSE;
    // A reference attribute gets only the fields of this branch. The plain ones below keep what
    // the caller had in them, so hasReference must be looked at first.
    if (ApplRef *reference = attribute->reference) {
        fields->reference = reference;
        fields->ownReference = reference->attr == attribute ? TRUE : FALSE;
        fields->target = reference->target;
        fields->referenceName = reference->name;
        // Null for an unnamed attribute: no name is generated here, and the caller has to see to
        // that.
        fields->ownName = compared_name(attribute);
        return TRUE;
    }
    // The texts are lent and stay with the attribute and its base attribute.
    fields->name = current_name(attribute);
    fields->baseName = attribute->baseAttr ? BA_GetName(attribute->baseAttr, TRUE) : nullptr;
    fields->dataType = attribute->dataType;
    fields->length = attribute->length;
    fields->isObligatory = has_bit(attribute, kObligatory) ? TRUE : FALSE;
    fields->isUnique = has_bit(attribute, kUnique) ? TRUE : FALSE;
    const uint64_t unitId = attribute->unitId.load(std::memory_order_acquire);
    // Id 0 with the unit name mm means the id still has to be looked up, so it is marked unknown
    // and AA_GetUnitId can find it. Id 0 without a unit name is final: there is no unit.
    fields->unitIdKnown = unitId != 0 || !attribute->unitName.load(std::memory_order_acquire) ? TRUE : FALSE;
    fields->unitId = id_record(fields->unitIdKnown ? unitId : 0);
    return TRUE;
}

extern "C" IVREL_API DataType AA_GetDataType(ApplAttr *attribute) noexcept
{
    AA_CHECK(attribute, kMissing, kWrongCapital, DT_UNKNOWN);
    return attribute->dataType;
}

extern "C" IVREL_API const char *AA_GetDataTypeName(ApplAttr *attribute) noexcept
{
    AA_CHECK(attribute, kMissing, kWrongCapital, nullptr);
    return DataTypeToName(attribute->dataType);
}

namespace {

// The base attributes whose application attributes may store their values
// in another data type than theirs.
struct DataTypeException {
    // Compared without regard to case.
    const char *baseName;
    DataType dataType;
};
// A pair counts as a whole: factor admits DT_FLOAT but not DT_LONG, unless its base type admits
// that by itself.
constexpr DataTypeException kDataTypeExceptions[] = {
    {"id", DT_LONG},      {"version", DT_LONG}, {"dimension", DT_LONG}, {"default_dimension", DT_LONG},
    {"factor", DT_FLOAT}, {"offset", DT_FLOAT},
};

bool accepted_by_base(BaseAttr *baseAttr, DataType baseType, DataType dataType)
{
    // A base attribute without a type of its own sets no limit.
    if (baseType == DT_UNKNOWN || baseType == dataType)
        return true;
    // An enumeration may be stored as its number.
    if (baseType == DT_ENUM && dataType == DT_LONG)
        return true;
    const char *baseName = BA_GetName(baseAttr, TRUE);
    // Without a name no exception can apply, so only the two rules above could have accepted the
    // type.
    if (!baseName)
        return false;
    for (const DataTypeException &exception : kDataTypeExceptions)
        if (exception.dataType == dataType && strcasecompare(baseName, exception.baseName) == 0)
            return true;
    return false;
}

int32_t default_length(DataType dataType)
{
    // Texts, blobs and external references get 254, dates 30 and everything else 1.
    switch (dataType) {
    case DT_STRING:
    case DT_BLOB:
    case DS_STRING:
    case DT_EXTERNALREFERENCE:
    case DS_EXTERNALREFERENCE: return 254;
    case DT_DATE:
    case DS_DATE: return 30;
    default: return 1;
    }
}

}  // namespace

extern "C" IVREL_API ivbool AA_SetDataType(ApplAttr *attribute, DataType dataType) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    // Without a base attribute any type is taken. The check comes before the first change, so a
    // refused type leaves the attribute as it was.
    if (BaseAttr *baseAttr = attribute->baseAttr) {
        const DataType baseType = BA_GetDataType(baseAttr);
        if (!accepted_by_base(baseAttr, baseType, dataType)) {
            AA_REPORT(AO_INVALID_DATATYPE, "expected: %d for attribute %s", static_cast<int>(baseType),
                      shown(current_name(attribute)));
            return FALSE;
        }
    }
    attribute->dataType = dataType;
    // Only an unset length is filled. An attribute of length 0 set to DT_STRING gets 254, and a
    // later change to DT_LONG leaves the 254 in place, so a length set by hand also survives.
    if (attribute->length == 0)
        attribute->length = default_length(dataType);
    return TRUE;
}

extern "C" IVREL_API ivbool AA_SetDataTypeByName(ApplAttr *attribute, const char *typeName) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    // A null name becomes DT_UNKNOWN, which AA_SetDataType refuses when the base attribute has a
    // type.
    return AA_SetDataType(attribute, typeName ? NameToDataType(typeName) : DT_UNKNOWN);
}

extern "C" IVREL_API int32_t AA_GetLength(ApplAttr *attribute) noexcept
{
    AA_CHECK(attribute, kShortMissing, kWrong, 0);
    return attribute->length;
}

extern "C" IVREL_API ivbool AA_SetLength(ApplAttr *attribute, int32_t length) noexcept
{
    AA_CHECK(attribute, kShortMissing, kWrong, FALSE);
    // Stored without a range check. A length of 0 makes the next AA_SetDataType fill in the
    // default.
    attribute->length = length;
    return TRUE;
}

// ---- base attribute, element, reference part -------------------------------------

extern "C" IVREL_API BaseAttr *AA_GetBaseAttr(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    // The caller gets a reference of its own and must give it back; null when there is no base
    // attribute.
    if (attribute->baseAttr)
        increaseRef(attribute->baseAttr);
    return attribute->baseAttr;
}

extern "C" IVREL_API char *AA_GetBaseAttrName(ApplAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    return attribute->baseAttr ? BA_GetName(attribute->baseAttr, share) : nullptr;
}

extern "C" IVREL_API ivbool AA_SetFather(ApplAttr *attribute, BaseAttr *baseAttr) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (baseAttr)
        IVREL_CHECK_OBJ(baseAttr, OBJ_BASEATTR, "BaseAttr", "BA", FALSE);
    char *enumName = nullptr;
    // The base attribute's type is taken over only while the attribute has none; a type set
    // earlier stays.
    const DataType dataType =
        baseAttr && attribute->dataType == DT_UNKNOWN ? BA_GetDataType(baseAttr) : attribute->dataType;
    // Copied before anything is changed, so a lack of memory leaves the old base attribute and its
    // settings in force.
    if (baseAttr && dataType == DT_ENUM && !copy_text(BA_GetEnumDefName(baseAttr, TRUE), enumName))
        return FALSE;
    ivrel::hold(attribute->baseAttr, baseAttr);
    // The element's cached positions by base name are stale now.
    if (ApplElem *element = attribute->element)
        element->flags &= ~ivrel::kAePositionsValid;
    // Taking the base attribute away leaves the data type, the enumeration name and the rule flags
    // as they are.
    if (!baseAttr)
        return TRUE;
    attribute->dataType = dataType;
    if (dataType == DT_ENUM)
        free(attribute->enumName.exchange(enumName));
    // Both flags follow the new base attribute, so values set before through AA_SetObligatory or
    // AA_SetUnique are replaced.
    set_bit(attribute, kObligatory, BA_IsObligatory(baseAttr));
    set_bit(attribute, kUnique, BA_IsUnique(baseAttr));
    return TRUE;
}

extern "C" IVREL_API ApplElem *AA_GetApplElem(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    if (attribute->element)
        increaseRef(attribute->element);
    return attribute->element;
}

extern "C" IVREL_API ivbool AA_SetApplElem(ApplAttr *attribute, ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (element)
        IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    // Changes only the attribute's side of the link; the element's attribute list is not touched
    // here.
    ivrel::hold(attribute->element, element);
    return TRUE;
}

ApplElem *ivrel::lent_element(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    // No reference is added: the pointer holds only as long as the attribute keeps this element,
    // and the caller must not release it.
    return attribute->element;
}

ApplRef *ivrel::lent_reference(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    // Lent under the same terms; AA_GetReference is the counted form.
    return attribute->reference;
}

extern "C" IVREL_API ApplRef *AA_GetReference(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    if (attribute->reference)
        increaseRef(attribute->reference);
    return attribute->reference;
}

extern "C" IVREL_API ivbool AA_SetReference(ApplAttr *attribute, ApplRef *reference) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (reference)
        IVREL_CHECK_OBJ(reference, OBJ_APPLREF, "Application reference", "AR", FALSE);
    // Announced once the arguments have passed their checks, before the links change.
    ivrel::model_changed();
    // Counted before the old part is released. Setting the same part again thus goes one up and
    // one down, instead of freeing the part on the way.
    if (reference)
        increaseRef(reference);
    ApplRef *old = attribute->reference;
    attribute->reference = reference;
    // The field is set first: internal_references needs both directions of the link to recognise
    // the part's hold as the attribute's own.
    const ivbool result = reference ? AR_SetApplAttr(reference, attribute) : TRUE;
    if (old) {
        // The old part lets go of this attribute, so that the two do not keep
        // each other alive; its reference count of the attribute goes with it.
        if (old != reference) {
            // This returns a counted attribute. The extra count keeps the owner alive while the
            // old part lets go of it and is given back below. A part that names another attribute
            // by now keeps that owner.
            ApplAttr *owner = AR_GetApplAttr(old);
            if (owner == attribute)
                AR_SetApplAttr(old, nullptr);
            if (owner)
                releaseRef(owner);
        }
        AR_Delete(old);
    }
    return result;
}

// ---- enumeration -----------------------------------------------------------------

extern "C" IVREL_API EnumDef *AA_GetEnumDef(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    EnumDef *enumDef = attribute->enumDef.load(std::memory_order_acquire);
    const char *enumName = attribute->enumName.load(std::memory_order_acquire);
    // The lookup needs both a name and an environment. An attribute not yet in an element finds
    // nothing now, and since the failure is not stored, a later call tries again.
    if (!enumDef && enumName) {
        if (Environment *environment = environment_of(attribute)) {
            EnumDef *found = ENV_GetEnumDef(environment, enumName);
            releaseRef(environment);
            if (found) {
                bool won = false;
                // The reference returned by the lookup passes to the field when this thread wins;
                // otherwise it is given back and the other thread's definition is used.
                enumDef = publish(attribute->enumDef, found, won);
                if (!won)
                    releaseRef(found);
            }
        }
    }
    if (!enumDef) {
        AA_REPORT(AO_NOT_FOUND, "Attribute %s at application element %s has no enumeration definition.",
                  shown(current_name(attribute)), shown(element_name(attribute)));
        return nullptr;
    }
    // One more reference for the caller, besides the one the field keeps.
    increaseRef(enumDef);
    return enumDef;
}

extern "C" IVREL_API ivbool AA_SetEnumDef(ApplAttr *attribute, EnumDef *enumDef) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (enumDef)
        IVREL_CHECK_OBJ(enumDef, OBJ_ENUMDEF, "EnumDef", "ED", FALSE);
    // Counted before the old definition is released, so setting the same definition again cannot
    // free it.
    if (enumDef)
        increaseRef(enumDef);
    if (EnumDef *old = attribute->enumDef.exchange(enumDef, std::memory_order_acq_rel))
        releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API char *AA_GetEnumDefName(ApplAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    if (attribute->dataType != DT_ENUM) {
        AA_REPORT(AO_INVALID_DATATYPE, "Datatype must be DT_ENUM to have a enumeration type at attribute %s!",
                  shown(current_name(attribute)));
        return nullptr;
    }
    char *enumName = attribute->enumName.load(std::memory_order_acquire);
    EnumDef *enumDef = attribute->enumDef.load(std::memory_order_acquire);
    if (!enumName && enumDef) {
        // Asked for as a copy, because the field owns its text and frees it later.
        if (char *made = ED_GetName(enumDef, FALSE)) {
            bool won = false;
            enumName = publish(attribute->enumName, made, won);
            if (!won)
                free(made);
        }
    }
    if (!enumName) {
        AA_REPORT(AO_MISSING_VALUE, "Datatype is DT_ENUM but the enumeration name is missing at attribute %s!",
                  shown(current_name(attribute)));
        return nullptr;
    }
    // The shared text stays the attribute's and ends when the enumeration name is set anew; the
    // copy belongs to the caller.
    return share ? enumName : strclone(enumName);
}

extern "C" IVREL_API ivbool AA_SetEnumDefName(ApplAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    char *copy = nullptr;
    if (!copy_text(name, copy))
        return FALSE;
    // The definition belongs to the old name. With the field empty, the next AA_GetEnumDef looks
    // it up under the new one. After a null name both are empty and that lookup reports
    // AO_NOT_FOUND.
    if (EnumDef *old = attribute->enumDef.exchange(nullptr, std::memory_order_acq_rel))
        releaseRef(old);
    free(attribute->enumName.exchange(copy, std::memory_order_acq_rel));
    return TRUE;
}

// ---- unit --------------------------------------------------------------------------

extern "C" IVREL_API const char *AA_GetUnit(ApplAttr *attribute) noexcept
{
    AA_CHECK(attribute, kShortMissing, kWrong, nullptr);
    if (char *unitName = attribute->unitName.load(std::memory_order_acquire))
        return unitName;
    const uint64_t id = attribute->unitId.load(std::memory_order_acquire);
    // Neither a name nor an id: the attribute has no unit, which is not reported.
    if (id == 0)
        return nullptr;
    Environment *environment = environment_of(attribute);
    if (!environment)
        return nullptr;
    // The text is this function's until it is published. A unit that is not found is not
    // remembered, so the next call asks again.
    char *found = ivrel::unit_name_of(environment, id_record(id));
    releaseRef(environment);
    if (!found)
        return nullptr;
    bool won = false;
    char *unitName = publish(attribute->unitName, found, won);
    if (!won)
        free(found);
    // Lent, and valid until AA_SetUnit or AA_SetUnitId replaces the unit.
    return unitName;
}

extern "C" IVREL_API ivbool AA_SetUnit(ApplAttr *attribute, const char *unitName) noexcept
{
    AA_CHECK(attribute, kShortMissing, kWrong, FALSE);
    char *copy = nullptr;
    if (!copy_text(unitName, copy))
        return FALSE;
    free(attribute->unitName.exchange(copy, std::memory_order_acq_rel));
    // The old id belongs to the old unit. At 0 it makes AA_GetUnitId look it up from the new name.
    attribute->unitId.store(0, std::memory_order_release);
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG AA_GetUnitId(ApplAttr *attribute) noexcept
{
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    AA_CHECK(attribute, kShortMissing, kWrong, (T_LONGLONG{0, 0}));
    uint64_t id = attribute->unitId.load(std::memory_order_acquire);
    const char *unitName = attribute->unitName.load(std::memory_order_acquire);
    // An id that is there is answered at once. Without a unit name there is nothing to look up,
    // and the answer is 0.
    if (id != 0 || !unitName)
        return id_record(id);
    Environment *environment = environment_of(attribute);
    if (!environment)
        return id_record(0);
    const uint64_t found = id_word(ivrel::unit_id_of(environment, unitName));
    releaseRef(environment);
    // An unknown name is not stored, so the unit can still be found once the environment has it.
    if (found == 0)
        return id_record(0);
    // Also the value the exchange expects: it stores only over 0. If an id has appeared meanwhile,
    // the exchange fails and puts that id here, and it is the answer.
    id = 0;
    if (!attribute->unitId.compare_exchange_strong(id, found, std::memory_order_acq_rel))
        return id_record(id);
    return id_record(found);
}

extern "C" IVREL_API ivbool AA_SetUnitId(ApplAttr *attribute, uint32_t low, uint32_t high) noexcept
{
    AA_CHECK(attribute, kShortMissing, kWrong, FALSE);
    // The name of the old unit goes, and AA_GetUnit finds the new one from the id. An id of 0 and
    // 0 leaves the attribute without a unit.
    free(attribute->unitName.exchange(nullptr, std::memory_order_acq_rel));
    attribute->unitId.store(id_word(T_LONGLONG{low, high}), std::memory_order_release);
    return TRUE;
}

// ---- rights --------------------------------------------------------------------------

extern "C" IVREL_API AccessControlList *AA_GetAccessControlList(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    if (attribute->accessControl)
        increaseRef(attribute->accessControl);
    return attribute->accessControl;
}

extern "C" IVREL_API ivbool AA_SetAccessControlList(ApplAttr *attribute, AccessControlList *list) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (list)
        IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, "AccessControlList", "ACL", FALSE);
    // Swaps the counted reference; a null list takes the rights away.
    ivrel::hold(attribute->accessControl, list);
    return TRUE;
}

// ---- flags and cardinality --------------------------------------------------------------

#define AA_FLAG_ROUTINES(Is, Set, bit)                                                                                 \
    extern "C" IVREL_API ivbool Is(ApplAttr *attribute) noexcept                                                       \
    {                                                                                                                  \
        AA_CHECK(attribute, kShortMissing, kWrong, FALSE);                                                             \
        return has_bit(attribute, bit) ? TRUE : FALSE;                                                                 \
    }                                                                                                                  \
    extern "C" IVREL_API ivbool Set(ApplAttr *attribute, ivbool flag) noexcept                                         \
    {                                                                                                                  \
        AA_CHECK(attribute, kShortMissing, kWrong, FALSE);                                                             \
        set_bit(attribute, bit, flag);                                                                                 \
        return TRUE;                                                                                                   \
    }

// Each line makes a getter that answers exactly TRUE or FALSE and a setter that follows the
// lowest-bit rule of set_bit.
AA_FLAG_ROUTINES(AA_IsObligatory, AA_SetObligatory, kObligatory)
AA_FLAG_ROUTINES(AA_IsUnique, AA_SetUnique, kUnique)
AA_FLAG_ROUTINES(AA_IsAutogenerate, AA_SetAutogenerate, kAutogenerate)
AA_FLAG_ROUTINES(AA_IsVirtual, AA_SetVirtual, kVirtual)

extern "C" IVREL_API ivbool AA_IsSelected(ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    return has_bit(attribute, kSelected) ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t AA_GetCardinality(ApplAttr *attribute, char letter) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, 0);
    // The letters are case-sensitive. Any other letter gives 0, which cannot be told from a stored
    // 0.
    switch (letter) {
    case 'N': return attribute->cardinalityN;
    case 'M': return attribute->cardinalityM;
    default: return 0;
    }
}

extern "C" IVREL_API ivbool AA_SetCardinality(ApplAttr *attribute, int32_t n, int32_t m) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    attribute->cardinalityN = n;
    attribute->cardinalityM = m;
    return TRUE;
}

// ---- cards ---------------------------------------------------------------------------------

extern "C" IVREL_API ivbool AA_SetCard(ApplAttr *attribute, const char *cardName, int32_t value) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (!cardName)
        return FALSE;
    Generic *generic = GEN_Create(DT_LONG, &value, nullptr);
    if (!generic) {
        IVREL_EVENT();
        return FALSE;
    }
    void *replaced = nullptr;
    const bool stored = store_card(attribute, cardName, generic, replaced);
    // This function's reference goes back whether or not the card took the value.
    GEN_Delete(generic);
    // A number may replace an address, and then an owned block has no card left. It is freed only
    // after success, since otherwise the card may still hold the address.
    if (stored)
        drop_block(attribute, replaced);
    return stored ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t AA_GetCard(ApplAttr *attribute, const char *cardName) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, 0);
    Generic *value = card_value(attribute, cardName);
    if (!value)
        return 0;
    int32_t number = 0;
    const auto *stored = static_cast<const int32_t *>(GEN_GetValue(value));
    // The answer 0 stands for a missing card, a card of another type and a stored 0 alike. An
    // address card read this way gives 0 and an event.
    if (GEN_GetDataType(value) == DT_LONG && stored)
        number = *stored;
    else
        IVREL_EVENT();
    GEN_Delete(value);
    return number;
}

extern "C" IVREL_API ivbool AA_SetCardAddress(ApplAttr *attribute, const char *cardName, void *address,
                                              ivbool owns) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, FALSE);
    if (!cardName)
        return FALSE;
    return ivrel::guarded<ivbool>(FALSE, "AA_SetCardAddress", [&]() -> ivbool {
        // Only the lowest bit of owns counts. A block recorded already is not entered again, which
        // would free it twice at the end.
        const bool takes = (owns & 1) && address && !owns_block(attribute, address);
        if (takes) {
            // Room first, so that an owned block is never left unrecorded.
            if (!attribute->ownedBlocks)
                attribute->ownedBlocks = new std::vector<void *>();
            // With room for one more entry, the push_back after the card is stored needs no memory
            // and cannot fail.
            attribute->ownedBlocks->reserve(attribute->ownedBlocks->size() + 1);
        }
        const T_LONGLONG word = id_record(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)));
        Generic *generic = GEN_Create(DT_LONGLONG, &word, nullptr);
        if (!generic) {
            IVREL_EVENT();
            return FALSE;
        }
        void *replaced = nullptr;
        const bool stored = store_card(attribute, cardName, generic, replaced);
        GEN_Delete(generic);
        // The block is not recorded yet, so after a failure it still belongs to the caller.
        if (!stored)
            return FALSE;
        if (takes) {
            attribute->ownedBlocks->push_back(address);
            attribute->flags.fetch_or(kCardsOwnValues, std::memory_order_relaxed);
        }
        // With block A in the card, setting B frees A if it was owned. Setting A again must free
        // nothing, as the card still holds it, and A stays owned even when owns is 0 this time.
        if (replaced != address)
            drop_block(attribute, replaced);
        return TRUE;
    });
}

extern "C" IVREL_API void *AA_GetCardAddress(ApplAttr *attribute, const char *cardName) noexcept
{
    IVREL_CHECK_KIND(ApplAttrs, attribute, nullptr);
    Generic *value = card_value(attribute, cardName);
    if (!value)
        return nullptr;
    void *address = nullptr;
    const auto *stored = static_cast<const T_LONGLONG *>(GEN_GetValue(value));
    // A number card gives null and an event. The address is read before the generic that holds it
    // is released.
    if (GEN_GetDataType(value) == DT_LONGLONG && stored)
        address = reinterpret_cast<void *>(static_cast<uintptr_t>(id_word(*stored)));
    else
        IVREL_EVENT();
    GEN_Delete(value);
    // The ownership does not move: a block the attribute owns must not be freed by the caller and
    // ends when its card is replaced or the attribute goes.
    return address;
}
