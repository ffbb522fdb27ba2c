/* Structured arguments from Java: attribute selections, conditions, queries,
 * ids, initial rights, joins and name/value records become the C records of
 * the API (and of the kernel, for initial rights and joins). */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binding.h"
#include "ivrel_selection.h"
#include "jni_util.h"

namespace varnekjava {

namespace {

// JNI signatures used by several converters below. An id arrives from Java as a T_LONGLONG object,
// not as a primitive long, so an id field can be null and becomes a pointer in the C record.
constexpr const char *kLongLongSig = "Lorg/asam/ods/T_LONGLONG;";
constexpr const char *kStringSig = "Ljava/lang/String;";

/* Reads the fields of one Java record; a missing field is reported as
 * "<class> field <name>" and raised, the other fields still read. */
class Reader {
public:
    // Object and class name are only borrowed, so both must outlive the reader. The class is still
    // empty after construction: open() has to return true before a field is read, because the
    // lookups go through cls_.
    Reader(JNIEnv *env, jobject object, const char *className) noexcept
        : env_(env), object_(object), className_(className), cls_(env)
    {
    }

    /* Checks object and class (AO_NO_OBJECT "Java object <class>",
     * AO_NO_CLASS "<class>", both raised). */
    bool open() noexcept
    {
        // Tested before the pending exception, so a null object is reported even when Java already
        // has an exception waiting.
        if (object_ == nullptr) {
            std::string text = std::string("Java object ") + className_;
            VJ_REPORT(AO_NO_OBJECT, text.c_str());
            VJ_RAISE(env_);
            return false;
        }
        // An earlier exception stays the one Java sees: nothing is reported over it, and the
        // converter gives up before it makes JNI calls that are not allowed while one is pending.
        if (env_->ExceptionCheck()) {
            return false;
        }
        cls_.reset(env_->GetObjectClass(object_));
        if (!cls_) {
            // Whatever the JVM threw is cleared first, so that the AO_NO_CLASS report is what gets
            // raised.
            clear_pending(env_);
            VJ_REPORT(AO_NO_CLASS, className_);
            VJ_RAISE(env_);
            return false;
        }
        return true;
    }

    // Returns NULL after the report, for example "SelOrder field <ascending>". Callers test the id
    // before using it, since JNI's Get...Field calls do not accept a null id.
    jfieldID field(const char *name, const char *sig) noexcept
    {
        jfieldID id = find_field(env_, cls_.get(), name, sig);
        if (id == nullptr) {
            std::string text = std::string(className_) + " field <" + name + ">";
            VJ_REPORT(AO_NO_FIELDID, text.c_str());
            VJ_RAISE(env_);
        }
        return id;
    }

    /* The object field's value (a new local reference), NULL for a null value. */
    jobject object(const char *name, const char *sig) noexcept
    {
        // NULL has two meanings here: the field is missing, and then an exception was raised, or
        // its value is null, which is silent. The return value alone does not tell them apart.
        jfieldID id = field(name, sig);
        return id != nullptr ? env_->GetObjectField(object_, id) : nullptr;
    }

    /* Converts the object field's value with the converter; NULL for a
     * null value. */
    template <typename R, typename A = jobject>
    R *convert(const char *name, const char *sig, R *(*converter)(JNIEnv *, A)) noexcept
    {
        // A is deduced from the converter: jstring for texts, jobjectArray for sequences, jobject
        // for records. The cast is unchecked, so the signature given must name the type the
        // converter expects.
        Local<> value(env_, object(name, sig));
        // The converter is not called for a null value. A null array field of a query therefore
        // gives NULL without the "Java array of" report that the array converters make for a null
        // argument.
        return value ? converter(env_, static_cast<A>(value.get())) : nullptr;
    }

    /* The value of an enum field, -1 when null or missing. */
    int32_t enum_value(const char *name, const char *sig) noexcept
    {
        Local<> value(env_, object(name, sig));
        // The same -1 comes back when javaobject2enum fails, so one test for a negative value
        // covers a null, missing or unreadable enumeration.
        return value ? javaobject2enum(env_, value.get()) : -1;
    }

