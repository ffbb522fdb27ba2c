/** Java's own copy of a column of rows, the peer of the binding's conversion. */
public final class RowsClone {
    private RowsClone() {
    }

    public static int[][] deepClone(int[][] rows) {
        int[][] copy = rows.clone();
        for (int i = 0; i < copy.length; ++i) {
            copy[i] = rows[i].clone();
        }
        return copy;
    }
}
