package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class AIDNameValueUnitId {
    public AIDName attr;
    public T_LONGLONG unitId;
    public TS_Value values;

    public AIDNameValueUnitId() {
    }

    public AIDNameValueUnitId(AIDName attr, T_LONGLONG unitId, TS_Value values) {
        this.attr = attr;
        this.unitId = unitId;
        this.values = values;
    }
}
