import com.quendrel.ods.ivrel.AoFactory;
import com.quendrel.ods.ivrel.AoService;
import com.quendrel.ods.ivrel.AoSession;
import com.quendrel.ods.ivrel.ApplElemAccess;
import com.quendrel.ods.ivrel.ApplicationElement;
import com.quendrel.ods.ivrel.ApplicationRelation;
import com.quendrel.ods.ivrel.ApplicationStructure;
import com.quendrel.ods.ivrel.BaseElement;
import com.quendrel.ods.ivrel.Column;
import com.quendrel.ods.ivrel.InstanceElement;
import com.quendrel.ods.ivrel.NameIterator;
import com.quendrel.ods.ivrel.NameValueUnitIdIterator;
import com.quendrel.ods.ivrel.ValueMatrix;
import java.util.ArrayList;
import java.util.List;
import org.asam.ods.AIDName;
import org.asam.ods.AIDNameUnitId;
import org.asam.ods.AIDNameValueUnitId;
import org.asam.ods.AoException;
import org.asam.ods.AttrResultSet;
import org.asam.ods.ElemId;
import org.asam.ods.ElemResultSet;
import org.asam.ods.ErrorCode;
import org.asam.ods.NameValueUnit;
import org.asam.ods.NameValueUnitId;
import org.asam.ods.QueryStructure;
import org.asam.ods.SelOpcode;
import org.asam.ods.SelOperator;
import org.asam.ods.SelOrder;
import org.asam.ods.SelValue;
import org.asam.ods.T_LONGLONG;
import org.asam.ods.TS_Union;
import org.asam.ods.TS_Value;
import org.asam.ods.TS_ValueSeq;

/**
 * The ODS API from Java (varnekjava.jar and libvarnekjava.so), as a user's program uses it, on the quick start's
 * store: the structure, a query with its rest iterators, a measurement's values, and a measurement of 10,000 rows
 * written in a transaction and read back by a new session; run again with {@code --check}, a new process reads it
 * back.
 *
 * <pre>
 *   java -Djava.library.path=LIBDIR -cp varnekjava.jar:. OdsApi CATALOG [SERVICE [--check]]
 * </pre>
 *
 * Exit status 0 when everything read back is what was written and what the quick start's store holds, 1 when a call
 * raises (its report printed) or a value differs, 2 for wrong arguments.
 */
public final class OdsApi {
    private static final int ROWS = 10000;
    private static final String NAME_PREFIX = "ODS API example (Java) ";

    /** Every proxy made, given back at the end: delete() gives back its reference (destroy() does not). */
    private final List<Runnable> made = new ArrayList<>();

    private AoService service;
    private AoSession session;
    private ApplicationStructure structure;

    private <T> T kept(T proxy, Runnable delete) {
        made.add(delete);
        return proxy;
    }

    private static void deleted(Deleter d) {
        try {
            d.delete();
        } catch (AoException e) {
            // given back already
        }
    }

    private interface Deleter {
        void delete() throws AoException;
    }

    /** A service from the catalog, a factory, a session (no user: the catalog switches security off). */
    private void open(String catalog, String serviceName) throws AoException {
        long address = AoService.create("INIFILE=\"" + catalog + "\"");
        if (address == 0) {
            throw new IllegalStateException("AoService.create made no service from " + catalog);
        }
        service = new AoService(address);
        AoFactory factory = service.newFactory(serviceName, null);
        made.add(() -> deleted(factory::delete));
        session = factory.newSession("");
        structure = session.getApplicationStructure();
        made.add(() -> deleted(structure::delete));
    }

    /** Closes the session and gives back every proxy, last made first. */
    private void close() {
        if (session != null) {
            deleted(session::close);
        }
        for (int i = made.size() - 1; i >= 0; --i) {
            made.get(i).run();
        }
        made.clear();
        if (session != null) {
            deleted(session::delete);
        }
        if (service != null) {
            deleted(service::delete);
        }
        session = null;
        service = null;
        structure = null;
    }

    private ApplicationElement element(String name) throws AoException {
        ApplicationElement e = structure.getElementByName(name);
        return kept(e, () -> deleted(e::delete));
    }

    private void listStructure() throws AoException {
        String[] names = structure.listElements("*");
        System.out.println("Application structure: " + names.length + " elements");
        for (String name : names) {
            ApplicationElement e = element(name);
            BaseElement base = e.getBaseElement();
            System.out.printf("  %-22s %-24s %d attributes%n", name, base.getType(), e.listAttributes("*").length);
            base.delete();
        }
    }

