package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class SelValue {
    public AIDNameValueUnitId attr;
    public SelOpcode oper;
    public TS_Value value;

    public SelValue() {
    }

    public SelValue(AIDNameValueUnitId attr, SelOpcode oper, TS_Value value) {
        this.attr = attr;
        this.oper = oper;
        this.value = value;
    }
}
