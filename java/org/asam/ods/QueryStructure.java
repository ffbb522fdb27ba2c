package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class QueryStructure {
    public AIDNameUnitId[] anuSeq;
    public SelValue[] condSeq;
    public SelOperator[] operSeq;
    public SelOrder[] orderBy;
    public ElemId relInst;
    public String relName;

    public QueryStructure() {
    }

    public QueryStructure(AIDNameUnitId[] anuSeq, SelValue[] condSeq, SelOperator[] operSeq, SelOrder[] orderBy, ElemId relInst, String relName) {
        this.anuSeq = anuSeq;
        this.condSeq = condSeq;
        this.operSeq = operSeq;
        this.orderBy = orderBy;
        this.relInst = relInst;
        this.relName = relName;
    }
}
