import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** Drives the probe native that keeps 100 local references alive at once. */
public class LocalRefsProbeTest {
    static {
        System.loadLibrary("varnekjava_probe");
    }

    private static native int keepLocalReferences(int count);

    @Test
    public void keepsAHundredLocalReferences() {
        assertEquals(100, keepLocalReferences(100));
    }
}
