package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ApplAttr {
    public String aaName;
    public String baName;
    public DataType dType;
    public int length;
    public boolean isObligatory;
    public boolean isUnique;
    public T_LONGLONG unitId;

    public ApplAttr() {
    }

    public ApplAttr(String aaName, String baName, DataType dType, int length, boolean isObligatory, boolean isUnique, T_LONGLONG unitId) {
        this.aaName = aaName;
        this.baName = baName;
        this.dType = dType;
        this.length = length;
        this.isObligatory = isObligatory;
        this.isUnique = isUnique;
        this.unitId = unitId;
    }
}
