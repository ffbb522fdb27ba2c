package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class AIDNameUnitId {
    public AIDName attr;
    public T_LONGLONG unitId;

    public AIDNameUnitId() {
    }

    public AIDNameUnitId(AIDName attr, T_LONGLONG unitId) {
        this.attr = attr;
        this.unitId = unitId;
    }
}
