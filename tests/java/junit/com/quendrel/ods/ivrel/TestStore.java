package com.quendrel.ods.ivrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

import org.asam.ods.AoException;
import org.asam.ods.ErrorCode;
import org.asam.ods.SeverityFlag;

/**
 * One store for the natives' tests of this virtual machine, made by the
 * SQLite driver's init program as a user makes one, and a catalog naming it.
 * The trace file and the error log lie beside it: the first factory of the
 * process opens the trace, so every service of these tests names the same.
 */
final class TestStore {
    static final String MODEL = """
            enum test_status id 1
              item 0 planned
              item 1 running
              item 2 done
            element Environment base AoEnvironment id 1 table ENVIRONMENT
              attribute id type longlong base id column ID
              attribute name type string base name length 50
            element User base AoUser id 2 table USERS
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute password type string base password length 64
            element Group base AoUserGroup id 3 table GROUPS
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute superuser type short base superuser_flag
              reference users to User base users inverse groups range 0 -1
            element Test base AoTest id 5 table TEST
              attribute id type longlong base id column ID
              attribute name type string base name length 50 obligatory
              attribute status type enum enum test_status
              attribute operator type string length 50
            element SubTest base AoSubTest id 6 table SUBTEST
              attribute id type longlong base id column ID
              attribute name type string base name length 50 obligatory
              reference parent_test to Test base parent_test inverse children range 1 1 obligatory
            element Measurement base AoMeasurement id 7 table MEASUREMENT
              attribute id type longlong base id column ID
              attribute name type string base name length 50 obligatory
              reference test to SubTest base test inverse children range 1 1 obligatory
              reference operator_user to User inverse measured range 0 -1
            """;

    static final String INSTANCES = """
            instances Environment
              row 1 name=natives
            instances User
              row 1 name=alice password=wonderland
            instances Group
              row 10 name=staff superuser=1
              link users 10 1
            instances Test
              row 1 name=first status=1 operator=ann
              row 2 name=second status=2 operator=bob
            instances SubTest
              row 1 name=warm parent_test=1
            instances Measurement
              row 1 name=run1 test=1
              row 2 name=run2 test=1
            """;

    /** The login of the tests. */
    static final String AUTH = "USER=alice,PASSWORD=wonderland,CREATE_COSESSION_ALLOWED=TRUE";

    /** The trace file of every store: the first factory of the process opens it. */
    private static Path sharedTrace;
    private static TestStore instance;
    private static TestStore data;
    private static TestStore securedColumns;
    private static TestStore representations;

    final Path dir;
    final Path store;
    final Path catalog;
    final Path trace;
    final Path errors;

    private TestStore() throws IOException, InterruptedException {
        // Opened for writing: the tests change the model and instances
        // inside transactions (a store opened read-only refuses a change
        // when it is made).
        this("varnekjava-natives", MODEL, INSTANCES, "OPENMODE = w\n");
    }

    /** A store of the model and instances; catalogLines are added to its catalog section. */
    private TestStore(String prefix, String modelText, String instancesText, String catalogLines)
            throws IOException, InterruptedException {
        dir = Files.createTempDirectory(prefix);
        store = dir.resolve("store.sqlite");
        catalog = dir.resolve("catalog.ini");
        synchronized (TestStore.class) {
            if (sharedTrace == null) {
                sharedTrace = dir.resolve("trace.log");
            }
            trace = sharedTrace;
        }
        errors = dir.resolve("errors");
        Files.createDirectories(errors);
        Path model = dir.resolve("model.txt");
        Path instances = dir.resolve("instances.txt");
        Files.writeString(model, modelText);
        Files.writeString(instances, instancesText);
        Process init = new ProcessBuilder(property("varnekjava.test.init"), model.toString(), store.toString(),
                "--instances", instances.toString()).redirectErrorStream(true).start();
        String output = new String(init.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, init.waitFor(), output);
        Files.writeString(catalog, "[IVREL]\nBASE_MODEL_URL = " + property("varnekjava.test.baseModel")
                + "\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = " + property("varnekjava.test.driver")
                + "\nDATABASE = " + store + "\nODS_LOGFILE = " + trace + "\n" + catalogLines);
        Runtime.getRuntime().addShutdownHook(new Thread(this::remove));
    }

    private static String property(String name) {
        String value = System.getProperty(name);
        assertNotNull(value, name);
        return value;
    }

