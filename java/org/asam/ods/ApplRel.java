package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ApplRel {
    public T_LONGLONG elem1;
    public T_LONGLONG elem2;
    public String arName;
    public String invName;
    public String brName;
    public String invBrName;
    public RelationType arRelationType;
    public RelationRange arRelationRange;
    public RelationRange invRelationRange;

    public ApplRel() {
    }

    public ApplRel(T_LONGLONG elem1, T_LONGLONG elem2, String arName, String invName, String brName, String invBrName, RelationType arRelationType, RelationRange arRelationRange, RelationRange invRelationRange) {
        this.elem1 = elem1;
        this.elem2 = elem2;
        this.arName = arName;
        this.invName = invName;
        this.brName = brName;
        this.invBrName = invBrName;
        this.arRelationType = arRelationType;
        this.arRelationRange = arRelationRange;
        this.invRelationRange = invRelationRange;
    }
}
