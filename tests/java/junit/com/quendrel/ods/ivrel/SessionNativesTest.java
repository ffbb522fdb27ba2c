package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.List;

import org.asam.ods.AoException;
import org.asam.ods.ApplElem;
import org.asam.ods.ApplRel;
import org.asam.ods.ApplicationStructureValue;
import org.asam.ods.DataType;
import org.asam.ods.ErrorCode;
import org.asam.ods.NameValue;
import org.asam.ods.SeverityFlag;
import org.asam.ods.TS_Union;
import org.asam.ods.TS_Value;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The natives of AoService, AoFactory and AoSession over a store made in the test. */
public class SessionNativesTest {
    private TestStore store;
    private AoSession session;

    @BeforeEach
    public void open() throws Exception {
        store = TestStore.get();
        session = store.session();
    }

    @AfterEach
    public void close() throws AoException {
        if (session != null && session.isBound()) {
            session.close();
            session.delete();
        }
    }

    @Test
    public void serviceListsServicesAndMakesFactoriesThatDescribeTheirService() throws AoException {
        AoService service = store.service();
        try {
            assertArrayEquals(new String[] {"Store"}, service.listServices("*"));
            // No service of the pattern is the API's error, not an empty match.
            AoException missing = raised(() -> service.listServices("Nothing*"));
            assertEquals(ErrorCode._AO_IMPLEMENTATION_PROBLEM, missing.errCode.value(), missing.reason);
            // Both texts null: the API decides, and it wants a name.
            AoException e = raised(() -> service.newFactory(null, null));
            assertTrue(e.reason.contains("\nFile "), e.reason);
            AoFactory factory = service.newFactory("Store", "");
            try {
                assertEquals("Store", factory.getName());
                assertNotNull(factory.getType());
                assertNotNull(factory.getDescription());
                assertNotNull(factory.getInterfaceVersion());
                // A wrong password: no session, the refusal raised.
                raised(() -> factory.newSession("USER=alice,PASSWORD=wrong"));
            } finally {
                factory.delete();
            }
        } finally {
            service.delete();
        }
    }

    @Test
    public void sessionGivesItsEntryPointsAsProxiesOfTheirClasses() throws AoException {
        assertEquals("Store", session.getName());
        assertNotNull(session.getType());
        assertNotNull(session.getDescription());
        List<NativeObject> made = new ArrayList<>();
        try {
            made.add(session.getApplicationStructure());
            made.add(session.getBaseStructure());
            made.add(session.getApplElemAccess());
            made.add(session.getUser());
            made.add(session.createBlob());
            assertEquals(List.of(ApplicationStructure.class, BaseStructure.class, ApplElemAccess.class,
                    InstanceElement.class, Blob.class), made.stream().map(Object::getClass).toList());
            AoSession co = session.createCoSession();
            assertEquals("Store", co.getName());
            co.close();
            co.delete();
        } finally {
            for (NativeObject object : made) {
                delete(object);
            }
        }
    }

    /**
     * After the close every call on the session and on what it handed out raises the closed session: the base
     * structure and its objects and the iterators too.
     */
    @Test
    public void aClosedSessionRaisesTheClosedSessionOnEveryCall() throws AoException {
        ApplicationStructure structure = session.getApplicationStructure();
        ApplElemAccess access = session.getApplElemAccess();
        ApplicationElement test = structure.getElementByName("Test");
        org.asam.ods.ElemId first = new org.asam.ods.ElemId(test.getId(), DataSession.id(1));
        BaseStructure base = session.getBaseStructure();
        BaseElement baseTest = base.getElementByType("AoTest");
        BaseAttribute[] baseAttributes = baseTest.getAttributes("name");
        BaseRelation[] baseRelations = baseTest.getAllRelations();
        BaseAttribute baseAttribute = baseAttributes[0];
        BaseRelation baseRelation = baseRelations[0];
        NameIterator names = session.listContext("*");
        NameValueIterator values = session.getContext("*");
        InstanceElementIterator instances = test.getInstances("*");
        try {
            session.close();
            List<TestStore.Native> calls = List.of(session::getApplicationStructure, session::startTransaction,
                    session::close, session::getBaseStructure, () -> structure.getElementByName("Test"),
                    test::getName, () -> access.getRelInst(first, "children"), base::getVersion, baseTest::getType,
                    baseAttribute::getName, baseRelation::getElem1, names::nextOne, values::nextOne,
                    instances::nextOne);
            for (TestStore.Native call : calls) {
                AoException e = raised(call);
                assertEquals(ErrorCode._AO_SESSION_NOT_ACTIVE, e.errCode.value(), e.reason);
                assertTrue(e.reason.contains(" is closed"), e.reason);
            }
        } finally {
            instances.delete();
            values.delete();
            names.delete();
            for (BaseRelation relation : baseRelations) {
                relation.delete();
            }
            for (BaseAttribute attribute : baseAttributes) {
                attribute.delete();
            }
            baseTest.delete();
            base.delete();
            test.delete();
            access.delete();
            structure.delete();
            session.delete();
            session = null;
        }
    }

