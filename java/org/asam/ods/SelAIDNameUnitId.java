package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class SelAIDNameUnitId {
    public AIDName attr;
    public T_LONGLONG unitId;
    public AggrFunc aggregate;

    public SelAIDNameUnitId() {
    }

    public SelAIDNameUnitId(AIDName attr, T_LONGLONG unitId, AggrFunc aggregate) {
        this.attr = attr;
        this.unitId = unitId;
        this.aggregate = aggregate;
    }
}
