package com.quendrel.ods.ivrel;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/**
 * Java threads reading one measurement at once (ThreadedReads): every read
 * gives the measurement's values, and no thread's wait for another comes to
 * the kernel's report of a long wait (1,500 sleeps, written to the trace):
 * threads that wait for each other in a cycle are set free at once.  (The
 * test's process fails on any line of a deadlock dump.)
 */
public class ThreadedReadsTest {
    private static final String LONG_WAIT = "sleep periods.";

    private static int longWaits(TestStore store) throws Exception {
        String trace = store.traceText();
        int count = 0;
        for (int at = trace.indexOf(LONG_WAIT); at >= 0; at = trace.indexOf(LONG_WAIT, at + 1)) {
            ++count;
        }
        return count;
    }

    private static void reads(int threads, boolean shared) throws Exception {
        TestStore store = TestStore.data();
        int before = longWaits(store);
        ThreadedReads.run(store, threads, 200, shared);
        assertEquals(before, longWaits(store), "long waits reported");
    }

    @Test
    public void fourThreadsOnOneSession() throws Exception {
        reads(4, true);
    }

    @Test
    public void fourThreadsOnASessionEach() throws Exception {
        reads(4, false);
    }

    @Test
    public void eightThreadsOnOneSession() throws Exception {
        reads(8, true);
    }
}