    // Lent to callers that look up methods instead of fields, as the SelItem converter does. The
    // reference stays with the reader and must not be deleted by the caller.
    jclass cls() const noexcept { return cls_.get(); }

private:
    JNIEnv *env_;
    jobject object_;
    const char *className_;
    Local<jclass> cls_;
};

// Makes a zeroed record, so that a field that is null or missing in Java leaves a NULL pointer or
// 0 behind. The shell comes from calloc and is given back with std::free, as convert_array does.
// NULL means the lack of memory was already reported and raised.
template <typename T>
T *new_record(JNIEnv *env, const char *name) noexcept
{
    auto *record = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (record == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, name);
        VJ_RAISE(env);
    }
    return record;
}

/* The length of a Java array, or -1 after the report for a missing one
 * (AO_NO_OBJECT "Java array of <class>", raised when asked). */
jsize array_length(JNIEnv *env, jobjectArray array, const char *text, bool raise) noexcept
{
    // A null array is reported whatever the flag says; the flag only decides whether Java also
    // gets an exception. The check comes before the one for a pending exception, as in
    // Reader::open.
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, text);
        if (raise) {
            VJ_RAISE(env);
        }
        return -1;
    }
    // Gives -1 without a report, because the pending exception already tells the cause.
    if (env->ExceptionCheck()) {
        return -1;
    }
    return env->GetArrayLength(array);
}

/* Converts every non-null element of the array into place i of a new
 * sequence {count, records}: the record is moved in and its shell freed. */
template <typename Seq, typename Rec>
Seq *convert_array(JNIEnv *env, jobjectArray array, const char *className, bool raise, Seq *(*create)(int32_t),
                   Rec *(*convert)(JNIEnv *, jobject)) noexcept
{
    std::string text = std::string("Java array of ") + className;
    const jsize count = array_length(env, array, text.c_str(), raise);
    // Covers both -1 for a missing array and 0 for an empty one. An empty array is no error: it
    // gives NULL with no report, so callers see the same result as for a null array and can tell
    // the two only by the report.
    if (count < 1) {
        return nullptr;
    }
    Seq *seq = create(count);
    if (seq == nullptr) {
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        // A null element is skipped but keeps its place. With {a, null, c} the records land in
        // places 0 and 2, and place 1 stays as the create function left it, with the count still
        // 3.
        if (!element) {
            continue;
        }
        Rec *record = convert(env, element.get());
        if (record != nullptr) {
            // A shallow copy: the pointers inside the record now belong to the sequence. Only the
            // shell may be freed here; deleting the record with its contents would leave the
            // sequence pointing at freed memory.
            seq->sequence[i] = *record;
            std::free(record);
        }
    }
    return seq;
}

/* First step of the four name/value converters: all fields looked up before
 * any record is made; the first missing one (name, unit, value) reported. */
struct NameFields {
    // The unit and value ids are null both when the record type has no such field and when the
    // lookup failed. name_fields tells the cases apart by its arguments and returns true only when
    // each id asked for was found.
    jfieldID name = nullptr;
    jfieldID unit = nullptr;
    jfieldID value = nullptr;
};

// A null valueSig means the record has no value, and unit says whether it has a unit. The class
// goes into the caller's Local, so it stays referenced while the caller uses the field ids.
bool name_fields(JNIEnv *env, jobject object, const char *className, const char *valueSig, bool unit, NameFields &out,
                 Local<jclass> &cls) noexcept
{
    if (object == nullptr) {
        std::string text = std::string("Java object ") + className;
        VJ_REPORT(AO_NO_OBJECT, text.c_str());
        VJ_RAISE(env);
        return false;
    }
    if (env->ExceptionCheck()) {
        return false;
    }
    cls.reset(env->GetObjectClass(object));
    if (!cls) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, className);
        VJ_RAISE(env);
        return false;
    }
    // The Java field is called valName, but a missing one is reported as "name".
    out.name = find_field(env, cls.get(), "valName", kStringSig);
    out.unit = unit ? find_field(env, cls.get(), "unit", kStringSig) : nullptr;
    out.value = valueSig != nullptr ? find_field(env, cls.get(), "value", valueSig) : nullptr;
    // Picks the first gap in the order name, unit, value, and skips fields that were not asked
    // for. A NameValueUnit lacking both unit and value is reported only as "NameValueUnit field
    // <unit>".
    const char *missing = out.name == nullptr                           ? "name"
                          : unit && out.unit == nullptr                 ? "unit"
                          : valueSig != nullptr && out.value == nullptr ? "value"
                                                                        : nullptr;
    if (missing != nullptr) {
        std::string text = std::string(className) + " field <" + missing + ">";
        VJ_REPORT(AO_NO_FIELDID, text.c_str());
        VJ_RAISE(env);
        return false;
    }
    return true;
}

