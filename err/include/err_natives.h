/* The native methods of the Java class
 * com.quendrel.fwk.exception.FwkStaticLibraryWriter, exported by liberr.so.
 *
 * Each converts its Java texts (Latin-1, LF as CR LF) and string array in
 * the order of the parameters, calls the error facility of liberr.so (its
 * own state, apart from libivrel.so's in the same process) with them and
 * the Java integers as they are, and frees every converted text and list
 * whatever the call did.  A null text or array is reported as AO_NO_OBJECT
 * with "Java string" or "Java string list" through the same facility and
 * passed on as missing; a text that cannot be had (AO_NO_MEMORY) likewise.
 * No native raises a Java exception, takes a lock of its own or registers
 * the calling thread; objects are neither created nor referenced.  The
 * facility's lock and the thread's record are made on first use, so every
 * native also works before Init and after Close. */
#ifndef ERR_NATIVES_H
#define ERR_NATIVES_H

#include <jni.h>

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* ERR_Close: reports the end (unless the program name holds ".dll"),
 * closes the log and frees every thread's record. */
JNIEXPORT void JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Close(JNIEnv *env,
                                                                                    jclass cls) IVREL_NOEXCEPT;
/* ERR_Init(program, version, count, strings) with the converted array; a
 * null or empty array gives ERR_Init(program, version, 0, NULL). */
JNIEXPORT void JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Init(
    JNIEnv *env, jclass cls, jstring program, jstring version, jobjectArray arguments) IVREL_NOEXCEPT;
/* ERR_Put(code, file, revision, line, parameter). */
JNIEXPORT void JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Put(JNIEnv *env, jclass cls, jint code,
                                                                                  jstring file, jstring revision,
                                                                                  jint line,
                                                                                  jstring parameter) IVREL_NOEXCEPT;
/* ERR_PutParams(code, file, revision, line, parameters). */
JNIEXPORT void JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_PutParams(
    JNIEnv *env, jclass cls, jint code, jstring file, jstring revision, jstring line,
    jstring parameters) IVREL_NOEXCEPT;
/* ERR_Reset: forgets the calling thread's events. */
JNIEXPORT void JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Reset(JNIEnv *env,
                                                                                    jclass cls) IVREL_NOEXCEPT;
/* ERR_isError: true when the code's two top bits are 11. */
JNIEXPORT jboolean JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isError(JNIEnv *env, jclass cls,
                                                                                          jint code) IVREL_NOEXCEPT;
/* ERR_isWarning: true when the code's two top bits are 10. */
JNIEXPORT jboolean JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isWarning(JNIEnv *env, jclass cls,
                                                                                            jint code) IVREL_NOEXCEPT;
/* ERR_isInformation: true when the code's two top bits are 01 or 00. */
JNIEXPORT jboolean JNICALL
Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isInformation(JNIEnv *env, jclass cls, jint code) IVREL_NOEXCEPT;
/* ERR_isOccured: true when the calling thread reported an event since its
 * last reset. */
JNIEXPORT jboolean JNICALL Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isOccured(JNIEnv *env,
                                                                                            jclass cls) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
