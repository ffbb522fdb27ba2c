package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ElemId {
    public T_LONGLONG aid;
    public T_LONGLONG iid;

    public ElemId() {
    }

    public ElemId(T_LONGLONG aid, T_LONGLONG iid) {
        this.aid = aid;
        this.iid = iid;
    }
}