/* A text field's value as a new C string (NULL for a null value). */
char *text_of(JNIEnv *env, jobject object, jfieldID id) noexcept
{
    // The result is the caller's to free. Below it goes straight into set_text, which frees it
    // after storing.
    Local<jstring> text(env, static_cast<jstring>(env->GetObjectField(object, id)));
    return text ? javastring2string(env, text.get()) : nullptr;
}

/* Stores a name or unit through its setter; a refusal (AO_NO_MEMORY) raises. */
template <typename R>
void set_text(JNIEnv *env, R *record, char *text, ivbool (*setter)(R *, const char *)) noexcept
{
    // A NULL text, from a null Java string or a failed conversion, leaves the record's field as
    // its create function made it.
    if (text != nullptr) {
        if (!setter(record, text)) {
            VJ_RAISE(env);
        }
        // Freed whether the setter accepted the text or refused it, so callers can pass the result
        // of text_of directly and need no cleanup of their own.
        std::free(text);
    }
}

}  // namespace

// The pattern of most record converters here: open the reader, make a zeroed record, then fill it
// field by field. A field that cannot be read does not stop the others, so a non-null result can
// be incomplete while an exception has been raised.
AIDName *javaobject2aidname(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "AIDName");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<AIDName>(env, "AIDName");
    if (record == nullptr) {
        return nullptr;
    }
    // Despite its name, javaobject2Int8 gives a newly allocated T_LONGLONG, and the record takes
    // it over.
    record->aid = r.convert("aid", kLongLongSig, javaobject2Int8);
    record->aaName = r.convert("aaName", kStringSig, javastring2string);
    return record;
}

AIDNameUnitId *javaobject2AIDNameUnitId(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "AIDNameUnitId");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<AIDNameUnitId>(env, "AIDNameUnitId");
    if (record == nullptr) {
        return nullptr;
    }
    // The nested AIDName stays a record of its own behind a pointer, unlike sequence elements,
    // whose contents are moved into the sequence and whose shells are freed.
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDName;", javaobject2aidname);
    record->unitId = r.convert("unitId", kLongLongSig, javaobject2Int8);
    return record;
}

AIDNameValueUnitId *javaobject2aidnamevalueunitid(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "AIDNameValueUnitId");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<AIDNameValueUnitId>(env, "AIDNameValueUnitId");
    if (record == nullptr) {
        return nullptr;
    }
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDName;", javaobject2aidname);
    record->values = r.convert("values", "Lorg/asam/ods/TS_Value;", javaobject2TS_Value);
    record->unitId = r.convert("unitId", kLongLongSig, javaobject2Int8);
    return record;
}

AIDNameValueSeqUnitId *javaobject2aidnamevaluesequnitid(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "AIDNameValueSeqUnitId");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<AIDNameValueSeqUnitId>(env, "AIDNameValueSeqUnitId");
    if (record == nullptr) {
        return nullptr;
    }
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDName;", javaobject2aidname);
    record->unitId = r.convert("unitId", kLongLongSig, javaobject2Int8);
    // Takes a TS_ValueSeq, many values for one attribute, where the AIDNameValueUnitId converter
    // reads a single TS_Value.
    record->values = r.convert("values", "Lorg/asam/ods/TS_ValueSeq;", javaobject2ts_valueseq);
    return record;
}

ElemId *javaobject2elemid(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "ElemId");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<ElemId>(env, "ElemId");
    if (record == nullptr) {
        return nullptr;
    }
    record->aid = r.convert("aid", kLongLongSig, javaobject2Int8);
    record->iid = r.convert("iid", kLongLongSig, javaobject2Int8);
    return record;
}