    private static void delete(NativeObject object) throws AoException {
        if (object instanceof ApplicationStructure s) {
            s.delete();
        } else if (object instanceof BaseStructure b) {
            b.delete();
        } else if (object instanceof ApplElemAccess a) {
            a.delete();
        } else if (object instanceof InstanceElement i) {
            i.delete();
        } else if (object instanceof Blob b) {
            b.delete();
        }
    }

    @Test
    public void flushAlwaysRaisesNotImplementedAsAWarning() {
        AoException e = raised(session::flush);
        assertEquals(ErrorCode._AO_NOT_IMPLEMENTED, e.errCode.value());
        assertEquals(0, e.minorCode);
        assertEquals(SeverityFlag._WARNING, e.sevFlag.value());
        assertTrue(e.reason.contains("flush method of the AoSession interface"), e.reason);
    }

    @Test
    public void contextVariablesAreSetReadListedAndRemoved() throws AoException {
        session.setContextString("NATIVES_TEXT", "one\ntwo");
        NameValue value = session.getContextByName("NATIVES_TEXT");
        assertEquals("NATIVES_TEXT", value.valName);
        assertEquals("one\ntwo", value.value.u.stringVal());

        TS_Union u = new TS_Union();
        u.longVal(42);
        session.setContext(new NameValue("NATIVES_NUMBER", new TS_Value(u, (short) 15)));
        assertEquals(42, session.getContextByName("NATIVES_NUMBER").value.u.longVal());

        NameIterator names = session.listContext("NATIVES_*");
        assertEquals(NameIterator.class, names.getClass());
        names.delete();
        NameValueIterator values = session.getContext("NATIVES_*");
        assertEquals(NameValueIterator.class, values.getClass());
        values.delete();
        session.removeContext("NATIVES_TEXT");
        session.removeContext("NATIVES_NUMBER");
        AoException e = raised(() -> session.getContextByName("NATIVES_TEXT"));
        assertEquals(ErrorCode._AO_NOT_FOUND, e.errCode.value(), e.reason);
    }

    @Test
    public void unknownContextVariableGivesNullAndRaisesTheApisError() {
        AoException e = raised(() -> session.getContextByName("NO_SUCH_VARIABLE"));
        assertEquals(ErrorCode._AO_NOT_FOUND, e.errCode.value(), e.reason);
        // The API reports it as a warning.
        assertEquals(SeverityFlag._WARNING, e.sevFlag.value());
        assertTrue(e.reason.contains("NO_SUCH_VARIABLE"), e.reason);
    }

    @Test
    public void aValueThatConvertsInPartNeverReachesTheVariable() throws Exception {
        session.setContextString("NATIVES_KEPT", "before");
        // A union of DT_ID, which no setter of the class makes: the binding
        // converts none of it and raises, yet gives a union without value.
        TS_Union id = new TS_Union();
        Field discriminator = TS_Union.class.getDeclaredField("discriminator");
        discriminator.setAccessible(true);
        discriminator.set(id, DataType.DT_ID);
        assertEquals(DataType._DT_ID, id.discriminator().value());
        raised(() -> session.setContext(new NameValue("NATIVES_KEPT", new TS_Value(id, (short) 15))));
        assertEquals("before", session.getContextByName("NATIVES_KEPT").value.u.stringVal());
        // No value at all still reaches the API, which reports it.
        AoException e = raised(() -> session.setContext(null));
        assertTrue(e.reason.contains("\nFile "), e.reason);
        session.removeContext("NATIVES_KEPT");
    }

