package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class QueryStructureExt {
    public SelAIDNameUnitId[] anuSeq;
    public SelItem[] condSeq;
    public JoinDef[] joinSeq;
    public SelOrder[] orderBy;
    public AIDName[] groupBy;

    public QueryStructureExt() {
    }

    public QueryStructureExt(SelAIDNameUnitId[] anuSeq, SelItem[] condSeq, JoinDef[] joinSeq, SelOrder[] orderBy, AIDName[] groupBy) {
        this.anuSeq = anuSeq;
        this.condSeq = condSeq;
        this.joinSeq = joinSeq;
        this.orderBy = orderBy;
        this.groupBy = groupBy;
    }
}
