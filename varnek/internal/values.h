// What the value structures of the API library share inside the library:
// the blob record and the workers the typed containers call, and the short
// forms of the kernel's report helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_error.h"
#include "varnek_blob.h"
#include "varnek_ts_union_seq.h"

// The blob: the common header with the kernel's blob code, then the header
// text and the value, both owned.
struct Blob {
    ObjectHeader header;
    char *headerText;
    ByteStream *value;  // none: no value; a value may be empty
    uint8_t flags;      // kBlobDeleting while the blob is being deleted
};

struct TS_Union;

namespace varnek {

// Where the last packed text or byte string that TS_UnionSeq_GetArrayElement
// found lies, so that reading the elements in order goes on from there
// instead of walking the block from its start for every element.  Kept only
// for a value array the sequence owns (a borrowed one may change under it);
// every change of the values forgets it.
struct Bookmark {
    const void *values = nullptr;  // the array it was taken in; none: unset
    int32_t entries = 0;           // texts (three per external reference) or byte strings in it
    int32_t size = 0;              // bytes of the packed texts
    int32_t entry = 0;             // the entry found last
    size_t offset = 0;             // where that entry begins
};

// The block behind every TS_UnionSeq: the record callers see, then the
// bookmark (the public layout stays as it is).
struct UnionSeqBlock {
    TS_UnionSeq seq;
    Bookmark bookmark;
};
static_assert(std::is_standard_layout_v<UnionSeqBlock> && offsetof(UnionSeqBlock, seq) == 0);

// The record is the first member of its block, so the two addresses are
// interchangeable.
inline UnionSeqBlock *block_of(TS_UnionSeq *seq) noexcept { return reinterpret_cast<UnionSeqBlock *>(seq); }

// The check of a print operation: true for a record of the type; otherwise
// the missing line ("No structure, expect <kind>.\n") or "Wrong structure
// type expected: <kind>, input: <code>.\n" to the trace, reported
// (AO_NO_STRUCTURE, AO_WRONG_STRUCTURE) only above trace level 20, and false.
bool print_check_structure(const void *record, uint32_t type, const char *kind) noexcept;

inline constexpr uint8_t kBlobDeleting = 0x01;

struct BlobKind {
    using Record = Blob;
    using Operations = ivrel::Operations<Blob_Copy, Blob_Delete, Blob_Print, Blob_IncreaseRef>;
    static constexpr uint32_t type = OBJ_BLOB;
    static constexpr const char *shortWord = "BLOB";
    static constexpr const char *missing = "Blob";
    static void teardown(Blob *blob) noexcept;
};
using Blobs = ivrel::Kind<BlobKind>;

// Releases what a union owns (its text, bytes, blob parts or block); the
// owns-data byte becomes 0, the value area keeps its bytes.
void release_value(TS_Union *u) noexcept;

// The untraced workers of Blob_Get and Blob_GetHeader.
ByteStream *Blob_Get_I(Blob *blob, int32_t offset, int32_t length) noexcept;
char *Blob_GetHeader_I(Blob *blob) noexcept;

// A report with this file and line.
inline void report(uint32_t code, const char *source, int32_t line, const char *parameter = nullptr) noexcept
{
    ivrel::report(code, source, line, parameter);
}

// The name of a data type for a report ("DT_LONG"); the code's number is
// not named by the table: "unknown".
const char *type_name(int32_t dataType) noexcept;

}  // namespace varnek

#define VARNEK_REPORT(code, parameter) ::varnek::report((code), __FILE__, __LINE__, (parameter))
