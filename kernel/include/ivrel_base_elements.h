/* The ASAM ids of the base elements of the shipped base model
 * (data/asam_ods_base_model.htm), named by the base elements' own names.
 * Wherever the kernel or a storage driver acts on a base element by its
 * number (BE_GetId, AE_GetBeId, ENV_GetApplElemByBeId, BE_GetBaseElemById and
 * the like), it names the number here.  The kernel id that the base-model
 * file gives a base element is 100 plus its ASAM id.  A base model read from
 * another file may hold other elements; these are the ids the kernel's own
 * rules refer to. */
#ifndef IVREL_BASE_ELEMENTS_H
#define IVREL_BASE_ELEMENTS_H

/* The list itself, one X(name, id) a base element, for tables by name:
 *   #define ROW(name, id) {#name, BE_ID_##name},
 *   IVREL_BASE_ELEMENTS(ROW) */
#define IVREL_BASE_ELEMENTS(X)                                                                                         \
    X(AoAny, 0)                                                                                                        \
    X(AoEnvironment, 1)                                                                                                \
    X(AoSubTest, 2)                                                                                                    \
    X(AoMeasurement, 3)                                                                                                \
    X(AoMeasurementQuantity, 4)                                                                                        \
    X(AoQuantity, 11)                                                                                                  \
    X(AoQuantityGroup, 12)                                                                                             \
    X(AoUnit, 13)                                                                                                      \
    X(AoUnitGroup, 14)                                                                                                 \
    X(AoPhysicalDimension, 15)                                                                                         \
    X(AoUnitUnderTest, 21)                                                                                             \
    X(AoUnitUnderTestPart, 22)                                                                                         \
    X(AoTestEquipment, 23)                                                                                             \
    X(AoTestEquipmentPart, 24)                                                                                         \
    X(AoTestSequence, 25)                                                                                              \
    X(AoTestSequencePart, 26)                                                                                          \
    X(AoUser, 34)                                                                                                      \
    X(AoUserGroup, 35)                                                                                                 \
    X(AoTest, 36)                                                                                                      \
    X(AoTestDevice, 37)                                                                                                \
    X(AoSubmatrix, 38)                                                                                                 \
    X(AoLocalColumn, 39)                                                                                               \
    X(AoExternalComponent, 40)                                                                                         \
    X(AoLog, 41)                                                                                                       \
    X(AoParameter, 42)                                                                                                 \
    X(AoParameterSet, 43)                                                                                              \
    X(AoNameMap, 44)                                                                                                   \
    X(AoAttributeMap, 45)

/* AoEnvironment (1) is the root of every application model. */
typedef enum BaseElemId {
#define IVREL_BASE_ELEMENT_ID(name, id) BE_ID_##name = id,
    IVREL_BASE_ELEMENTS(IVREL_BASE_ELEMENT_ID)
#undef IVREL_BASE_ELEMENT_ID
} BaseElemId;

#endif