    private void remove() {
        try (Stream<Path> paths = Files.walk(dir)) {
            paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            // Left behind in the temporary folder.
        }
    }

    static synchronized TestStore get() throws IOException, InterruptedException {
        if (instance == null) {
            instance = new TestStore();
        }
        return instance;
    }

    /** A new store of the natives' model of its own, opened for writing: for a test that changes the model. */
    static TestStore fresh() throws IOException, InterruptedException {
        return new TestStore("varnekjava-model", MODEL, INSTANCES, "OPENMODE = w\n");
    }

    /**
     * The store of measurement data, opened for writing: measurements with
     * submatrices and local columns, units, and an element of samples whose
     * attributes carry every data type.
     */
    static synchronized TestStore data() throws IOException, InterruptedException {
        if (data == null) {
            data = new TestStore("varnekjava-data", DataModel.model(-1), DataModel.INSTANCES, "OPENMODE = w\n");
        }
        return data;
    }

    /** A new store of measurement data of its own, for a test that changes values in the store. */
    static TestStore freshData() throws IOException, InterruptedException {
        return new TestStore("varnekjava-fresh", DataModel.model(-1), DataModel.INSTANCES, "OPENMODE = w\n");
    }

    /** The store of a measurement with a column of every representation. */
    static synchronized TestStore representations() throws IOException, InterruptedException {
        if (representations == null) {
            representations = new TestStore("varnekjava-representations", DataModel.model(-1),
                    DataModel.representations(), "OPENMODE = w\n");
        }
        return representations;
    }

    /** The store of measurement data with the local columns readable only for the tests' group. */
    static synchronized TestStore securedColumns() throws IOException, InterruptedException {
        if (securedColumns == null) {
            securedColumns = new TestStore("varnekjava-secured", DataModel.model(1), DataModel.INSTANCES,
                    "OPENMODE = w\n");
        }
        return securedColumns;
    }

    /** A store of the model whose test user is a normal user (staff) beside a superuser's group. */
    static TestStore normalUser() throws IOException, InterruptedException {
        String instances = INSTANCES.replace("""
                  row 10 name=staff superuser=1
                  link users 10 1
                """, """
                  row 10 name=staff superuser=0
                  row 11 name=admins superuser=1
                  link users 10 1
                """);
        assertTrue(!instances.equals(INSTANCES), "the groups of the normal user");
        return new TestStore("varnekjava-normal", MODEL, instances, "OPENMODE = w\n");
    }

    /** The options of a service over the catalog, its error log beside the store. */
    String options() {
        return "INIFILE=" + catalog + ", ERR_DEVICE=FILE, ERR_PATH=" + errors;
    }

    AoService service() {
        long address = AoService.create(options());
        assertTrue(address != 0, "no service");
        return new AoService(address);
    }

    /** A session of the tests' user; the service and factory are given back. */
    AoSession session() throws AoException {
        AoService service = service();
        try {
            AoFactory factory = service.newFactory("Store", null);
            try {
                return factory.newSession(AUTH);
            } finally {
                factory.delete();
            }
        } finally {
            service.delete();
        }
    }

    String traceText() throws IOException {
        return Files.exists(trace) ? Files.readString(trace, StandardCharsets.ISO_8859_1) : "";
    }

    String errorLogText() throws IOException {
        Path log = errors.resolve("asam_err.log");
        return Files.exists(log) ? Files.readString(log, StandardCharsets.ISO_8859_1) : "";
    }

    /** A call that raises. */
    interface Native {
        void call() throws AoException;
    }

    static AoException raised(Native call) {
        return assertThrows(AoException.class, call::call);
    }

    /** The AoException of a failed API call: code and minor code, severity ERROR, the native's file named. */
    static void assertRaised(AoException e, int code, int minor) {
        assertEquals(code, e.errCode.value(), e.reason);
        assertEquals(minor, e.minorCode, e.reason);
        assertEquals(SeverityFlag._ERROR, e.sevFlag.value(), e.reason);
        assertTrue(e.reason.contains("\nFile "), e.reason);
    }

    /** The AoException of a failed API call of the code, whatever its severity. */
    static void assertCode(AoException e, int code) {
        assertEquals(code, e.errCode.value(), e.reason);
        assertTrue(e.reason.contains("\nFile "), e.reason);
    }

    /** An event number of 100 or more, reported as an implementation problem. */
    static void assertEvent(AoException e, int number) {
        assertRaised(e, ErrorCode._AO_IMPLEMENTATION_PROBLEM, number);
    }
}
