package com.quendrel.ods.ivrel;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.LongFunction;
import java.util.function.LongSupplier;

import org.asam.ods.AoException;
import org.asam.ods.ErrorCode;
import org.asam.ods.NameValueUnit;
import org.asam.ods.SeverityFlag;
import org.asam.ods.TS_Union;
import org.asam.ods.TS_Value;
import org.junit.jupiter.api.Test;

/** The natives' frame: static creates, delete and destroy, and the AoException they raise. */
public class NativeFrameTest {
    /** AO_NO_OBJECT: event number 3000, reported as an implementation problem. */
    private static final int NO_OBJECT = 3000;

    private interface Native {
        void call() throws AoException;
    }

    private static AoException raised(Native call) {
        return assertThrows(AoException.class, call::call);
    }

    private static void assertNoObject(AoException e) {
        assertEquals(ErrorCode._AO_IMPLEMENTATION_PROBLEM, e.errCode.value());
        assertEquals(NO_OBJECT, e.minorCode);
        assertEquals(SeverityFlag._ERROR, e.sevFlag.value());
        assertTrue(e.reason.contains("\nFile "), e.reason);
        assertTrue(e.reason.contains(", line "), e.reason);
        // The native's source file from the source root, not by the path
        // of the tree that built the library.
        assertTrue(e.reason.matches("(?s).*\nFile varnek/varnekjava/[a-z_]+\\.cpp, line \\d+$"), e.reason);
    }

    @Test
    public void staticCreatesNeverRaiseAndTheirObjectsAreGivenBack() throws AoException {
        List<LongSupplier> creates = List.of(AoFactory::create, AoSession::create, ApplElemAccess::create,
                ApplicationAttribute::create, ApplicationElement::create, ApplicationRelation::create,
                ApplicationStructure::create, BaseAttribute::create, BaseElement::create, BaseStructure::create,
                InstanceElementIterator::create, NameIterator::create, NameValueIterator::create,
                NameValueUnitIterator::create, Blob::create, ElemResultSetExtSeqIterator::create,
                InstanceElement::create, NameValueUnitIdIterator::create);
        List<LongFunction<Native>> deletes = List.of(p -> new AoFactory(p)::delete, p -> new AoSession(p)::delete,
                p -> new ApplElemAccess(p)::delete, p -> new ApplicationAttribute(p)::delete,
                p -> new ApplicationElement(p)::delete, p -> new ApplicationRelation(p)::delete,
                p -> new ApplicationStructure(p)::delete, p -> new BaseAttribute(p)::delete,
                p -> new BaseElement(p)::delete, p -> new BaseStructure(p)::delete,
                p -> new InstanceElementIterator(p)::delete, p -> new NameIterator(p)::delete,
                p -> new NameValueIterator(p)::delete, p -> new NameValueUnitIterator(p)::delete,
                p -> new Blob(p)::delete, p -> new ElemResultSetExtSeqIterator(p)::delete,
                p -> new InstanceElement(p)::delete, p -> new NameValueUnitIdIterator(p)::delete);
        for (int i = 0; i < creates.size(); ++i) {
            long address = assertDoesNotThrow(creates.get(i)::getAsLong);
            if (address != 0) {
                deletes.get(i).apply(address).call();
            }
        }
    }

    @Test
    public void factoryCreateWithoutServiceMakesNoFactory() {
        assertEquals(0, AoFactory.create());
    }

    @Test
    public void deleteGivesBackTheReferenceAndUnbindsTheProxy() throws AoException {
        Blob blob = new Blob(Blob.create());
        assertNotEquals(0, blob.cObjPtr);
        blob.destroy();
        blob.delete();
        assertEquals(0, blob.cObjPtr);
        // A second delete reaches no freed memory: the proxy stands for nothing.
        assertNoObject(raised(blob::delete));
        assertNoObject(raised(blob::destroy));
    }

    @Test
    public void unboundProxiesRaiseNoObjectForEveryDeleteAndDestroy() {
        List<Native> calls = List.of(new AoSession(0)::delete, new AoService(0)::delete,
                new InstanceElement(0)::nativeDestroy, new Measurement(0)::delete, new SubMatrix(0)::delete,
                new NameValueUnitIdIterator(0)::destroy, new EnumerationDefinition(0)::delete);
        for (Native call : calls) {
            assertNoObject(raised(call));
        }
    }

    @Test
    public void failuresOfOneThreadDoNotReachAnother() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            List<Future<Integer>> results = new ArrayList<>();
            for (int t = 0; t < 4; ++t) {
                final boolean failing = t % 2 == 0;
                Callable<Integer> work = () -> {
                    int raisedCount = 0;
                    for (int i = 0; i < 200; ++i) {
                        if (failing) {
                            try {
                                new Blob(0).delete();
                            } catch (AoException e) {
                                ++raisedCount;
                            }
                        } else {
                            Blob blob = new Blob(Blob.create());
                            blob.delete();
                        }
                    }
                    return raisedCount;
                };
                results.add(pool.submit(work));
            }
            for (int t = 0; t < 4; ++t) {
                assertEquals(t % 2 == 0 ? 200 : 0, results.get(t).get());
            }
        } finally {
            pool.shutdown();
        }
    }

    /** The folder or jar each class was loaded from, joined as a class path. */
    private static String classPathOf(Class<?>... classes) throws Exception {
        Set<String> parts = new LinkedHashSet<>();
        for (Class<?> c : classes) {
            parts.add(new File(c.getProtectionDomain().getCodeSource().getLocation().toURI()).getPath());
        }
        return String.join(File.pathSeparator, parts);
    }

    @Test
    public void javaErrorOfACallIsRaisedAndNeverSwallowed() throws Exception {
        // A sequence larger than the whole heap of the reading program.
        TestStore store = TestStore.freshData();
        try (DataSession s = new DataSession(store)) {
            double[] values = new double[3_000_000];
            for (int i = 0; i < values.length; ++i) {
                values[i] = i * 0.5;
            }
            TS_Union u = new TS_Union();
            u.doubleSeq(values);
            s.session.startTransaction();
            s.instance("Sample", 1).setValue(new NameValueUnit("reals", new TS_Value(u, (short) 15), ""));
            s.session.commitTransaction();
        }
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
        Process child = new ProcessBuilder(java, "-Xmx16m", "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
                classPathOf(SmallHeapRead.class, AoSession.class, AoException.class),
                SmallHeapRead.class.getName(), store.options(), "Sample", "1", "reals", "count")
                .redirectErrorStream(true).start();
        String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, child.waitFor(), output);
        // The call gives no value: it raises AO_NO_MEMORY, and nothing is
        // printed; the next call of the program works.
        assertEquals("raised " + ErrorCode._AO_NO_MEMORY + " 0\nnext 1\n", output);
    }
}
