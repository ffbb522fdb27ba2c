package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class AIDName {
    public T_LONGLONG aid;
    public String aaName;

    public AIDName() {
    }

    public AIDName(T_LONGLONG aid, String aaName) {
        this.aid = aid;
        this.aaName = aaName;
    }
}
