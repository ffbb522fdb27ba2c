package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ElemResultSet {
    public T_LONGLONG aid;
    public AttrResultSet[] attrValues;

    public ElemResultSet() {
    }

    public ElemResultSet(T_LONGLONG aid, AttrResultSet[] attrValues) {
        this.aid = aid;
        this.attrValues = attrValues;
    }
}
