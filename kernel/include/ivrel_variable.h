/* Variables (kernel object type 1021): named holders of one value object (a
 * Generic, a Sequence or a Collection), and the system variables of a root
 * object. */
#ifndef IVREL_VARIABLE_H
#define IVREL_VARIABLE_H

#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct Variable Variable;
typedef struct AsamC AsamC;

IVREL_API Variable *VAR_Create(const char *name) IVREL_NOEXCEPT;
IVREL_API Variable *VAR_Copy(Variable *variable) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_Delete(Variable *variable) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_IncreaseRef(Variable *variable) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_Print(Variable *variable) IVREL_NOEXCEPT;
IVREL_API int32_t VAR_CompareName(Variable *variable, const char *key, int32_t mode) IVREL_NOEXCEPT;
IVREL_API char *VAR_GetName(Variable *variable, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetName(Variable *variable, const char *name) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetNameFormat(Variable *variable, const char *format) IVREL_NOEXCEPT;
IVREL_API void *VAR_GetValue(Variable *variable, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetValue(Variable *variable, void *value, ivbool share) IVREL_NOEXCEPT;
IVREL_API DataType VAR_GetDataType(Variable *variable) IVREL_NOEXCEPT;
IVREL_API const char *VAR_GetDataTypeName(Variable *variable) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetDataTypeByName(Variable *variable, const char *typeName) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_IsReadOnly(Variable *variable) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetReadOnly(Variable *variable, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetTemporary(Variable *variable, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetHasNoValue(Variable *variable, ivbool flag) IVREL_NOEXCEPT;

/* ---- system variables of a root object ---- */

IVREL_API char *AC_GetSysVarValue(AsamC *root, const char *name) IVREL_NOEXCEPT;
IVREL_API StringList *AC_GetSysVarValueList(AsamC *root, const char *name) IVREL_NOEXCEPT;
IVREL_API ivbool AC_SetSysVarValue(AsamC *root, const char *name, const char *value) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
