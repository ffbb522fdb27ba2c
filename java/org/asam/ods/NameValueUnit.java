package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class NameValueUnit {
    public String valName;
    public TS_Value value;
    public String unit;

    public NameValueUnit() {
    }

    public NameValueUnit(String valName, TS_Value value, String unit) {
        this.valName = valName;
        this.value = value;
        this.unit = unit;
    }
}
