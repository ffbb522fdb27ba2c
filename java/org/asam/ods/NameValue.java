package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class NameValue {
    public String valName;
    public TS_Value value;

    public NameValue() {
    }

    public NameValue(String valName, TS_Value value) {
        this.valName = valName;
        this.value = value;
    }
}
