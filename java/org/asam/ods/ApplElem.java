package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ApplElem {
    public T_LONGLONG aid;
    public String beName;
    public String aeName;
    public ApplAttr[] attributes;

    public ApplElem() {
    }

    public ApplElem(T_LONGLONG aid, String beName, String aeName, ApplAttr[] attributes) {
        this.aid = aid;
        this.beName = beName;
        this.aeName = aeName;
        this.attributes = attributes;
    }
}
