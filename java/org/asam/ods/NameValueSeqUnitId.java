package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class NameValueSeqUnitId {
    public String valName;
    public TS_ValueSeq value;
    public T_LONGLONG unitId;

    public NameValueSeqUnitId() {
    }

    public NameValueSeqUnitId(String valName, TS_ValueSeq value, T_LONGLONG unitId) {
        this.valName = valName;
        this.value = value;
        this.unitId = unitId;
    }
}
