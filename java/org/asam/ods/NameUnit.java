package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class NameUnit {
    public String valName;
    public String unit;

    public NameUnit() {
    }

    public NameUnit(String valName, String unit) {
        this.valName = valName;
        this.unit = unit;
    }
}
