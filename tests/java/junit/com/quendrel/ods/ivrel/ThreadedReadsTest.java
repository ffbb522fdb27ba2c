package com.quendrel.ods.ivrel;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/**
 * Java threads reading one measurement at once (ThreadedReads): every read
 * gives the measurement's values, no thread's wait for another comes to
 * the kernel's report of a long wait (1,500 sleeps, written to the trace),
 * and the threads never wait for each other in a cycle that the kernel has
 * to break (each one broken is reported to the error log).  Each run opens
 * new sessions, whose environment the threads' first reads meet together.
 * (The test's process fails on any line of a deadlock dump.)
 */
public class ThreadedReadsTest {
    private static final String LONG_WAIT = "sleep periods.";
    private static final String CYCLE = "is waiting for objects used by thread";
    private static final int RUNS = 5;

    private static int longWaits(TestStore store) throws Exception {
        String trace = store.traceText();
        int count = 0;
        for (int at = trace.indexOf(LONG_WAIT); at >= 0; at = trace.indexOf(LONG_WAIT, at + 1)) {
            ++count;
        }
        return count;
    }

    private static int cyclesBroken(TestStore store) throws Exception {
        return store.errorLogText().split(CYCLE, -1).length - 1;
    }

    private static void reads(int threads, boolean shared) throws Exception {
        TestStore store = TestStore.data();
        int before = longWaits(store);
        int cyclesBefore = cyclesBroken(store);
        for (int run = 0; run < RUNS; ++run) {
            ThreadedReads.run(store, threads, 200, shared);
        }
        assertEquals(before, longWaits(store), "long waits reported");
        assertEquals(cyclesBefore, cyclesBroken(store), "waiting cycles broken");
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