    /** The quantities of DT_DOUBLE of the measurement, by name descending, two at once and the rest after. */
    private boolean query(InstanceElement run) throws AoException {
        T_LONGLONG quantities = element("MeasurementQuantity").getId();
        AIDName name = new AIDName(quantities, "name");
        AIDName type = new AIDName(quantities, "datatype");
        TS_Union seven = new TS_Union();
        seven.longVal(7);
        TS_Value doubles = new TS_Value(seven, (short) 15);
        QueryStructure query = new QueryStructure(
                new AIDNameUnitId[] {new AIDNameUnitId(name, new T_LONGLONG()), new AIDNameUnitId(type, new T_LONGLONG())},
                new SelValue[] {new SelValue(new AIDNameValueUnitId(type, new T_LONGLONG(), doubles), SelOpcode.EQ, doubles)},
                new SelOperator[0], new SelOrder[] {new SelOrder(name, false)},
                new ElemId(element("Measurement").getId(), run.getId()), null);
        ApplElemAccess access = session.getApplElemAccess();
        ElemResultSet[] result = access.getInstances(query, 2);
        access.delete();
        List<String> names = new ArrayList<>();
        System.out.println("Query: quantities of DT_DOUBLE of measurement run 1, by name descending, 2 at once");
        for (AttrResultSet column : result[0].attrValues) {
            StringBuilder line = new StringBuilder(String.format("  %-10s", column.attrValues.valName));
            boolean isName = column.attrValues.valName.equals("name");
            TS_ValueSeq values = column.attrValues.value;
            int count = isName ? values.u.stringVal().length : values.u.enumVal().length;
            for (int i = 0; i < count; ++i) {
                String text = isName ? values.u.stringVal()[i] : Integer.toString(values.u.enumVal()[i]);
                line.append(' ').append(text);
                if (isName) {
                    names.add(text);
                }
            }
            // The rest iterator is the binding's proxy of the ODS interface.
            NameValueUnitIdIterator rest = (NameValueUnitIdIterator) column.rest;
            if (rest != null) {
                line.append(" | rest:");
                for (NameValueUnitId next = rest.nextOne(); next != null; next = rest.nextOne()) {
                    String text = isName ? next.value.u.stringVal() : Integer.toString(next.value.u.enumVal());
                    line.append(' ').append(text);
                    if (isName) {
                        names.add(text);
                    }
                }
                rest.delete();
            }
            System.out.println(line);
        }
        return names.equals(List.of("time", "temperature", "speed"));
    }

    private ValueMatrix matrix(InstanceElement measurement) throws AoException {
        ApplElemAccess access = session.getApplElemAccess();
        ValueMatrix matrix = access.getValueMatrix(new ElemId(element("Measurement").getId(), measurement.getId()));
        access.delete();
        return kept(matrix, () -> deleted(matrix::delete));
    }

    private static double[] values(ValueMatrix matrix, String column) throws AoException {
        Column[] columns = matrix.getColumns(column);
        TS_ValueSeq values = matrix.getValueVector(columns[0], 0, matrix.getRowCount());
        for (Column c : columns) {
            c.delete();
        }
        return values.u.doubleVal();
    }

    private boolean readMeasurement(InstanceElement run) throws AoException {
        ValueMatrix matrix = matrix(run);
        String[] names = {"time", "speed", "temperature"};
        double[][] expected = {{0, 0.5, 1, 1.5, 2}, {10, 12.5, 15, 17.5, 20}, {20.5, 21.5, 21, 23, 22}};
        Column[] all = matrix.getColumns("*");
        System.out.println("Value matrix of run 1: " + matrix.getRowCount() + " rows, " + all.length + " columns");
        for (Column c : all) {
            c.delete();
        }
        boolean same = true;
        for (int c = 0; c < names.length; ++c) {
            double[] v = values(matrix, names[c]);
            StringBuilder line = new StringBuilder(String.format("  %-12s", names[c]));
            for (double d : v) {
                line.append(' ').append(d == Math.rint(d) ? Long.toString((long) d) : Double.toString(d));
            }
            System.out.println(line);
            same = same && java.util.Arrays.equals(v, expected[c]);
        }
        return same;
    }

    private static double timeAt(int row) {
        return row / 8.0;
    }

    private static double signalAt(int row) {
        return 1.0 / (row + 3) - row * 0.25;
    }

    private static NameValueUnit value(String name, TS_Union u) {
        return new NameValueUnit(name, new TS_Value(u, (short) 15), "");
    }

    private static NameValueUnit enumValue(String name, int v) {
        TS_Union u = new TS_Union();
        u.enumVal(v);
        return value(name, u);
    }

    private static NameValueUnit shortValue(String name, short v) {
        TS_Union u = new TS_Union();
        u.shortVal(v);
        return value(name, u);
    }

    private InstanceElement create(String elementName, String name) throws AoException {
        InstanceElement made = element(elementName).createInstance(name);
        return kept(made, () -> deleted(made::delete));
    }

    private void relate(InstanceElement from, String elementName, String baseName, InstanceElement to)
            throws AoException {
        ApplicationRelation[] relations = element(elementName).getRelationsByBaseName(baseName);
        from.createRelation(relations[0], to);
        for (ApplicationRelation r : relations) {
            r.delete();
        }
    }

