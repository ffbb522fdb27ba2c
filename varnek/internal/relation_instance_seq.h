// The record of a relation paired with its related instances.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_object_list.h"
#include "varnek_relation_instance_seq.h"

inline constexpr uint32_t kRelationInstanceSeqDeleting = 0x1;

// The header's own count stays 1: the record counts its references in
// `count`, after its two fields, which only its IncreaseRef and Delete
// change (atomically).
struct ApplicationRelationInstanceElementSeq {
    ObjectHeader header;
    ApplicationRelation *relation;  // with a reference, or none
    ObjectList *instances;          // InstanceElement objects, each with a reference, or none
    int32_t count;                  // the references, 1 at creation
    uint32_t flags;                 // kRelationInstanceSeqDeleting while torn down
};
