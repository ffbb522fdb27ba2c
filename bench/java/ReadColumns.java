import java.io.FileOutputStream;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;

import com.quendrel.ods.ivrel.AoFactory;
import com.quendrel.ods.ivrel.AoService;
import com.quendrel.ods.ivrel.AoSession;
import com.quendrel.ods.ivrel.ApplicationElement;
import com.quendrel.ods.ivrel.Column;
import com.quendrel.ods.ivrel.SubMatrix;
import com.quendrel.ods.ivrel.ValueMatrix;

import org.asam.ods.AoException;
import org.asam.ods.TS_ValueSeq;
import org.asam.ods.T_LONGLONG;

/**
 * The scale benchmark's Java read: the three columns of the bench's
 * submatrix read whole, one getValueVector each, all three kept until the
 * end, as a Java client reads them.  Arguments: the catalog, the number of
 * rows each column holds, and the descriptor the figures of the timed part
 * go to ("cpu wall" in seconds, the process's processor time).
 */
public final class ReadColumns {
    private ReadColumns() {
    }

    private static double cpuSeconds() {
        return ((com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean())
                .getProcessCpuTime() * 1e-9;
    }

    public static void main(String[] args) throws AoException, IOException {
        long rows = Long.parseLong(args[1]);
        AoService service = new AoService(AoService.create("INIFILE=" + args[0]));
        AoFactory factory = service.newFactory("Store", null);
        AoSession session = factory.newSession("USER=bench");
        ApplicationElement sub = session.getApplicationStructure().getElementByName("Sub");
        SubMatrix submatrix = (SubMatrix) sub.getInstanceById(new T_LONGLONG(0, 1));
        ValueMatrix matrix = submatrix.getValueMatrix();
        String[] names = {"x", "y", "z"};
        Column[] columns = new Column[3];
        for (int c = 0; c < 3; ++c) {
            columns[c] = matrix.getColumns(names[c])[0];
        }
        TS_ValueSeq[] read = new TS_ValueSeq[3];
        double cpu = cpuSeconds();
        long wall = System.nanoTime();
        for (int c = 0; c < 3; ++c) {
            read[c] = matrix.getValueVector(columns[c], 0, 0);
            if (read[c].u.doubleVal().length != rows || read[c].flag.length != rows) {
                throw new IllegalStateException("column " + names[c] + " read " + read[c].u.doubleVal().length);
            }
        }
        String line = (cpuSeconds() - cpu) + " " + (System.nanoTime() - wall) * 1e-9 + "\n";
        try (FileOutputStream out = new FileOutputStream("/proc/self/fd/" + args[2])) {
            out.write(line.getBytes(StandardCharsets.US_ASCII));
        }
        session.close();
    }
}