    private void writeMeasurement(String name) throws AoException {
        double[] times = new double[ROWS];
        double[] signal = new double[ROWS];
        for (int i = 0; i < ROWS; ++i) {
            times[i] = timeAt(i);
            signal[i] = signalAt(i);
        }
        session.startTransaction();
        try {
            InstanceElement test = create("Test", name);
            InstanceElement subTest = create("SubTest", name);
            relate(subTest, "SubTest", "parent_test", test);
            InstanceElement measurement = create("Measurement", name);
            relate(measurement, "Measurement", "test", subTest);
            InstanceElement submatrix = create("Submatrix", name);
            TS_Union rows = new TS_Union();
            rows.longVal(ROWS);
            submatrix.setValue(value("number_of_rows", rows));
            relate(submatrix, "Submatrix", "measurement", measurement);
            for (String column : new String[] {"time", "signal"}) {
                InstanceElement quantity = create("MeasurementQuantity", column);
                quantity.setValue(enumValue("datatype", 7));
                relate(quantity, "MeasurementQuantity", "measurement", measurement);
                InstanceElement local = create("LocalColumn", column);
                local.setValue(shortValue("independent", (short) (column.equals("time") ? 1 : 0)));
                local.setValue(enumValue("sequence_representation", 0));
                local.setValue(enumValue("raw_datatype", 7));
                local.setValue(shortValue("global_flag", (short) 15));
                TS_Union values = new TS_Union();
                values.doubleSeq(column.equals("time") ? times : signal);
                local.setValue(value("values", values));
                relate(local, "LocalColumn", "submatrix", submatrix);
                relate(local, "LocalColumn", "measurement_quantity", quantity);
            }
            session.commitTransaction();
        } catch (AoException e) {
            session.abortTransaction();
            throw e;
        }
        System.out.println("Written: measurement \"" + name + "\" with a submatrix of " + ROWS
                + " rows of time and signal");
    }

    private boolean checkMeasurement(String name) throws AoException {
        InstanceElement measurement = element("Measurement").getInstanceByName(name);
        kept(measurement, () -> deleted(measurement::delete));
        ValueMatrix matrix = matrix(measurement);
        double[] times = values(matrix, "time");
        double[] signal = values(matrix, "signal");
        if (matrix.getRowCount() != ROWS || times.length != ROWS || signal.length != ROWS) {
            System.err.println("OdsApi: " + name + " has " + matrix.getRowCount() + " rows, not " + ROWS);
            return false;
        }
        for (int i = 0; i < ROWS; ++i) {
            if (times[i] != timeAt(i) || signal[i] != signalAt(i)) {
                System.err.println("OdsApi: row " + i + " reads " + times[i] + " " + signal[i]);
                return false;
            }
        }
        System.out.println("Read back: \"" + name + "\", " + ROWS + " rows, every value the same");
        return true;
    }

    private int writtenBefore() throws AoException {
        NameIterator names = element("Measurement").listInstances(NAME_PREFIX + "*");
        int count = names.getCount();
        names.delete();
        return count;
    }

    private int run(String catalog, String serviceName, boolean checkOnly) throws AoException {
        open(catalog, serviceName);
        int before = writtenBefore();
        if (checkOnly) {
            boolean same = before > 0 && checkMeasurement(NAME_PREFIX + before);
            close();
            return same ? 0 : 1;
        }
        listStructure();
        InstanceElement run = element("Measurement").getInstanceByName("run 1");
        kept(run, () -> deleted(run::delete));
        if (!query(run)) {
            System.err.println("OdsApi: the query did not give time, temperature, speed");
            return 1;
        }
        if (!readMeasurement(run)) {
            System.err.println("OdsApi: the values of run 1 are not the example's");
            return 1;
        }
        String name = NAME_PREFIX + (before + 1);
        writeMeasurement(name);
        close();
        // A new service, factory and session read it back from the store.
        open(catalog, serviceName);
        boolean same = checkMeasurement(name);
        close();
        return same ? 0 : 1;
    }

    public static void main(String[] args) {
        boolean checkOnly = args.length == 3 && args[2].equals("--check");
        if (args.length < 1 || args.length > 3 || (args.length == 3 && !checkOnly)) {
            System.err.println("usage: OdsApi CATALOG [SERVICE [--check]]");
            System.exit(2);
        }
        OdsApi example = new OdsApi();
        int status;
        try {
            status = example.run(args[0], args.length > 1 ? args[1] : "Example", checkOnly);
        } catch (AoException e) {
            // Codes above the ODS range arrive as AO_IMPLEMENTATION_PROBLEM with the system's code in minorCode.
            String code = e.errCode.value() == ErrorCode._AO_IMPLEMENTATION_PROBLEM && e.minorCode != 0
                    ? "minor code " + e.minorCode
                    : "error code " + e.errCode.value();
            System.err.println("OdsApi: " + code + ": " + e.reason);
            status = 1;
        } finally {
            example.close();
        }
        System.exit(status);
    }
}