InitialRightEntry *javaobject2initialright(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "InitialRight");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<InitialRightEntry>(env, "InitialRight");
    if (record == nullptr) {
        return nullptr;
    }
    jfieldID rights = r.field("rights", "I");
    if (rights != nullptr) {
        // The cast keeps the bits: a Java int of -1 becomes 0xFFFFFFFF, so a mask that uses the
        // top bit arrives intact.
        record->rights = static_cast<uint32_t>(env->GetIntField(object, rights));
    }
    T_LONGLONG *ref = r.convert("refAid", kLongLongSig, javaobject2Int8);
    if (ref != nullptr) {
        // Only the low 32 bits are kept. The temporary T_LONGLONG is freed here because the entry
        // stores a plain number, not the pointer. Without a value the field stays 0 from calloc.
        record->refElemId = ref->low;
        std::free(ref);
    }
    T_LONGLONG *group = r.convert("usergroupId", kLongLongSig, javaobject2Int8);
    if (group != nullptr) {
        // The two halves are joined into an AO_Id and split again for the entry. An id of
        // 0x100000002 gives groupIdLow 2 and groupIdHigh 1. The shift works on the unsigned value,
        // so a negative id does not depend on how signed shifts behave.
        const AO_Id id = LongLongToAO_Id(group->low, group->high);
        record->groupIdLow = static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xFFFFFFFFu);
        record->groupIdHigh = static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32);
        std::free(group);
    }
    return record;
}

JoinDef *javaobject2joindef(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "JoinDef");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<JoinDef>(env, "JoinDef");
    if (record == nullptr) {
        return nullptr;
    }
    record->fromAID = r.convert("fromAID", kLongLongSig, javaobject2Int8);
    record->toAID = r.convert("toAID", kLongLongSig, javaobject2Int8);
    record->refName = r.convert("refName", kStringSig, javastring2string);
    const int32_t type = r.enum_value("joiningType", "Lorg/asam/ods/JoinType;");
    // A null or unreadable join type falls back to 0, so -1 never reaches the record.
    record->joiningType = type < 0 ? 0 : type;
    return record;
}

SelAIDNameUnitId *javaobject2SELAIDNameUnitId(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "SelAIDNameUnitId");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<SelAIDNameUnitId>(env, "SelAIDNameUnitId");
    if (record == nullptr) {
        return nullptr;
    }
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDName;", javaobject2aidname);
    record->unitId = r.convert("unitId", kLongLongSig, javaobject2Int8);
    const int32_t aggregate = r.enum_value("aggregate", "Lorg/asam/ods/AggrFunc;");
    // As with the joining type, -1 from the reader becomes 0. The oper fields of the conditions
    // below keep their -1 instead.
    record->aggregate = aggregate < 0 ? 0 : aggregate;
    return record;
}

SelOrder *javaobject2selorder(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "SelOrder");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<SelOrder>(env, "SelOrder");
    if (record == nullptr) {
        return nullptr;
    }
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDName;", javaobject2aidname);
    jfieldID ascending = r.field("ascending", "Z");
    if (ascending != nullptr) {
        // Normalised to exactly 1 or 0. When the field is missing the record keeps the 0 from
        // calloc.
        record->ascending = env->GetBooleanField(object, ascending) != 0 ? 1 : 0;
    }
    return record;
}

SelValue *javaobject2selvalue(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "SelValue");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<SelValue>(env, "SelValue");
    if (record == nullptr) {
        return nullptr;
    }
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDNameValueUnitId;", javaobject2aidnamevalueunitid);
    record->value = r.convert("value", "Lorg/asam/ods/TS_Value;", javaobject2TS_Value);
    // Stored as read: a null or unreadable operator stays -1 and is not replaced by 0, which keeps
    // it distinct from an enumeration value of 0.
    record->oper = r.enum_value("oper", "Lorg/asam/ods/SelOpcode;");
    return record;
}

SelValueExt *javaobject2selvalueext(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "SelValueExt");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<SelValueExt>(env, "SelValueExt");
    if (record == nullptr) {
        return nullptr;
    }
    // The extended condition names its attribute by an AIDNameUnitId, without a value; the plain
    // SelValue above uses an AIDNameValueUnitId, which carries a value of its own beside the one
    // compared.
    record->attr = r.convert("attr", "Lorg/asam/ods/AIDNameUnitId;", javaobject2AIDNameUnitId);
    record->value = r.convert("value", "Lorg/asam/ods/TS_Value;", javaobject2TS_Value);
    record->oper = r.enum_value("oper", "Lorg/asam/ods/SelOpcode;");
    return record;
}

