import com.quendrel.fwk.exception.FwkStaticLibraryWriter;

/** Writes count events from Java, alternating two warning codes so that no run is suppressed. */
public final class ErrPutLoop {
    private ErrPutLoop() {}

    public static void run(int count) {
        for (int i = 0; i < count; ++i) {
            FwkStaticLibraryWriter.Put((i & 1) == 0 ? 0x8000002A : 0x8000002B, "Bench.java", "1.0", 12, "short text");
        }
    }
}
