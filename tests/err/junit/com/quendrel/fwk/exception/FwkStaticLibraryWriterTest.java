package com.quendrel.fwk.exception;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The natives of FwkStaticLibraryWriter from Java.  The test process sets
 * ERR_DEVICE=FILE and ERR_PATH to a directory of its own: the log file
 * there is a regular file, removed after each case.  Init after Close
 * starts the log afresh (the earlier lines go to its backup), and the start
 * event marks the thread like any other.
 */
class FwkStaticLibraryWriterTest {
    private static final int NO_OBJECT = 0xC0000BB8; // an error
    private static final int NOT_FOUND = 0x8000002A; // a warning
    private static final int EVENT = 0x400005DC; // information

    private Path log;

    @BeforeEach
    void start() throws IOException {
        Path dir = Path.of(System.getenv("ERR_PATH"));
        Files.createDirectories(dir);
        log = dir.resolve("asam_err.log");
        Files.deleteIfExists(log);
        FwkStaticLibraryWriter.Reset();
    }

    @AfterEach
    void end() throws IOException {
        FwkStaticLibraryWriter.Close();
        FwkStaticLibraryWriter.Reset();
        Files.deleteIfExists(log);
    }

    private String logText() throws IOException {
        return Files.exists(log) ? Files.readString(log, StandardCharsets.ISO_8859_1) : "";
    }

    static Stream<Arguments> severities() {
        // code, error, warning, information: by the two top bits
        return Stream.of(
                Arguments.of(0x00000001, false, false, true),
                Arguments.of(0x3FFFFFFF, false, false, true),
                Arguments.of(0x40000001, false, false, true),
                Arguments.of(0x80000001, false, true, false),
                Arguments.of(0xBFFFFFFF, false, true, false),
                Arguments.of(0xC0000001, true, false, false),
                Arguments.of(0xFFFFFFFF, true, false, false));
    }

    @ParameterizedTest
    @MethodSource("severities")
    void severityByTopBits(int code, boolean error, boolean warning, boolean information) {
        assertEquals(error, FwkStaticLibraryWriter.isError(code));
        assertEquals(warning, FwkStaticLibraryWriter.isWarning(code));
        assertEquals(information, FwkStaticLibraryWriter.isInformation(code));
    }

    @Test
    void putAndPutParamsWriteTheLogAndMarkTheThread() throws IOException {
        FwkStaticLibraryWriter.Init("junit_writer", "2.1", new String[] {"-mode", "test"});
        assertTrue(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.Reset();
        assertFalse(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 42, "first text");
        assertTrue(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.Reset();
        assertFalse(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.PutParams(NOT_FOUND, "Writer.java", "1.1", "77", "second\ntext");
        assertTrue(FwkStaticLibraryWriter.isOccured());
        String text = logText();
        assertTrue(text.contains("-mode test"), text);
        assertTrue(text.contains("first text"), text);
        assertTrue(text.contains("42"), text);
        assertTrue(text.contains("second\r\ntext"), text);
        assertTrue(text.contains("77"), text);
    }

    @Test
    void anInformationEventMarksTheThreadToo() {
        FwkStaticLibraryWriter.Put(EVENT, "Writer.java", "1.1", 1, "just so");
        assertTrue(FwkStaticLibraryWriter.isOccured());
    }

    // A null text or list is reported through the facility and passed on as
    // missing; nothing is thrown (the launcher's -Xcheck:jni would also
    // catch a native that returned with an exception pending).
    @Test
    void nullArgumentsAreReportedNotThrown() throws IOException {
        FwkStaticLibraryWriter.Init("junit_writer", "2.1", new String[] {"open"});
        FwkStaticLibraryWriter.Init(null, null, null);
        FwkStaticLibraryWriter.Reset();
        FwkStaticLibraryWriter.Put(NOT_FOUND, null, null, 3, null);
        assertTrue(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.Reset();
        FwkStaticLibraryWriter.PutParams(NOT_FOUND, null, null, null, null);
        assertTrue(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.Init("junit_writer", "2.1", new String[] {null, "kept"});
        String text = logText();
        assertTrue(text.contains("Java string list"), text);
        assertTrue(text.contains("Java string"), text);
        assertTrue(text.contains("kept"), text);
    }

    @Test
    void initWithoutOrWithEmptyArguments() throws IOException {
        FwkStaticLibraryWriter.Init("junit_writer", "2.1", new String[0]);
        FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 5, "after empty");
        assertTrue(logText().contains("after empty"), logText());
        FwkStaticLibraryWriter.Close();
        FwkStaticLibraryWriter.Reset();
        FwkStaticLibraryWriter.Init("junit_writer", "2.1", null);
        FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 6, "after none");
        assertTrue(logText().contains("after none"), logText());
    }

    // No Init before, and events after Close; Close then Init starts again.
    @Test
    void worksBeforeInitAndAfterClose() throws IOException {
        FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 7, "before init");
        assertTrue(FwkStaticLibraryWriter.isOccured());
        FwkStaticLibraryWriter.Reset();
        assertFalse(FwkStaticLibraryWriter.isOccured());
        for (int round = 0; round < 2; ++round) {
            FwkStaticLibraryWriter.Init("junit_writer", "2.1", new String[] {"round" + round});
            FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 8, "open " + round);
            assertTrue(logText().contains("open " + round), logText());
            FwkStaticLibraryWriter.Close();
            FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 9, "closed " + round);
            assertTrue(FwkStaticLibraryWriter.isOccured());
            FwkStaticLibraryWriter.Reset();
            assertFalse(FwkStaticLibraryWriter.isOccured());
        }
    }

    // Each Java thread has its own record.
    @Test
    void threadsKeepTheirOwnRecord() throws InterruptedException {
        FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 10, "main thread");
        boolean[] seen = new boolean[2];
        Thread other = new Thread(() -> {
            seen[0] = FwkStaticLibraryWriter.isOccured();
            FwkStaticLibraryWriter.Put(NO_OBJECT, "Writer.java", "1.1", 11, "other thread");
            seen[1] = FwkStaticLibraryWriter.isOccured();
        });
        other.start();
        other.join();
        assertFalse(seen[0]);
        assertTrue(seen[1]);
        FwkStaticLibraryWriter.Reset();
        assertFalse(FwkStaticLibraryWriter.isOccured());
    }
}