SelItem *javaobject2selitem(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "SelItem");
    if (!r.open()) {
        return nullptr;
    }
    auto *record = new_record<SelItem>(env, "SelItem");
    if (record == nullptr) {
        return nullptr;
    }
    // SelItem shows its content through methods, not fields. The discriminator is read first, as
    // it decides which of the two accessors may be asked for.
    jmethodID discriminator = find_method(env, r.cls(), "discriminator", "()Lorg/asam/ods/SelType;");
    if (discriminator == nullptr) {
        VJ_REPORT(AO_NO_METHODID, "SelItem method <discriminator>");
        VJ_RAISE(env);
        return record;
    }
    Local<> kind(env, call_object(env, object, discriminator));
    // A null discriminator gives -1. As long as neither selector constant matches the kind, no
    // accessor is called and u stays zeroed.
    record->kind = kind ? javaobject2enum(env, kind.get()) : -1;
    if (record->kind == SEL_VALUE_TYPE) {
        jmethodID value = find_method(env, r.cls(), "value", "()Lorg/asam/ods/SelValueExt;");
        if (value == nullptr) {
            VJ_REPORT(AO_NO_METHODID, "SelItem method <value>");
            VJ_RAISE(env);
            return record;
        }
        Local<> condition(env, call_object(env, object, value));
        // u holds the converted condition as a pointer in this case, but a plain number for an
        // operator item, so readers of the record must check kind before they touch u.
        record->u.value = condition ? javaobject2selvalueext(env, condition.get()) : nullptr;
    } else if (record->kind == SEL_OPERATOR_TYPE) {
        jmethodID oper = find_method(env, r.cls(), "_operator", "()Lorg/asam/ods/SelOperator;");
        if (oper == nullptr) {
            VJ_REPORT(AO_NO_METHODID, "SelItem method <_operator>");
            VJ_RAISE(env);
            return record;
        }
        Local<> value(env, call_object(env, object, oper));
        record->u.oper = value ? javaobject2enum(env, value.get()) : -1;
    }
    return record;
}

NameUnit *javaobject2NameUnit(JNIEnv *env, jobject object) noexcept
{
    NameFields f;
    Local<jclass> cls(env);
    // No value signature and a unit wanted: only valName and unit are looked up. Since this
    // happens before NameUnit_Create, a missing field leaves no record to clean up.
    if (!name_fields(env, object, "NameUnit", nullptr, true, f, cls)) {
        return nullptr;
    }
    NameUnit *record = NameUnit_Create();
    if (record == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "NameUnit");
        VJ_RAISE(env);
        return nullptr;
    }
    // Made by its own create function, the record is filled through setters rather than by writing
    // its members, as the calloc records are.
    set_text(env, record, text_of(env, object, f.name), NameUnit_SetName);
    set_text(env, record, text_of(env, object, f.unit), NameUnit_SetUnit);
    return record;
}

NameValue *javaobject2NameValue(JNIEnv *env, jobject object) noexcept
{
    NameFields f;
    Local<jclass> cls(env);
    // NameValue has no unit, so f.unit stays null here and must not be used.
    if (!name_fields(env, object, "NameValue", "Lorg/asam/ods/TS_Value;", false, f, cls)) {
        return nullptr;
    }
    NameValue *record = NameValue_Create();
    if (record == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "NameValue");
        VJ_RAISE(env);
        return nullptr;
    }
    set_text(env, record, text_of(env, object, f.name), NameValue_SetName);
    Local<> value(env, env->GetObjectField(object, f.value));
    // With a null value, or one that cannot be converted, the record is still returned with its
    // name and the value its create function gave it.
    if (value) {
        TS_Value *v = javaobject2TS_Value(env, value.get());
        if (v != nullptr) {
            NameValue_SetValue(record, v);
            // The converted value remains this function's own after the setter and is deleted
            // here, contents included. A plain std::free would release only the outer block.
            TS_Value_Delete(v);
        }
    }
    return record;
}

NameValueUnit *javaobject2NameValueUnit(JNIEnv *env, jobject object) noexcept
{
    NameFields f;
    Local<jclass> cls(env);
    if (!name_fields(env, object, "NameValueUnit", "Lorg/asam/ods/TS_Value;", true, f, cls)) {
        return nullptr;
    }
    NameValueUnit *record = NameValueUnit_Create();
    if (record == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "NameValueUnit");
        VJ_RAISE(env);
        return nullptr;
    }
    set_text(env, record, text_of(env, object, f.name), NameValueUnit_SetName);
    set_text(env, record, text_of(env, object, f.unit), NameValueUnit_SetUnit);
    Local<> value(env, env->GetObjectField(object, f.value));
    if (value) {
        TS_Value *v = javaobject2TS_Value(env, value.get());
        if (v != nullptr) {
            NameValueUnit_SetValue(record, v);
            // Same ownership as for NameValue: set first, then delete the local value. The order
            // matters, because the setter reads from it.
            TS_Value_Delete(v);
        }
    }
    return record;
}

