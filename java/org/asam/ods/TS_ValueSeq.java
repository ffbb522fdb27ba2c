package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class TS_ValueSeq {
    public TS_UnionSeq u;
    public short[] flag;

    public TS_ValueSeq() {
    }

    public TS_ValueSeq(TS_UnionSeq u, short[] flag) {
        this.u = u;
        this.flag = flag;
    }
}
