package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class AIDNameValueSeqUnitId {
    public AIDName attr;
    public T_LONGLONG unitId;
    public TS_ValueSeq values;

    public AIDNameValueSeqUnitId() {
    }

    public AIDNameValueSeqUnitId(AIDName attr, T_LONGLONG unitId, TS_ValueSeq values) {
        this.attr = attr;
        this.unitId = unitId;
        this.values = values;
    }
}