NameValueSeqUnit *javaobject2namevaluesequnit(JNIEnv *env, jobject object) noexcept
{
    NameFields f;
    Local<jclass> cls(env);
    if (!name_fields(env, object, "NameValueSeqUnit", "Lorg/asam/ods/TS_ValueSeq;", true, f, cls)) {
        return nullptr;
    }
    NameValueSeqUnit *record = NameValueSeqUnit_Create();
    if (record == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "NameValueSeqUnit");
        VJ_RAISE(env);
        return nullptr;
    }
    set_text(env, record, text_of(env, object, f.name), NameValueSeqUnit_SetName);
    set_text(env, record, text_of(env, object, f.unit), NameValueSeqUnit_SetUnit);
    Local<> value(env, env->GetObjectField(object, f.value));
    if (value) {
        TS_ValueSeq *v = javaobject2ts_valueseq(env, value.get());
        if (v != nullptr) {
            NameValueSeqUnit_SetValue(record, v);
            // A value sequence has its own delete function; TS_Value_Delete is for the single
            // values above.
            TS_ValueSeq_Delete(v);
        }
    }
    return record;
}

QueryStructure *javaobject2querystructure(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "QueryStructure");
    if (!r.open()) {
        return nullptr;
    }
    QueryStructure *query = QueryStructureCreate();
    if (query == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "QueryStructure");
        VJ_RAISE(env);
        return nullptr;
    }
    // Each part is optional. A null Java field and an empty Java array both leave NULL, so an
    // empty condSeq reads the same as none at all.
    query->anuSeq = r.convert("anuSeq", "[Lorg/asam/ods/AIDNameUnitId;", javaobjectarray2aidnameunitidseq);
    query->condSeq = r.convert("condSeq", "[Lorg/asam/ods/SelValue;", javaobjectarray2selvalueseq);
    query->operSeq = r.convert("operSeq", "[Lorg/asam/ods/SelOperator;", javaobjectarray2seloperatorseq);
    query->orderBy = r.convert("orderBy", "[Lorg/asam/ods/SelOrder;", javaobjectarray2selorderseq);
    query->relInst = r.convert("relInst", "Lorg/asam/ods/ElemId;", javaobject2elemid);
    query->relName = r.convert("relName", kStringSig, javastring2string);
    return query;
}

QueryStructureExt *javaobject2querystructureext(JNIEnv *env, jobject object) noexcept
{
    Reader r(env, object, "QueryStructureExt");
    if (!r.open()) {
        return nullptr;
    }
    QueryStructureExt *query = QueryStructureExtCreate();
    if (query == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "QueryStructureExt");
        VJ_RAISE(env);
        return nullptr;
    }
    query->anuSeq = r.convert("anuSeq", "[Lorg/asam/ods/SelAIDNameUnitId;", javaobjectarray2selaidnameunitidseq);
    // The extended query mixes conditions and operators in one list of SelItem, in their order,
    // where the plain query keeps them in condSeq and operSeq.
    query->condSeq = r.convert("condSeq", "[Lorg/asam/ods/SelItem;", javaobjectarray2selitemseq);
    query->joinSeq = r.convert("joinSeq", "[Lorg/asam/ods/JoinDef;", javaobjectarray2joindefseq);
    query->orderBy = r.convert("orderBy", "[Lorg/asam/ods/SelOrder;", javaobjectarray2selorderseq);
    query->groupBy = r.convert("groupBy", "[Lorg/asam/ods/AIDName;", javaobjectarray2aidnameseq);
    return query;
}

AIDNameSequence *javaobjectarray2aidnameseq(JNIEnv *env, jobjectArray array) noexcept
{
    return convert_array(env, array, "AIDName", true, AIDNameSequenceCreate, javaobject2aidname);
}

AIDNameUnitIdSequence *javaobjectarray2aidnameunitidseq(JNIEnv *env, jobjectArray array) noexcept
{
    // The template works only where the sequence has a member named sequence that holds records by
    // value. The sequences built otherwise have their own loops further down.
    return convert_array(env, array, "AIDNameUnitId", true, AIDNameUnitIdSequenceCreate, javaobject2AIDNameUnitId);
}

