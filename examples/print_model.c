/* print_model: opens a store through an INI catalog and prints its
 * application model, each element with its base element, its attributes and
 * its references, then each enumeration of the model with its items, then
 * the instances of every element, by id and name; under each measurement
 * its submatrices with their columns and values (at most the first ten of
 * a column, as the kernel computes them from the column's sequence
 * representation).
 *
 *   print_model CATALOG [SERVICE]
 *
 * CATALOG is the INI catalog's path (or the name of an environment variable
 * holding it); SERVICE names one of its services (default: the first).  Uses
 * only the kernel's exported headers. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_variable.h"

/* A 64-bit id as one number. */
static unsigned long long whole_id(T_LONGLONG id) { return (unsigned long long)id.high << 32 | id.low; }

/* Prints what went wrong with the kernel's last report of this thread. */
static int fail(const char *what)
{
    char *parameter = ERR_GetLastParameter();
    fprintf(stderr, "print_model: %s (report 0x%08x%s%s)\n", what, (unsigned)ERR_GetLast(), parameter ? ": " : "",
            parameter ? parameter : "");
    free(parameter);
    return 1;
}

/* A range word as text: 65535 is many. */
static void print_range_word(uint16_t word)
{
    if (word == 0xFFFFu) {
        printf("many");
    } else {
        printf("%u", (unsigned)word);
    }
}

static void print_attribute(ApplAttr *attribute)
{
    const char *name = AA_GetName(attribute, 1);
    const char *base = AA_GetBaseAttrName(attribute, 1);
    ApplRef *reference = AA_GetReference(attribute);
    if (!reference) {
        const char *type = AA_GetDataTypeName(attribute);
        printf("    attribute %-26s %s", name ? name : "?", type ? type : "?");
        if (base)
            printf(" base %s", base);
        if (AA_GetDataType(attribute) == DT_ENUM) {
            const char *enumeration = AA_GetEnumDefName(attribute, 1);
            if (enumeration)
                printf(" enum %s", enumeration);
        }
        if (AA_IsObligatory(attribute))
            printf(" obligatory");
        printf("\n");
        return;
    }
    const char *relation = AR_GetName(reference, 1);
    const char *target = AR_GetTargetApplElemName(reference, 1);
    const char *base_reference = AR_GetBaseRefName(reference);
    const char *inverse = AR_GetInvName(reference);
    RelationRange *range = AR_GetRelationRange(reference);
    printf("    reference %-26s -> %s", relation ? relation : (name ? name : "?"), target ? target : "?");
    if (base_reference)
        printf(" base %s", base_reference);
    if (inverse)
        printf(" inverse %s", inverse);
    if (range) {
        printf(" range ");
        print_range_word(range->minimum);
        printf("..");
        print_range_word(range->maximum);
    }
    printf("\n");
    releaseRef(reference);
}

static void print_enumeration(EnumDef *enumeration)
{
    const char *name = ED_GetName(enumeration, 1);
    StringList *items = ED_ListItemNames(enumeration);
    printf("enum %s\n", name ? name : "?");
    for (int32_t i = 0; i < StringListGetCount(items); ++i) {
        char *item = StringListGet(items, i, 0);
        if (!item)
            continue;
        int32_t value = ED_GetItem(enumeration, item);
        if (value >= 0)
            printf("    item %-4d %s\n", (int)value, item);
        else
            printf("    item %s\n", item);
        free(item);
    }
    StringListDelete(items);
}

static void print_element(ApplElem *element)
{
    const char *name = AE_GetName(element, 1);
    const char *base = AE_GetBaseElemName(element, 1);
    printf("%s (%s, id %d)\n", name ? name : "?", base ? base : "?", (int)AE_GetId(element));
    ObjectList *attributes = AE_ListAttributes(element);
    for (int32_t i = 0; i < ObjectListGetCount(attributes); ++i) {
        ApplAttr *attribute = (ApplAttr *)ObjectListGet(attributes, i);
        if (!attribute)
            continue;
        print_attribute(attribute);
        releaseRef(attribute);
    }
    ObjectListDelete(attributes);
}

/* The values of a column as the kernel gives them (loaded from the store,
 * computed for an implicit or raw representation): at most the first ten. */
static void print_values(LocalColumn *column)
{
    ValueStruct *values = LC_GetValueStruct(column);
    if (!values) {
        printf(" (no values: report 0x%08x)\n", (unsigned)ERR_GetLast());
        return;
    }
    const int32_t shown = values->count < 10 ? values->count : 10;
    for (int32_t i = 0; i < shown && values->values; ++i) {
        switch (values->dataType) {
        case DT_DOUBLE: printf(" %g", ((const double *)values->values)[i]); break;
        case DT_FLOAT: printf(" %g", (double)((const float *)values->values)[i]); break;
        case DT_LONG: printf(" %ld", (long)((const int32_t *)values->values)[i]); break;
        case DT_SHORT: printf(" %d", (int)((const int16_t *)values->values)[i]); break;
        case DT_BYTE: printf(" %u", (unsigned)((const uint8_t *)values->values)[i]); break;
        default:
            printf(" (values of type %s)", DataTypeToName(values->dataType));
            i = shown;
            break;
        }
    }
    if (values->count > shown)
        printf(" ... (%d values)", (int)values->count);
    printf("\n");
    free(values);
}

