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

typedef enum BaseElemId {
    BE_ID_AoAny = 0,
    BE_ID_AoEnvironment = 1, /* the root of every application model */
    BE_ID_AoSubTest = 2,
    BE_ID_AoMeasurement = 3,
    BE_ID_AoMeasurementQuantity = 4,
    BE_ID_AoQuantity = 11,
    BE_ID_AoQuantityGroup = 12,
    BE_ID_AoUnit = 13,
    BE_ID_AoUnitGroup = 14,
    BE_ID_AoPhysicalDimension = 15,
    BE_ID_AoUnitUnderTest = 21,
    BE_ID_AoUnitUnderTestPart = 22,
    BE_ID_AoTestEquipment = 23,
    BE_ID_AoTestEquipmentPart = 24,
    BE_ID_AoTestSequence = 25,
    BE_ID_AoTestSequencePart = 26,
    BE_ID_AoUser = 34,
    BE_ID_AoUserGroup = 35,
    BE_ID_AoTest = 36,
    BE_ID_AoTestDevice = 37,
    BE_ID_AoSubmatrix = 38,
    BE_ID_AoLocalColumn = 39,
    BE_ID_AoExternalComponent = 40,
    BE_ID_AoLog = 41,
    BE_ID_AoParameter = 42,
    BE_ID_AoParameterSet = 43,
    BE_ID_AoNameMap = 44,
    BE_ID_AoAttributeMap = 45
} BaseElemId;

#endif