AIDNameValueSeqUnitIdSequence *javaobjectarray2aidnamevaluesequnitidseq(JNIEnv *env, jobjectArray array) noexcept
{
    return convert_array(env, array, "AIDNameValueSeqUnitId", true, AIDNameValueSeqUnitIdSequenceCreate,
                         javaobject2aidnamevaluesequnitid);
}

SelAIDNameUnitIdSequence *javaobjectarray2selaidnameunitidseq(JNIEnv *env, jobjectArray array) noexcept
{
    return convert_array(env, array, "SelAIDNameUnitId", true, SelAIDNameUnitIdSequenceCreate,
                         javaobject2SELAIDNameUnitId);
}

SelItemSequence *javaobjectarray2selitemseq(JNIEnv *env, jobjectArray array) noexcept
{
    return convert_array(env, array, "SelItem", true, SelItemSequenceCreate, javaobject2selitem);
}

SelOrderSequence *javaobjectarray2selorderseq(JNIEnv *env, jobjectArray array) noexcept
{
    return convert_array(env, array, "SelOrder", true, SelOrderSequenceCreate, javaobject2selorder);
}

SelValueSequence *javaobjectarray2selvalueseq(JNIEnv *env, jobjectArray array) noexcept
{
    // The one use of convert_array that does not raise: a null array is reported and gives NULL,
    // but Java gets no exception for it.
    return convert_array(env, array, "SelValue", false, SelValueSequenceCreate, javaobject2selvalue);
}

SelOperatorSequence *javaobjectarray2seloperatorseq(JNIEnv *env, jobjectArray array) noexcept
{
    // Has its own loop because the elements are plain numbers, not records to move in and free.
    const jsize count = array_length(env, array, "Java array of SelOperator", true);
    if (count < 1) {
        return nullptr;
    }
    SelOperatorSequence *seq = SelOperatorSequenceCreate(count);
    if (seq == nullptr) {
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (element) {
            // An operator that cannot be read is stored as -1, while a null element leaves its
            // place as the create function made it. Either way later operators keep their
            // position.
            seq->sequence[i] = javaobject2enum(env, element.get());
        }
    }
    return seq;
}

JoinDefSequence *javaobjectarray2joindefseq(JNIEnv *env, jobjectArray array) noexcept
{
    const jsize count = array_length(env, array, "Java array of JoinDef", true);
    if (count < 1) {
        return nullptr;
    }
    JoinDefSequence *seq = JoinDefSequenceCreate(count);
    if (seq == nullptr) {
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (!element) {
            continue;
        }
        JoinDef *record = javaobject2joindef(env, element.get());
        if (record != nullptr) {
            // The same move as in convert_array, written out because this sequence calls its array
            // entries. The pointers inside pass to the sequence; only the shell is freed.
            seq->entries[i] = *record;
            std::free(record);
        }
    }
    return seq;
}

InitialRightSequence *javaobjectarray2initialrightseq(JNIEnv *env, jobjectArray array) noexcept
{
    const jsize count = array_length(env, array, "Java array of InitialRight", true);
    if (count < 1) {
        return nullptr;
    }
    InitialRightSequence *seq = InitialRightSequenceCreate(count);
    if (seq == nullptr) {
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (!element) {
            continue;
        }
        InitialRightEntry *entry = javaobject2initialright(env, element.get());
        if (entry != nullptr) {
            // Entries go in through the add function instead of by index, and null elements add
            // nothing. A refused entry raises, but the loop goes on with the next one.
            if (!InitialRightSequenceAddElement(seq, entry)) {
                VJ_RAISE(env);
            }
            // Freed after the add whether it succeeded or not. The entry holds only numbers as
            // filled here, so the shell is all there is to release.
            std::free(entry);
        }
    }
    return seq;
}

