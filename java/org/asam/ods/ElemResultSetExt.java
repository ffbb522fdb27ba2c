package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ElemResultSetExt {
    public T_LONGLONG aid;
    public NameValueSeqUnitId[] values;

    public ElemResultSetExt() {
    }

    public ElemResultSetExt(T_LONGLONG aid, NameValueSeqUnitId[] values) {
        this.aid = aid;
        this.values = values;
    }
}
