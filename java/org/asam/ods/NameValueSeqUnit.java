package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class NameValueSeqUnit {
    public String valName;
    public TS_ValueSeq value;
    public String unit;

    public NameValueSeqUnit() {
    }

    public NameValueSeqUnit(String valName, TS_ValueSeq value, String unit) {
        this.valName = valName;
        this.value = value;
        this.unit = unit;
    }
}
