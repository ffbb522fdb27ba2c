package com.quendrel.fwk.exception;

/**
 * Writes events of Java framework code into the error facility of the
 * library "err" and asks about them.  The library keeps an error state of
 * its own, apart from the data access library's in the same process.
 * Call {@link #Init} before the first event and {@link #Close} at the end;
 * events, the occurred flag and resets also work before {@code Init} and
 * after {@code Close}.  No method throws: a null text or list is reported
 * through the facility ("Java string", "Java string list") and passed on as
 * missing.
 */
public final class FwkStaticLibraryWriter {
    static {
        System.loadLibrary("err");
    }

    private FwkStaticLibraryWriter() {}

    /** Reports the end, closes the log and frees every thread's record. */
    public static native void Close();

    /**
     * Starts the facility for a program and version; the arguments (none or
     * an empty array: no arguments) are joined into the text of the start
     * event.
     */
    public static native void Init(String program, String version, String[] arguments);

    /** Reports an event located at a source file, revision and line. */
    public static native void Put(int code, String file, String revision, int line, String parameter);

    /** As {@link #Put}, with the line given as text. */
    public static native void PutParams(int code, String file, String revision, String line, String parameters);

    /** Forgets the calling thread's events. */
    public static native void Reset();

    /** True when the code's two top bits are 11. */
    public static native boolean isError(int code);

    /** True when the code's two top bits are 10. */
    public static native boolean isWarning(int code);

    /** True when the code's two top bits are 01 or 00. */
    public static native boolean isInformation(int code);

    /** True when the calling thread reported an event since its last reset. */
    public static native boolean isOccured();
}
