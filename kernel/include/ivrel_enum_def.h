/* Enumeration definitions (kernel object type 1011): named sets of items,
 * each an item name with a 32-bit value, kept in ascending order of values. */
#ifndef IVREL_ENUM_DEF_H
#define IVREL_ENUM_DEF_H

#include "ivrel_base.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_ENUMDEF
#define IVREL_TYPE_ENUMDEF
typedef struct EnumDef EnumDef;
#endif

IVREL_API EnumDef *ED_Create(const char *name) IVREL_NOEXCEPT;
IVREL_API EnumDef *ED_Copy(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_Delete(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_Print(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_IncreaseRef(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API char *ED_GetName(EnumDef *enumeration, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetName(EnumDef *enumeration, const char *name) IVREL_NOEXCEPT;
IVREL_API int32_t ED_GetIndex(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetIndex(EnumDef *enumeration, int32_t index) IVREL_NOEXCEPT;
IVREL_API ivbool ED_IsReadOnly(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetReadOnly(EnumDef *enumeration, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool ED_IsVirtual(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetVirtual(EnumDef *enumeration, ivbool flag) IVREL_NOEXCEPT;
IVREL_API int32_t ED_GetCount(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API int32_t ED_GetItem(EnumDef *enumeration, const char *itemName) IVREL_NOEXCEPT;
IVREL_API char *ED_GetItemName(EnumDef *enumeration, int32_t value) IVREL_NOEXCEPT;
IVREL_API int32_t ED_GetNextValue(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API StringList *ED_ListItemNames(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_AddItem(EnumDef *enumeration, const char *itemName) IVREL_NOEXCEPT;
IVREL_API ivbool ED_AddItemValue(EnumDef *enumeration, const char *itemName, int32_t value) IVREL_NOEXCEPT;
IVREL_API ivbool ED_RenameItem(EnumDef *enumeration, const char *oldName, const char *newName) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetValue(EnumDef *enumeration, const char *itemName, int32_t value) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
