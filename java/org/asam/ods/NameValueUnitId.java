package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class NameValueUnitId {
    public String valName;
    public TS_Value value;
    public T_LONGLONG unitId;

    public NameValueUnitId() {
    }

    public NameValueUnitId(String valName, TS_Value value, T_LONGLONG unitId) {
        this.valName = valName;
        this.value = value;
        this.unitId = unitId;
    }
}