    @Test
    public void transactionsStartAbortAndCommit() throws AoException {
        session.startTransaction();
        // A second start raises the API's refusal.
        raised(session::startTransaction);
        session.abortTransaction();
        raised(session::abortTransaction);
        session.startTransaction();
        session.commitTransaction();
        raised(session::commitTransaction);
    }

    @Test
    public void structureValueHoldsEveryElementAndManyReadsMinusOne() throws AoException {
        ApplicationStructureValue value = session.getApplicationStructureValue();
        assertEquals(ApplElem[].class, value.applElems.getClass());
        assertEquals(ApplRel[].class, value.applRels.getClass());
        List<String> names = new ArrayList<>();
        for (ApplElem elem : value.applElems) {
            names.add(elem.aeName);
        }
        assertTrue(names.containsAll(List.of("User", "Group", "Test", "SubTest", "Measurement")), names.toString());
        ApplRel users = null;
        for (ApplRel rel : value.applRels) {
            if (rel.arName.equals("users")) {
                users = rel;
            }
        }
        assertNotNull(users);
        assertEquals(0, users.arRelationRange.min);
        assertEquals(-1, users.arRelationRange.max);
        assertEquals(-1, users.invRelationRange.max);
    }

    @Test
    public void setCurrentInitialRightsTakesAnEmptyListAsTheApiDoes() {
        // An empty array converts to none, which the API refuses.
        AoException e = raised(() -> session.setCurrentInitialRights(new org.asam.ods.InitialRight[0], true));
        assertTrue(e.reason.contains("\nFile "), e.reason);
    }

    @Test
    public void passwordsNeverReachTheTraceOrTheErrorLog() throws Exception {
        session.setContextString("DEBUGLEVEL", "30");
        try {
            // U+20AC is dropped from the texts; its warning must not name it.
            session.startTransaction();
            boolean changed = session.setPassword("alice", "wonderland", "s3cr\u20acPassw0rd");
            assertTrue(changed);
            session.abortTransaction();
            raised(() -> session.setPassword("alice", "Wr\u20aconG0ld", "An0ther\u20acSecret"));
            AoService service = store.service();
            try {
                AoFactory factory = service.newFactory("Store", null);
                try {
                    raised(() -> factory.newSession("USER=alice,PASSWORD=Wr\u20acngLogin"));
                } finally {
                    factory.delete();
                }
            } finally {
                service.delete();
            }
        } finally {
            session.setContextString("DEBUGLEVEL", "0");
        }
        String trace = store.traceText();
        String errors = store.errorLogText();
        assertFalse(trace.isEmpty(), "the trace was written");
        // The dropped characters were reported, without naming them.
        assertTrue(errors.contains("characters dropped from a protected text"), errors);
        for (String text : List.of(trace, errors)) {
            for (String secret : List.of("wonderland", "s3cr", "Passw0rd", "G0ld", "An0ther", "Secret",
                    "ngLogin", "High 20", "Low ac")) {
                assertFalse(text.contains(secret), secret + " in\n" + text);
            }
        }
    }

    @Test
    public void contextSettersTraceTheNameButNotTheValue() throws Exception {
        session.setContextString("DEBUGLEVEL", "30");
        try {
            session.setContextString("NATIVES_TRACED_TEXT", "textValueNotTraced");
            TS_Union u = new TS_Union();
            u.stringVal("unionValueNotTraced");
            session.setContext(new NameValue("NATIVES_TRACED_UNION", new TS_Value(u, (short) 15)));
        } finally {
            session.setContextString("DEBUGLEVEL", "0");
        }
        String trace = store.traceText();
        assertTrue(trace.contains("NATIVES_TRACED_TEXT"), trace);
        assertTrue(trace.contains("NATIVES_TRACED_UNION"), trace);
        assertFalse(trace.contains("textValueNotTraced"), trace);
        assertFalse(trace.contains("unionValueNotTraced"), trace);
        session.removeContext("NATIVES_TRACED_TEXT");
        session.removeContext("NATIVES_TRACED_UNION");
    }

    @Test
    public void staticCreatesOfThisPartMakeNothingToKeep() throws AoException {
        assertEquals(0, AoFactory.create());
        long address = AoSession.create();
        if (address != 0) {
            new AoSession(address).delete();
        }
    }
}