ElemIdSequence *javaobjectarray2elemidsequence(JNIEnv *env, jobjectArray array) noexcept
{
    const jsize count = array_length(env, array, "Java array of ElemId", true);
    if (count < 1) {
        return nullptr;
    }
    ElemIdSequence *seq = ElemIdSequenceCreate(count);
    if (seq == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "ElemId");
        VJ_RAISE(env);
        return nullptr;
    }
    // The field ids are looked up once and used for the whole list, which saves the lookups for
    // long id lists. This relies on the later elements having the same class as the first, or one
    // derived from it.
    jfieldID aidId = nullptr;
    jfieldID iidId = nullptr;
    jfieldID highId = nullptr;
    jfieldID lowId = nullptr;
    bool looked = false;
    bool idLooked = false;
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (!element) {
            // An id that names nothing is no id to look up.
            char text[64];
            // Unlike the other lists, a null element fails the whole conversion: the sequence is
            // deleted with the ids already read. The text gives the index from 0, so a null third
            // element reads "ieIds[2] is null".
            std::snprintf(text, sizeof text, "ieIds[%ld] is null", static_cast<long>(i));
            VJ_REPORT(AO_BAD_PARAMETER, text);
            VJ_RAISE(env);
            ElemIdSequenceDelete(seq);
            return nullptr;
        }
        if (!looked) {
            // Set before the lookup, and in practice at i = 0, because a null first element has
            // already returned above.
            looked = true;
            Local<jclass> cls(env, env->GetObjectClass(element.get()));
            aidId = find_field(env, cls.get(), "aid", kLongLongSig);
            iidId = find_field(env, cls.get(), "iid", kLongLongSig);
            // Leaves before the ids are used, since a null field id must not reach GetObjectField.
            // The sequence is still returned, with none of its elements filled, after the
            // exception was raised.
            if (aidId == nullptr || iidId == nullptr) {
                VJ_REPORT(AO_NO_FIELDID, aidId == nullptr ? "ElemId field <aid>" : "ElemId field <iid>");
                VJ_RAISE(env);
                break;
            }
        }
        jobject ids[2] = {env->GetObjectField(element.get(), aidId), env->GetObjectField(element.get(), iidId)};
        // Pairs each Java id with its place in the record, so that the loop below handles aid and
        // iid alike: k = 0 is aid, k = 1 is iid.
        T_LONGLONG **targets[2] = {&seq->sequence[i].aid, &seq->sequence[i].iid};
        for (int k = 0; k < 2; ++k) {
            Local<> id(env, ids[k]);
            // A null id leaves its pointer as the create function set it; the other id of the pair
            // is still read.
            if (!id) {
                continue;
            }
            if (!idLooked) {
                // Marked as done before the result is known, so missing fields are reported once
                // and not again for every id in the list.
                idLooked = true;
                Local<jclass> cls(env, env->GetObjectClass(id.get()));
                highId = find_field(env, cls.get(), "high", "I");
                lowId = find_field(env, cls.get(), "low", "I");
                if (highId == nullptr || lowId == nullptr) {
                    VJ_REPORT(AO_NO_FIELDID, highId == nullptr ? "T_INT8,  high" : "T_INT8,  low");
                    VJ_RAISE(env);
                }
            }
            if (highId == nullptr || lowId == nullptr) {
                continue;
            }
            auto *value = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
            if (value == nullptr) {
                VJ_REPORT(AO_NO_MEMORY, "ElemId");
                VJ_RAISE(env);
                continue;
            }
            // Java has only signed ints, so the casts keep the bit pattern: a low half of -1
            // becomes 0xFFFFFFFF.
            value->high = static_cast<uint32_t>(env->GetIntField(id.get(), highId));
            value->low = static_cast<uint32_t>(env->GetIntField(id.get(), lowId));
            *targets[k] = value;
        }
    }
    return seq;
}

NameValueUnitStream *javaobjectarray2namevalueunitstream(JNIEnv *env, jobjectArray array) noexcept
{
    const jsize count = array_length(env, array, "NameValueUnit list", true);
    if (count < 1) {
        return nullptr;
    }
    NameValueUnitStream *stream = NameValueUnitStreamCreate(count);
    if (stream == nullptr) {
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (element) {
            // The stream holds pointers, so the record is handed over whole and no shell is freed.
            // A null element is skipped and a failed conversion stores NULL, so users of the
            // stream must expect gaps.
            stream->stream[i] = javaobject2NameValueUnit(env, element.get());
        }
    }
    return stream;
}

NameValueSeqUnitStream *javaobjectarray2namevaluesequnitstream(JNIEnv *env, jobjectArray array) noexcept
{
    const jsize count = array_length(env, array, "NameValueSeqUnit list", true);
    if (count < 1) {
        return nullptr;
    }
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(count);
    if (stream == nullptr) {
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (element) {
            // Ownership passes to the stream as for NameValueUnit, and place i always belongs to
            // element i of the Java array.
            stream->stream[i] = javaobject2namevaluesequnit(env, element.get());
        }
    }
    return stream;
}

}  // namespace varnekjava
