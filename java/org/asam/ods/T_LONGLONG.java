package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class T_LONGLONG {
    public int high;
    public int low;

    public T_LONGLONG() {
    }

    public T_LONGLONG(int high, int low) {
        this.high = high;
        this.low = low;
    }
}
