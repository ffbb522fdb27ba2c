package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class TS_Value {
    public TS_Union u;
    public short flag;

    public TS_Value() {
    }

    public TS_Value(TS_Union u, short flag) {
        this.u = u;
        this.flag = flag;
    }
}
