package com.quendrel.ods.ivrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

import org.asam.ods.AoException;
import org.asam.ods.TS_ValueSeq;

/**
 * Java threads that read one measurement at once, as a measurement service
 * does: each takes the measurement's value matrix and a column's values,
 * again and again, on one session shared by all or on a session of its own.
 * The natives' tests run it once; bench/threaded_reads.sh runs it many times
 * and prints how long each run took.
 */
final class ThreadedReads {
    private ThreadedReads() {
    }

    /** One read: the measurement's value matrix and the values of its column speed. */
    static void read(DataSession s) throws AoException {
        ApplicationElement element = s.structure.getElementByName("Measurement");
        Measurement measurement;
        try {
            measurement = (Measurement) element.getInstanceById(DataSession.id(1));
        } finally {
            element.delete();
        }
        try {
            ValueMatrix matrix = measurement.getValueMatrix();
            try {
                Column[] speed = matrix.getColumns("speed");
                try {
                    TS_ValueSeq values = matrix.getValueVector(speed[0], 0, 0);
                    assertArrayEquals(new double[] {10, 11, 12, 13, 14}, values.u.doubleVal());
                } finally {
                    for (Column c : speed) {
                        c.delete();
                    }
                }
            } finally {
                matrix.delete();
            }
        } finally {
            measurement.delete();
        }
    }

    /**
     * Runs `threads` threads of `reads` reads each, on one session when
     * `shared`, else on a session each; the sessions are open before the
     * threads start and closed after they end.  Returns the milliseconds the
     * reads took.
     */
    static long run(TestStore store, int threads, int reads, boolean shared) throws Exception {
        List<DataSession> sessions = new ArrayList<>();
        try {
            for (int t = 0; t < (shared ? 1 : threads); ++t) {
                sessions.add(new DataSession(store));
            }
            CyclicBarrier start = new CyclicBarrier(threads + 1);
            List<Thread> workers = new ArrayList<>();
            List<Throwable> failures = new ArrayList<>();
            for (int t = 0; t < threads; ++t) {
                DataSession s = sessions.get(shared ? 0 : t);
                Thread worker = new Thread(() -> {
                    try {
                        start.await();
                        for (int i = 0; i < reads; ++i) {
                            read(s);
                        }
                    } catch (Throwable e) {
                        synchronized (failures) {
                            failures.add(e);
                        }
                    }
                });
                worker.start();
                workers.add(worker);
            }
            start.await();
            long began = System.nanoTime();
            for (Thread worker : workers) {
                worker.join();
            }
            long took = (System.nanoTime() - began) / 1_000_000;
            if (!failures.isEmpty()) {
                throw new AssertionError(failures.get(0));
            }
            assertEquals(threads, workers.size());
            return took;
        } finally {
            for (DataSession s : sessions) {
                s.close();
            }
        }
    }

    /**
     * bench/threaded_reads.sh: arguments threads, reads, runs and "shared" or
     * "own"; one line per run with its milliseconds, then the median and the
     * largest.
     */
    public static void main(String[] args) throws Exception {
        int threads = Integer.parseInt(args[0]);
        int reads = Integer.parseInt(args[1]);
        int runs = Integer.parseInt(args[2]);
        boolean shared = args[3].equals("shared");
        TestStore store = TestStore.data();
        long[] times = new long[runs];
        for (int r = 0; r < runs; ++r) {
            times[r] = run(store, threads, reads, shared);
            System.out.println("run " + r + " ms " + times[r]);
        }
        long[] sorted = times.clone();
        java.util.Arrays.sort(sorted);
        long median = sorted[runs / 2];
        long over = java.util.Arrays.stream(times).filter(t -> t > 2 * median).count();
        String log = store.errorLogText();
        int cycles = log.split("is waiting for objects used by thread", -1).length - 1;
        System.out.println("threads " + threads + " " + args[3] + " runs " + runs + " median ms " + median
                + " max ms " + sorted[runs - 1] + " over 2x median " + over + " waiting cycles broken " + cycles);
    }
}