/* The submatrices of a measurement instance with their columns. */
static void print_submatrices(InstElem *measurement)
{
    ObjectList *submatrices = IE_ListSubMats(measurement);
    for (int32_t i = 0; i < ObjectListGetCount(submatrices); ++i) {
        SubMat *submatrix = (SubMat *)ObjectListGet(submatrices, i);
        if (!submatrix)
            continue;
        const char *name = SM_GetName(submatrix, 1);
        printf("        submatrix %s (id %llu, %d rows)\n", name ? name : "?", whole_id(SM_GetUniqueId(submatrix)),
               (int)SM_GetNumberOfPoints(submatrix));
        ObjectList *columns = SM_ListColumns(submatrix, "*");
        for (int32_t c = 0; c < ObjectListGetCount(columns); ++c) {
            LocalColumn *column = (LocalColumn *)ObjectListGet(columns, c);
            if (!column)
                continue;
            const char *column_name = LC_GetName(column, 1);
            const char *representation = Sequence_representation2String(LC_GetSequenceRepresentation(column));
            printf("            %-14s %-18s", column_name ? column_name : "?", representation ? representation : "?");
            print_values(column);
            releaseRef(column);
        }
        ObjectListDelete(columns);
        releaseRef(submatrix);
    }
    ObjectListDelete(submatrices);
}

/* The instances of an element in id order; a measurement's with their
 * submatrices.  Prints nothing for an element without instances. */
static void print_instances(ApplElem *element)
{
    for (int32_t i = 0;; ++i) {
        InstElem *instance = AE_GetInstElem(element, i);
        if (!instance)
            break;
        if (i == 0) {
            const char *element_name = AE_GetName(element, 1);
            printf("%s\n", element_name ? element_name : "?");
        }
        const char *name = IE_GetName(instance);
        printf("    %-4llu %s\n", whole_id(IE_GetId(instance)), name ? name : "");
        if (IE_GetBeId(instance) == 3) /* AoMeasurement */
            print_submatrices(instance);
        releaseRef(instance);
    }
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: print_model CATALOG [SERVICE]\n");
        return 2;
    }
    /* The catalog as AC_Create finds it: the value of an environment
     * variable of that name, else the name itself. */
    const char *catalog = getenv(argv[1]);
    if (!catalog || !*catalog)
        catalog = argv[1];
    FILE *probe = fopen(catalog, "r");
    if (!probe) {
        fprintf(stderr, "print_model: cannot read the catalog %s: %s\n", catalog, strerror(errno));
        return 1;
    }
    fclose(probe);

    ERR_Reset();
    AsamC *root = AC_Create(argv[1]);
    if (!root)
        return fail("cannot read the catalog");
    /* A base model that could not be loaded: the kernel's report names the
     * file and the BASE_MODEL_URL it came from. */
    char *base_report = ERR_GetLastParameter();
    BaseElem *top = AC_GetBaseElemById(root, 1);
    if (!top) {
        char *url = AC_GetSysVarValue(root, "BASE_MODEL_URL");
        if (url)
            fprintf(stderr, "print_model: no base model: %s\n", base_report ? base_report : url);
        else
            fprintf(stderr, "print_model: the catalog %s gives no BASE_MODEL_URL (the base model's file)\n", catalog);
        free(url);
        free(base_report);
        AC_Delete(root);
        return 1;
    }
    releaseRef(top);
    free(base_report);

    char *service_name = NULL;
    if (argc == 3) {
        service_name = argv[2];
    } else {
        StringList *services = AC_ListServices(root, NULL);
        if (StringListGetCount(services) > 0)
            service_name = StringListGet(services, 0, 0);
        StringListDelete(services);
    }
    Service *service = service_name ? AC_GetService(root, service_name, 1) : NULL;
    if (!service) {
        int status = 1;
        if (service_name)
            fprintf(stderr, "print_model: the catalog %s has no service %s\n", catalog, service_name);
        else
            fprintf(stderr, "print_model: the catalog %s has no [SERVICE name] section\n", catalog);
        if (argc != 3)
            free(service_name);
        AC_Delete(root);
        return status;
    }

    int status = 0;
    if (!SRV_Connect(service)) {
        status = fail("cannot connect to the store");
    } else if (!SRV_OpenEnvironment(service, service_name, "r")) {
        status = fail("cannot open the environment");
    } else {
        Environment *environment = SRV_GetEnvironment(service);
        ObjectList *elements = ENV_ListApplElems(environment);
        int32_t count = ObjectListGetCount(elements);
        /* SRV_OpenEnvironment has linked and checked the model. */
        printf("Application model of service %s (linked and checked): %d elements\n\n", service_name, (int)count);
        for (int32_t i = 0; i < count; ++i) {
            ApplElem *element = (ApplElem *)ObjectListGet(elements, i);
            if (!element)
                continue;
            print_element(element);
            releaseRef(element);
        }
        /* The model's own enumerations (those of the base model are virtual). */
        ObjectList *enumerations = ENV_ListNoneVirtualEnumDefs(environment);
        for (int32_t i = 0; i < ObjectListGetCount(enumerations); ++i) {
            EnumDef *enumeration = (EnumDef *)ObjectListGet(enumerations, i);
            if (!enumeration)
                continue;
            if (i == 0)
                printf("\n");
            print_enumeration(enumeration);
            releaseRef(enumeration);
        }
        ObjectListDelete(enumerations);
        /* The instances, element by element in the model's order. */
        printf("\nInstances\n\n");
        for (int32_t i = 0; i < count; ++i) {
            ApplElem *element = (ApplElem *)ObjectListGet(elements, i);
            if (!element)
                continue;
            print_instances(element);
            releaseRef(element);
        }
        ObjectListDelete(elements);
        if (environment)
            releaseRef(environment);
        SRV_CloseEnvironment(service);
    }
    SRV_Disconnect(service);
    releaseRef(service);
    if (argc != 3)
        free(service_name);
    AC_Delete(root);
    return status;
}
